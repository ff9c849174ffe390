#include "Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Pattern.h"
#include "Poll.h"

namespace e2e {

namespace {

// Windows come and go under the tests; an X error on a vanished window is an answer, not a crash.
int g_x_error = 0;

int RecordXError(Display*, XErrorEvent* event) {
  g_x_error = event->error_code;
  return 0;
}

int OnXConnectionLost(Display*) {
  std::fprintf(stderr, "e2e: lost the connection to the test's X server\n");
  KillAllChildGroups();
  return 0;  // Xlib exits after this
}

class ErrorScope {
 public:
  explicit ErrorScope(Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);
    g_x_error = 0;
  }
  bool Failed() {
    XSync(dpy_, False);
    return g_x_error != 0;
  }

 private:
  Display* dpy_;
};

// -displayfd alone would search from :0 upwards; we name the number and let it tell us when
// it listens. A number that is taken makes Xvfb exit, and the next one is tried.
int FirstDisplayCandidate() { return 400 + static_cast<int>((getpid() * 13L) % 3000); }

// Reads a property of the given format into out(items, count); nothing when absent or another format.
template <class Out>
void ReadProperty(Display* dpy, Window w, Atom property, Atom type, int format, Out out) {
  Atom actual_type;
  int actual_format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  ErrorScope scope(dpy);
  if (XGetWindowProperty(dpy, w, property, 0, 4096, False, type, &actual_type, &actual_format,
                         &count, &after, &data) == Success &&
      data && actual_format == format) {
    out(data, count);
  }
  if (data) XFree(data);
  scope.Failed();
}

std::vector<unsigned long> Property32(Display* dpy, Window w, Atom property, Atom type) {
  std::vector<unsigned long> values;
  ReadProperty(dpy, w, property, type, 32, [&](unsigned char* data, unsigned long count) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);  // Xlib hands out longs
    values.assign(longs, longs + count);
  });
  return values;
}

std::string PropertyText(Display* dpy, Window w, Atom property, Atom type) {
  std::string text;
  ReadProperty(dpy, w, property, type, 8, [&](unsigned char* data, unsigned long count) {
    text.assign(reinterpret_cast<const char*>(data), count);
  });
  return text;
}

}  // namespace

bool Desktop::StartXvfb(int display, const std::string& work_dir) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string name = ":" + std::to_string(display);
  xvfb_ = Child({.argv = {"Xvfb", name, "-displayfd", "3", "-nolisten", "tcp", "-noreset",
                          "-screen", "0",
                          std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"},
                 .env = {},
                 .cwd = work_dir,
                 .log_path = work_dir + "/xvfb.log",
                 .pass_fd = fds[1]});
  close(fds[1]);
  std::string reported;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // Xvfb gave up: the number is in use
    reported.append(buf, static_cast<size_t>(n));
    if (reported.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  if (reported.find('\n') == std::string::npos) {
    xvfb_.KillGroup();
    return false;
  }
  display_name_ = name;
  return true;
}

Desktop::Desktop(const std::string& work_dir) {
  const int first = FirstDisplayCandidate();
  for (int display = first; display < first + 40 && display_name_.empty(); ++display) {
    struct stat st;
    const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
    if (stat(lock.c_str(), &st) == 0) continue;
    StartXvfb(display, work_dir);
  }
  if (display_name_.empty()) throw std::runtime_error("no Xvfb came up (see xvfb.log)");

  XSetErrorHandler(RecordXError);
  XSetIOErrorHandler(OnXConnectionLost);
  dpy_ = XOpenDisplay(display_name_.c_str());
  if (!dpy_) throw std::runtime_error("cannot connect to Xvfb " + display_name_);
  root_ = DefaultRootWindow(dpy_);

  const std::string xdg = work_dir + "/xdg";
  mkdir(xdg.c_str(), 0755);
  // An empty config home: openbox runs with the distribution's own rc.xml.
  openbox_ = Child({.argv = {"openbox", "--sm-disable"},
                    .env = EnvironmentWith({"DISPLAY=" + display_name_, "XDG_CONFIG_HOME=" + xdg}),
                    .cwd = work_dir,
                    .log_path = work_dir + "/openbox.log"});
  const bool wm_up = WaitUntil(std::chrono::seconds(10), [&] {
    const auto check = Property32(dpy_, root_, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (check.empty()) return false;
    const auto self = Property32(dpy_, check[0], atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return !self.empty() && self[0] == check[0];
  });
  if (!wm_up) throw std::runtime_error("openbox did not come up on " + display_name_);
}

Desktop::~Desktop() { Shutdown(); }

void Desktop::Shutdown() {
  if (dpy_) XCloseDisplay(dpy_);
  dpy_ = nullptr;
  openbox_.KillGroup();
  xvfb_.KillGroup();
}

Atom Desktop::atom(const char* name) const { return XInternAtom(dpy_, name, False); }

Pixmap Desktop::PixmapOf(const Image& picture) const {
  const int screen = DefaultScreen(dpy_);
  Visual* visual = DefaultVisual(dpy_, screen);
  XImage* image = XCreateImage(dpy_, visual, DefaultDepth(dpy_, screen), ZPixmap, 0, nullptr,
                               picture.width, picture.height, 32, 0);
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * picture.height));
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.at(x, y);
      // Xvfb's TrueColor visual at depth 24: 8 bits per channel at the visual's masks.
      const unsigned long pixel = (((c >> 16) & 0xFF) * (visual->red_mask / 0xFF)) |
                                  (((c >> 8) & 0xFF) * (visual->green_mask / 0xFF)) |
                                  ((c & 0xFF) * (visual->blue_mask / 0xFF));
      XPutPixel(image, x, y, pixel);
    }
  }
  const Pixmap pixmap = XCreatePixmap(dpy_, root_, static_cast<unsigned>(picture.width),
                                      static_cast<unsigned>(picture.height), DefaultDepth(dpy_, screen));
  GC gc = XCreateGC(dpy_, pixmap, 0, nullptr);
  XPutImage(dpy_, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(picture.width),
            static_cast<unsigned>(picture.height));
  XFreeGC(dpy_, gc);
  XDestroyImage(image);
  return pixmap;
}

void Desktop::ShowPattern() {
  const Pixmap pattern = PixmapOf(PatternImage(kScreenWidth, kScreenHeight));
  XSetWindowBackgroundPixmap(dpy_, root_, pattern);
  XFreePixmap(dpy_, pattern);  // the root keeps it as its background
  XClearWindow(dpy_, root_);
  XSync(dpy_, False);
}

Window Desktop::ShowPatternWindow(const Rect& area, int generation) {
  Image part{area.width, area.height, {}};
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) part.rgb.push_back(PatternColour(area.x + x, area.y + y, generation));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // no frame, no placement: exactly where it is asked
  attributes.background_pixmap = PixmapOf(part);
  const Window w = XCreateWindow(dpy_, root_, area.x, area.y, static_cast<unsigned>(area.width),
                                 static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
  XFreePixmap(dpy_, attributes.background_pixmap);
  XMapRaised(dpy_, w);
  XSync(dpy_, False);
  return w;
}

void Desktop::SetXftDpi(int dpi) {
  const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  XChangeProperty(dpy_, root_, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(dpy_, False);
}

std::vector<Window> Desktop::WindowListProperty(Window w, const char* property) const {
  const auto values = Property32(dpy_, w, atom(property), XA_WINDOW);
  return {values.begin(), values.end()};
}

std::vector<Window> Desktop::Clients() const { return WindowListProperty(root_, "_NET_CLIENT_LIST"); }

std::vector<Window> Desktop::ClientsStacking() const {
  return WindowListProperty(root_, "_NET_CLIENT_LIST_STACKING");
}

std::string Desktop::NetWmName(Window w) const {
  return PropertyText(dpy_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
}

std::string Desktop::WmName(Window w) const {
  return PropertyText(dpy_, w, XA_WM_NAME, AnyPropertyType);
}

std::string Desktop::Name(Window w) const {
  std::string name = NetWmName(w);
  return name.empty() ? WmName(w) : name;
}

std::vector<Window> Desktop::ClientsNamed(const std::string& name) const {
  std::vector<Window> found;
  for (Window w : Clients())
    if (Name(w) == name) found.push_back(w);
  return found;
}

std::vector<Window> Desktop::AnyWindowsNamed(const std::string& name) const {
  std::vector<Window> found;
  auto children = [&](Window parent) {
    std::vector<Window> list;
    Window root_return, parent_return, *kids = nullptr;
    unsigned count = 0;
    ErrorScope scope(dpy_);
    if (XQueryTree(dpy_, parent, &root_return, &parent_return, &kids, &count) && kids) {
      list.assign(kids, kids + count);
    }
    if (kids) XFree(kids);
    scope.Failed();
    return list;
  };
  for (Window top : children(root_)) {
    if (Name(top) == name) found.push_back(top);
    for (Window inner : children(top))
      if (Name(inner) == name) found.push_back(inner);
  }
  return found;
}

std::vector<std::string> Desktop::NetWmState(Window w) const {
  std::vector<std::string> names;
  for (unsigned long a : Property32(dpy_, w, atom("_NET_WM_STATE"), XA_ATOM)) {
    ErrorScope scope(dpy_);
    char* text = XGetAtomName(dpy_, a);
    if (text) {
      names.emplace_back(text);
      XFree(text);
    }
    scope.Failed();
  }
  return names;
}

bool Desktop::Exists(Window w) const {
  XWindowAttributes a;
  ErrorScope scope(dpy_);
  const bool ok = XGetWindowAttributes(dpy_, w, &a);
  return !scope.Failed() && ok;
}

bool Desktop::Viewable(Window w) const {
  XWindowAttributes a;
  ErrorScope scope(dpy_);
  const bool ok = XGetWindowAttributes(dpy_, w, &a);
  return !scope.Failed() && ok && a.map_state == IsViewable;
}

Window Desktop::ActiveWindow() const {
  const auto active = WindowListProperty(root_, "_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : active[0];
}

std::optional<Rect> Desktop::ClientRect(Window w) const {
  XWindowAttributes a;
  int x = 0, y = 0;
  Window child;
  ErrorScope scope(dpy_);
  const bool ok = XGetWindowAttributes(dpy_, w, &a) &&
                  XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
  if (scope.Failed() || !ok) return std::nullopt;
  return Rect{x, y, a.width, a.height};
}

std::optional<FrameExtents> Desktop::Extents(Window w) const {
  const auto v = Property32(dpy_, w, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  if (v.size() != 4) return std::nullopt;
  return FrameExtents{static_cast<long>(v[0]), static_cast<long>(v[1]), static_cast<long>(v[2]),
                      static_cast<long>(v[3])};
}

std::optional<Rect> Desktop::OuterRect(Window w) const {
  const auto client = ClientRect(w);
  const auto ext = Extents(w);
  if (!client || !ext) return std::nullopt;
  return Rect{client->x - static_cast<int>(ext->left), client->y - static_cast<int>(ext->top),
              client->width + static_cast<int>(ext->left + ext->right),
              client->height + static_cast<int>(ext->top + ext->bottom)};
}

std::vector<std::pair<Window, Rect>> Desktop::ChildRects(Window w) const {
  std::vector<std::pair<Window, Rect>> result;
  Window root_return, parent_return, *kids = nullptr;
  unsigned count = 0;
  ErrorScope scope(dpy_);
  if (XQueryTree(dpy_, w, &root_return, &parent_return, &kids, &count) && kids) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, kids[i], &a) && a.map_state == IsViewable)
        result.push_back({kids[i], Rect{a.x, a.y, a.width, a.height}});
    }
  }
  if (kids) XFree(kids);
  if (scope.Failed()) result.clear();
  return result;
}

void Desktop::SendClientMessage(Window w, const char* type, long d0, long d1, long d2, long d3,
                                long d4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = atom(type);
  event.xclient.format = 32;
  const long data[5] = {d0, d1, d2, d3, d4};
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(dpy_);
}

// Source indication 2: the request comes from a pager, which window managers always honour.
void Desktop::Activate(Window w) { SendClientMessage(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime); }

void Desktop::Close(Window w) { SendClientMessage(w, "_NET_CLOSE_WINDOW", CurrentTime, 2); }

void Desktop::MoveResizeOuter(Window w, const Rect& outer) {
  const auto ext = Extents(w).value_or(FrameExtents{});
  // North-west gravity: x, y place the frame's corner; width, height are the client's.
  const long flags = NorthWestGravity | (0xF << 8) | (2 << 12);
  SendClientMessage(w, "_NET_MOVERESIZE_WINDOW", flags, outer.x, outer.y,
                    outer.width - ext.left - ext.right, outer.height - ext.top - ext.bottom);
}

void Desktop::PressKey(const char* keysym_name) {
  const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym_name));
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  XFlush(dpy_);
}

void Desktop::Click(int root_x, int root_y) {
  XTestFakeMotionEvent(dpy_, -1, root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
  XFlush(dpy_);
}

Image Desktop::Grab(const Rect& area) const {
  Image result;
  const int x0 = std::max(0, area.x), y0 = std::max(0, area.y);
  const int x1 = std::min(kScreenWidth, area.x + area.width);
  const int y1 = std::min(kScreenHeight, area.y + area.height);
  if (x1 <= x0 || y1 <= y0) return result;
  ErrorScope scope(dpy_);
  XImage* image = XGetImage(dpy_, root_, x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (scope.Failed() || !image) {
    if (image) XDestroyImage(image);
    return result;
  }
  Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
  result.width = x1 - x0;
  result.height = y1 - y0;
  result.rgb.resize(static_cast<size_t>(result.width) * result.height);
  for (int y = 0; y < result.height; ++y) {
    for (int x = 0; x < result.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const uint32_t r = static_cast<uint32_t>((p & visual->red_mask) / (visual->red_mask / 0xFF));
      const uint32_t g = static_cast<uint32_t>((p & visual->green_mask) / (visual->green_mask / 0xFF));
      const uint32_t b = static_cast<uint32_t>((p & visual->blue_mask) / (visual->blue_mask / 0xFF));
      result.rgb[static_cast<size_t>(y) * result.width + x] = (r << 16) | (g << 8) | b;
    }
  }
  XDestroyImage(image);
  return result;
}

void Desktop::SaveScreenshot(const std::string& path) const {
  WritePpm(Grab({0, 0, kScreenWidth, kScreenHeight}), path);
}

Window Desktop::CreateAlwaysOnTopWindow(const Rect& where, const std::string& name) {
  const int screen = DefaultScreen(dpy_);
  Window w = XCreateSimpleWindow(dpy_, root_, where.x, where.y, static_cast<unsigned>(where.width),
                                 static_cast<unsigned>(where.height), 0, BlackPixel(dpy_, screen),
                                 WhitePixel(dpy_, screen));
  XStoreName(dpy_, w, name.c_str());
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = where.x;
  hints.y = where.y;
  hints.width = where.width;
  hints.height = where.height;
  XSetWMNormalHints(dpy_, w, &hints);
  const Atom above = atom("_NET_WM_STATE_ABOVE");
  XChangeProperty(dpy_, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&above), 1);
  XMapWindow(dpy_, w);
  XSync(dpy_, False);
  return w;
}

}  // namespace e2e
