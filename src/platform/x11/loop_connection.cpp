/*
 * Opens the X connection on first use and holds what depends on it: the atoms, interned at
 * opening, and the dpi, colour pixels and copy GC, each made when first asked for. The accessors
 * go through Dpy, so an early call may open the display or end the process. X errors arrive
 * through handlers: outside a trap the first is kept until TakeUntrappedError collects it, while
 * an ErrorTrap swaps in its own handler and hands its first error to Release. CloseDisplay runs
 * the registered functions while the display is still open, then drops the cached values.
 */
#include "platform/x11/loop_connection.h"

#include <X11/XKBlib.h>
#include <X11/extensions/Xrender.h>
#include <X11/Xresource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/x11/loop_dpi.h"

// Last, and its min and max macros undone: only XESetWireToEvent is wanted from it.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform::x11 {

namespace {

// State tied to one connection; a dpi of 0 and a null copy_gc mean not made yet.
struct Connection {
  Display* dpy = nullptr;
  bool open_failed = false;
  Atoms atoms{};
  int dpi = 0;
  GC copy_gc = nullptr;
  std::map<unsigned, unsigned long> pixels;
  std::vector<void (*)()> before_close;
};
Connection conn;

// The first error a trap caught, and the first one that came with no trap set.
std::string trapped_error;
// Holds its first error until taken; later ones are dropped meanwhile, and untrapped_code belongs
// to the same error.
std::string untrapped_error;
int untrapped_code = 0;

// Looks the major opcode up as a decimal key, which names core requests; an unnamed one with
// opcodes 139 and 8 ends in "in request 139.8". It sends no request, as Xlib forbids that inside
// an error handler.
std::string DescribeError(Display* dpy, const XErrorEvent& e) {
  char text[256] = "";
  XGetErrorText(dpy, e.error_code, text, sizeof text);
  char request[128] = "";
  XGetErrorDatabaseText(dpy, "XRequest", std::to_string(e.request_code).c_str(), "", request,
                        sizeof request);
  std::string message = std::string("X error ") + text;
  if (request[0]) {
    message += std::string(" in ") + request;
  } else {
    // An extension's request: its major and minor opcodes say which one.
    message += " in request " + std::to_string(e.request_code) + "." + std::to_string(e.minor_code);
  }
  return message;
}

int OnXError(Display* dpy, XErrorEvent* e) {
  if (untrapped_error.empty()) {
    untrapped_error = DescribeError(dpy, *e);
    untrapped_code = e->error_code;
  }
  return 0;
}

int OnTrappedXError(Display* dpy, XErrorEvent* e) {
  if (trapped_error.empty()) trapped_error = DescribeError(dpy, *e);
  return 0;
}

// Xlib calls this when the connection is gone; it must not return.
int OnXIOError(Display*) {
  // Plain write and _exit skip stdio, exit handlers and static destructors, which might still use
  // the dead display.
  static const char message[] = "orvel: lost the connection to the X display\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, message, sizeof message - 1);
  _exit(1);
}

void InternAtoms(Display* dpy, Atoms& a) {
  struct Entry {
    Atom* slot;
    const char* name;
  };
  // One table pairs names with slots, so XInternAtoms fetches them all in a single round trip; a
  // new atom needs its field in Atoms and a row here.
  const Entry entries[] = {
      {&a.WM_PROTOCOLS, "WM_PROTOCOLS"},
      {&a.WM_DELETE_WINDOW, "WM_DELETE_WINDOW"},
      {&a.UTF8_STRING, "UTF8_STRING"},
      {&a.NET_WM_NAME, "_NET_WM_NAME"},
      {&a.NET_WM_PID, "_NET_WM_PID"},
      {&a.NET_WM_ICON, "_NET_WM_ICON"},
      {&a.NET_WM_PING, "_NET_WM_PING"},
      {&a.NET_WM_STATE, "_NET_WM_STATE"},
      {&a.NET_WM_STATE_ABOVE, "_NET_WM_STATE_ABOVE"},
      {&a.NET_WM_STATE_MODAL, "_NET_WM_STATE_MODAL"},
      {&a.NET_WM_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE"},
      {&a.NET_WM_WINDOW_TYPE_NORMAL, "_NET_WM_WINDOW_TYPE_NORMAL"},
      {&a.NET_WM_WINDOW_TYPE_DIALOG, "_NET_WM_WINDOW_TYPE_DIALOG"},
      {&a.NET_FRAME_EXTENTS, "_NET_FRAME_EXTENTS"},
      {&a.NET_REQUEST_FRAME_EXTENTS, "_NET_REQUEST_FRAME_EXTENTS"},
      {&a.NET_SUPPORTING_WM_CHECK, "_NET_SUPPORTING_WM_CHECK"},
  };
  constexpr int count = sizeof entries / sizeof entries[0];
  char* names[count];
  Atom values[count];
  for (int i = 0; i < count; ++i) names[i] = const_cast<char*>(entries[i].name);
  XInternAtoms(dpy, names, count, False, values);
  for (int i = 0; i < count; ++i) *entries[i].slot = values[i];
}

// Xlib leaves a KeymapNotify's window empty; the server sends it right after the FocusIn or
// EnterNotify it belongs to, so each is given that event's window as they are read in.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
// The converters Xlib had before; each replacement calls its own first, so the event is filled in
// before its window is read or set.
WireToEvent wire_focus_in, wire_enter, wire_keymap;
Window keymap_window = None;

Bool FocusInFromWire(Display* dpy, XEvent* event, xEvent* wire) {
  const Bool kept = wire_focus_in(dpy, event, wire);
  keymap_window = event->xany.window;
  return kept;
}

Bool EnterFromWire(Display* dpy, XEvent* event, xEvent* wire) {
  const Bool kept = wire_enter(dpy, event, wire);
  keymap_window = event->xany.window;
  return kept;
}

Bool KeymapFromWire(Display* dpy, XEvent* event, xEvent* wire) {
  const Bool kept = wire_keymap(dpy, event, wire);
  event->xkeymap.window = keymap_window;
  return kept;
}

void NameKeymapWindows(Display* dpy) {
  // XESetWireToEvent returns the converter it replaces, which must be kept for the chained call.
  wire_focus_in = XESetWireToEvent(dpy, FocusIn, FocusInFromWire);
  wire_enter = XESetWireToEvent(dpy, EnterNotify, EnterFromWire);
  wire_keymap = XESetWireToEvent(dpy, KeymapNotify, KeymapFromWire);
}

}  // namespace

// A failed opening is remembered, so later calls return null without trying again.
Display* TryDpy() {
  if (conn.dpy || conn.open_failed) return conn.dpy;
  conn.dpy = XOpenDisplay(nullptr);
  if (!conn.dpy) {
    conn.open_failed = true;
    return nullptr;
  }
  // From here an X error is recorded; Xlib's default handler would end the process.
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIOError);
  InternAtoms(conn.dpy, conn.atoms);
  // A held Space then sends one release, so a button is clicked once, as on Windows.
  XkbSetDetectableAutoRepeat(conn.dpy, True, nullptr);
  NameKeymapWindows(conn.dpy);
  return conn.dpy;
}

Display* Dpy() {
  if (Display* dpy = TryDpy()) return dpy;
  const char* name = XDisplayName(nullptr);
  std::fprintf(stderr, "orvel: cannot open the X display \"%s\"\n", name ? name : "");
  std::exit(1);
}

void BeforeDisplayCloses(void (*free_resource)()) { conn.before_close.push_back(free_resource); }

void CloseDisplay() {
  if (!conn.dpy) return;
  // Newest first, as each was registered after what it may still use.
  while (!conn.before_close.empty()) {
    // Taken off the list before it runs, so it cannot run twice, and one registered meanwhile is
    // still reached.
    void (*free_resource)() = conn.before_close.back();
    conn.before_close.pop_back();
    free_resource();
  }
  if (conn.copy_gc) XFreeGC(conn.dpy, conn.copy_gc);
  conn.copy_gc = nullptr;
  XCloseDisplay(conn.dpy);
  conn.dpy = nullptr;
  // Dpi and pixel values hold only for the connection they came from.
  conn.dpi = 0;
  conn.pixels.clear();
}

const Atoms& atoms() {
  Dpy();
  return conn.atoms;
}

Window Root() { return DefaultRootWindow(Dpy()); }
int ScreenNumber() { return DefaultScreen(Dpy()); }
Visual* DefaultVis() { return DefaultVisual(Dpy(), ScreenNumber()); }
Colormap DefaultCmap() { return DefaultColormap(Dpy(), ScreenNumber()); }
int ScreenDepth() { return DefaultDepth(Dpy(), ScreenNumber()); }

int DisplayDpi() {
  // DpiFromResources returns at least 1, so 0 can stand for not read.
  if (conn.dpi == 0) conn.dpi = DpiFromResources(XResourceManagerString(Dpy()));
  return conn.dpi;
}

unsigned long PixelOf(unsigned rgb) {
  const auto found = conn.pixels.find(rgb);
  if (found != conn.pixels.end()) return found->second;
  XColor color{};
  // Times 0x101 spreads 8 bits over the 16 X expects: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080.
  color.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
  color.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
  color.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
  color.flags = DoRed | DoGreen | DoBlue;
  // When the colormap cannot give the colour, black stands in and is cached like any other result.
  const unsigned long pixel =
      XAllocColor(Dpy(), DefaultCmap(), &color) ? color.pixel : BlackPixel(Dpy(), ScreenNumber());
  conn.pixels[rgb] = pixel;
  return pixel;
}

GC CopyGC() {
  if (!conn.copy_gc) {
    XGCValues values{};
    // Without IncludeInferiors, a copy from the root would leave out the areas its child windows
    // cover; without exposures off, copies would send GraphicsExpose or NoExpose events.
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    conn.copy_gc = XCreateGC(Dpy(), Root(), GCSubwindowMode | GCGraphicsExposures, &values);
  }
  return conn.copy_gc;
}

ErrorTrap::ErrorTrap() : active_(true) {
  // Errors arrive asynchronously, so the sync lets earlier ones reach the old handler before the
  // swap.
  XSync(Dpy(), False);
  trapped_error.clear();
  previous_ = XSetErrorHandler(OnTrappedXError);
}

ErrorTrap::~ErrorTrap() { Release(); }

std::string ErrorTrap::Release() {
  // A second call, such as the destructor's after an explicit Release, returns "" and leaves the
  // handler alone.
  if (!active_) return {};
  active_ = false;
  // Waits for the server to answer the trapped requests while the trapping handler is still set.
  XSync(Dpy(), False);
  XSetErrorHandler(previous_);
  std::string error;
  error.swap(trapped_error);
  return error;
}

// Ask before TakeUntrappedError, which resets the code to 0.
int UntrappedErrorCode() { return untrapped_error.empty() ? 0 : untrapped_code; }

bool IsGoneResourceError(int error_code) {
  switch (error_code) {
    case BadWindow:
    case BadPixmap:
    case BadDrawable:
    case BadGC:
      return true;
    default:
      break;
  }
  // Extension error codes start at a base the server assigns, so BadPicture must be offset by it.
  int event_base = 0, error_base = 0;
  return XRenderQueryExtension(Dpy(), &event_base, &error_base) &&
         error_code == error_base + BadPicture;
}

bool HasRender() {
  int event_base = 0, error_base = 0;
  return XRenderQueryExtension(Dpy(), &event_base, &error_base);
}

std::string TakeUntrappedError() {
  std::string error;
  error.swap(untrapped_error);
  untrapped_code = 0;
  return error;
}

}  // namespace platform::x11
