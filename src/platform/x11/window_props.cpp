/*
 * Writes the properties that describe a top-level window to the window manager, and reads back
 * what the manager publishes. SetClientProperties and SetIcon build their values and pass them to
 * SetAtomList and SetCardinals, which replace a whole property at a time. QueryFrameExtents joins
 * the reading side: it tries ReadFrameExtents, gives up if WindowManagerRunning says no, and
 * otherwise sends a request, waits for the property to change and reads again. AnswerPing is the
 * reply to a protocol that SetClientProperties announces.
 */
#include "platform/x11/window_props.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "platform/system.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/window_art.h"

namespace platform::x11 {

namespace {
constexpr int kFrameExtentsWait_ms = 300;
constexpr int kIconSizes[] = {16, 32, 48};
}  // namespace

void SetTitle(Window window, const std::string& utf8) {
  Display* dpy = Dpy();
  char* text = const_cast<char*>(utf8.c_str());
  XTextProperty property{};
  // A positive result counts the characters that could not be converted, and the property is still
  // filled in, so only negative results are errors. The unconverted UTF-8 goes into _NET_WM_NAME
  // below in either case.
  if (Xutf8TextListToTextProperty(dpy, &text, 1, XStdICCTextStyle, &property) >= Success) {
    XSetWMName(dpy, window, &property);
    XSetWMIconName(dpy, window, &property);
    XFree(property.value);
  }
  XChangeProperty(dpy, window, atoms().NET_WM_NAME, atoms().UTF8_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
}

void SetAtomList(Window window, Atom property, const std::vector<Atom>& values) {
  // Atom is an unsigned long, so the vector already has the layout Xlib expects for format 32. The
  // last argument counts items, not bytes.
  XChangeProperty(Dpy(), window, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

void SetCardinals(Window window, Atom property, const std::vector<long>& values) {
  // Format-32 data travels as an array of long, whatever long's size.
  XChangeProperty(Dpy(), window, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

void SetClientProperties(Window window, Atom window_type) {
  Display* dpy = Dpy();
  const std::string exe = ParamStr(0);
  // The path part keeps its trailing separator, so cutting its length leaves the bare name:
  // "/opt/app/orvel" loses 9 characters and gives "orvel".
  std::string res_name = exe.substr(ExtractFilePath(exe).size());
  if (res_name.empty()) res_name = "orvel";
  // The class is the instance name capitalised, as X conventions have it.
  std::string res_class = res_name;
  // Only a to z change, so "orvel" becomes "Orvel", while a name starting with a digit or a
  // capital is its own class.
  if (res_class[0] >= 'a' && res_class[0] <= 'z') res_class[0] = static_cast<char>(res_class[0] - 'a' + 'A');
  XClassHint class_hint{res_name.data(), res_class.data()};
  XSetClassHint(dpy, window, &class_hint);

  char host[256] = "";
  // The length passed is one short of the zeroed buffer, so a host name cut at 255 bytes still
  // ends in a null.
  gethostname(host, sizeof host - 1);
  char* host_list = host;
  XTextProperty machine{};
  if (XStringListToTextProperty(&host_list, 1, &machine)) {
    XSetWMClientMachine(dpy, window, &machine);
    XFree(machine.value);
  }
  // A process id means something only on its own host, which is why it goes with the machine name
  // set above.
  SetCardinals(window, atoms().NET_WM_PID, {static_cast<long>(getpid())});

  // Listing WM_DELETE_WINDOW makes a close request arrive as a message instead of the manager
  // cutting the connection. Listing _NET_WM_PING promises an answer, which AnswerPing sends.
  Atom protocols[] = {atoms().WM_DELETE_WINDOW, atoms().NET_WM_PING};
  XSetWMProtocols(dpy, window, protocols, 2);

  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(dpy, window, &hints);

  SetAtomList(window, atoms().NET_WM_WINDOW_TYPE, {window_type});
}

void SetIcon(Window window) {
  std::vector<long> data;
  // Each image is its width, its height and then its pixels, with nothing between images, so
  // AppIcon must give exactly size * size pixels. The 16 image takes 2 + 256 = 258 items, and the
  // 32 image starts at index 258.
  for (const int size : kIconSizes) {
    data.push_back(size);
    data.push_back(size);
    for (const std::uint32_t pixel : AppIcon(size)) data.push_back(static_cast<long>(pixel));
  }
  SetCardinals(window, atoms().NET_WM_ICON, data);
}

bool WindowManagerRunning() {
  Display* dpy = Dpy();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(dpy, Root(), atoms().NET_SUPPORTING_WM_CHECK, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data);
  // Reading a property that does not exist also returns Success, with type None, so the type and
  // count have to be checked too.
  const bool running = status == Success && type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return running;
}

bool ReadFrameExtents(Window window, FrameExtents& out) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(Dpy(), window, atoms().NET_FRAME_EXTENTS, 0, 4, False,
                                        XA_CARDINAL, &type, &format, &count, &after, &data);
  const bool found = status == Success && type == XA_CARDINAL && format == 32 && count == 4;
  if (found) {
    // Xlib hands back format-32 items as longs, 8 bytes each on 64-bit Linux, so they are read as
    // long and then narrowed. The order is the property's: left, right, top, bottom. Without a
    // match, out keeps what the caller had in it.
    const long* v = reinterpret_cast<const long*>(data);
    out = FrameExtents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                       static_cast<int>(v[3])};
  }
  if (data) XFree(data);
  return found;
}

FrameExtents QueryFrameExtents(Window window) {
  FrameExtents extents;
  // With no window manager nobody would answer, and the wait below would only use up its full
  // time.
  if (ReadFrameExtents(window, extents) || !WindowManagerRunning()) return extents;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = atoms().NET_REQUEST_FRAME_EXTENTS;
  request.xclient.format = 32;
  // The manager is the client that selects these masks on the root, so the event reaches it there
  // although it names our window.
  XSendEvent(Dpy(), Root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
  const Atom wanted = atoms().NET_FRAME_EXTENTS;
  XEvent answer;
  // PropertyNotify is delivered only if PropertyChangeMask is selected on the window.
  WaitForEvent(
      [window, wanted](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window &&
               e.xproperty.atom == wanted;
      },
      kFrameExtentsWait_ms, answer);
  // The property is read whether the wait succeeded or timed out; if it is still absent, extents
  // stays as it was.
  ReadFrameExtents(window, extents);
  return extents;
}

void AnswerPing(const XClientMessageEvent& ping) {
  XEvent reply{};
  reply.xclient = ping;
  // The manager recognises the reply by the data it sent, so everything but the window field goes
  // back unchanged.
  reply.xclient.window = Root();
  XSendEvent(Dpy(), Root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
}

}  // namespace platform::x11
