// The one X connection of the process: atoms, error handling, dpi and shared resources.
// The backend owns it: opened for TApplication::Initialize, closed by its destructor.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace platform::x11 {

struct Atoms {
  Atom WM_PROTOCOLS, WM_DELETE_WINDOW, UTF8_STRING;
  Atom NET_WM_NAME, NET_WM_PID, NET_WM_ICON, NET_WM_PING;
  Atom NET_WM_STATE, NET_WM_STATE_ABOVE, NET_WM_STATE_MODAL;
  Atom NET_WM_WINDOW_TYPE, NET_WM_WINDOW_TYPE_NORMAL, NET_WM_WINDOW_TYPE_DIALOG;
  Atom NET_FRAME_EXTENTS, NET_REQUEST_FRAME_EXTENTS, NET_SUPPORTING_WM_CHECK;
};

// The display, opened on first use (detail::StartWindowSystem uses it first); on failure
// prints why on stderr and exits with code 1.
Display* Dpy();
// The display when one is open or can be opened, else nullptr (and nothing is printed).
Display* TryDpy();
// Frees the shared resources and closes the display (detail::ShutDownWindowSystem, after the
// forms and everything else drawn on it are gone); safe to call twice.
void CloseDisplay();
// Registers a function that frees a shared resource just before the display closes.
void BeforeDisplayCloses(void (*free_resource)());

const Atoms& atoms();
Window Root();
int ScreenNumber();
Visual* DefaultVis();
Colormap DefaultCmap();
int ScreenDepth();

// Xft.dpi from the resource database, else 96; read once.
int DisplayDpi();

// A pixel value for a 0xRRGGBB colour on the default colormap (allocated once per colour).
unsigned long PixelOf(unsigned rgb);

// The GC for screen-to-picture copies: includes the windows on the screen, no exposures.
GC CopyGC();

// Grabs the X errors of the requests made while it is held. The constructor syncs first, so
// earlier errors are not blamed on these requests; Release() syncs, puts the previous handler
// back and returns the first grabbed error as text ("" when there was none).
class ErrorTrap {
 public:
  ErrorTrap();
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  std::string Release();

 private:
  bool active_;
  XErrorHandler previous_;
};

// An X error no trap was waiting for, as text; "" when none came. Taking it clears it.
std::string TakeUntrappedError();
// The error code of the one TakeUntrappedError would give; 0 when none came.
int UntrappedErrorCode();
// Whether an error code says a resource of ours no longer exists (a window, pixmap, drawable,
// GC or Render picture), as every request into a window another client destroyed gets.
bool IsGoneResourceError(int error_code);
// Whether RENDER is there; without it, pictures are never made (picture_core_stretch.h draws).
bool HasRender();

}  // namespace platform::x11
