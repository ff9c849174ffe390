// The standard error box and the message dialog: a small modal window the layer draws itself,
// with its own loop that handles only the box, so no timer of the program can fire meanwhile.
// Without a display the text goes to stderr. A box another client destroys is dismissed, as
// OK would. Does not: other buttons or icons, or copying the text with Ctrl+C as Windows' box
// allows.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/layout.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/loop_monitors.h"
#include "platform/x11/window_art.h"
#include "platform/x11/window_form.h"
#include "platform/x11/window_keys.h"
#include "platform/x11/window_props.h"
#include "platform/x11/window_push_button.h"
#include "platform/x11/window_text.h"

namespace platform::x11 {

namespace {

constexpr unsigned kBodyRgb = 0xFFFFFF;
constexpr unsigned kStripRgb = 0xF0F0F0;
constexpr unsigned kTextRgb = 0x000000;
constexpr int kWaitForMap_ms = 1000;
// More than the program's own texts ever take; the rest of an outside text is cut.
constexpr int kMaxLines = 12;

// Design lengths of the box at 96 dpi, after a Windows 10 message box.
struct BoxMetrics {
  int font_px = 12, margin_x = 20, margin_y = 26, mark = 32, mark_gap = 12;
  int button_w = 88, button_h = 26, strip_pad = 12, min_width = 200;
};

class MessageBox final : public EventTarget {
 public:
  MessageBox(const std::string& text, const std::string& caption, bool error_mark, int x, int y);
  ~MessageBox();
  void Run();
  void HandleEvent(XEvent& event) override;

 private:
  // The OK button's own window, whose events come here through this small adapter.
  struct OkTarget final : EventTarget {
    MessageBox* box;
    void HandleEvent(XEvent& event) override {
      if (box->ok_->HandleEvent(event)) box->done_ = true;
    }
  };

  void Layout(const std::string& text, bool error_mark);
  void CreateMark();
  void Draw();

  Display* dpy_;
  Window window_ = None;
  XftDraw* draw_ = nullptr;
  XftFont* font_ = nullptr;
  std::vector<std::string> lines_;
  Pixmap mark_pixmap_ = None;
  Picture mark_picture_ = None;
  int dpi_;
  BoxMetrics m_;
  int width_ = 0, height_ = 0, body_h_ = 0, text_x_ = 0, text_y_ = 0, mark_size_ = 0;
  std::unique_ptr<PushButton> ok_;
  OkTarget ok_target_;
  KeyOwnership keys_;
  bool done_ = false;
  bool destroyed_ = false;  // by another client: the server freed the window and its children
};

int Scaled(int value, int dpi) { return ScaleToDpi(value, dpi); }

MessageBox::MessageBox(const std::string& text, const std::string& caption, bool error_mark,
                       int x, int y)
    : dpy_(Dpy()), dpi_(DisplayDpi()) {
  Layout(text, error_mark);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = PixelOf(kBodyRgb);
  attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | KeymapStateMask |
                          StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
  window_ = XCreateWindow(dpy_, Root(), 0, 0, static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  RegisterWindow(window_, this);
  SetTitle(window_, caption);
  SetClientProperties(window_, atoms().NET_WM_WINDOW_TYPE_DIALOG);
  SetIcon(window_);

  std::vector<Atom> state = {atoms().NET_WM_STATE_ABOVE};
  if (TForm* owner = detail::ModalOwner()) {
    XSetTransientForHint(dpy_, window_, ImplOf(owner)->window);
    state.push_back(atoms().NET_WM_STATE_MODAL);
  }
  SetAtomList(window_, atoms().NET_WM_STATE, state);

  // x, y of -1 centre the outer frame on the primary display; others count from its corner.
  const FrameExtents e = QueryFrameExtents(window_);
  const int outer_w = width_ + e.left + e.right;
  const int outer_h = height_ + e.top + e.bottom;
  const ScreenRect& primary = Primary();
  const int left = primary.x + (x == -1 ? (primary.width - outer_w) / 2 : x);
  const int top = primary.y + (y == -1 ? (primary.height - outer_h) / 2 : y);
  XMoveWindow(dpy_, window_, left, top);
  XSizeHints hints{};
  hints.flags = USPosition | PMinSize | PMaxSize | PWinGravity;
  hints.x = left;
  hints.y = top;
  hints.min_width = hints.max_width = width_;
  hints.min_height = hints.max_height = height_;
  hints.win_gravity = NorthWestGravity;
  XSetWMNormalHints(dpy_, window_, &hints);

  draw_ = XftDrawCreate(dpy_, window_, DefaultVis(), DefaultCmap());
  if (mark_size_ > 0) CreateMark();

  const int button_w = Scaled(m_.button_w, dpi_), button_h = Scaled(m_.button_h, dpi_);
  const int pad = Scaled(m_.strip_pad, dpi_);
  const TRect ok_bounds{width_ - pad - button_w, body_h_ + pad, width_ - pad,
                        body_h_ + pad + button_h};
  ok_ = std::make_unique<PushButton>(window_, ok_bounds, "OK", font_);
  ok_target_.box = this;
  RegisterWindow(ok_->window(), &ok_target_);
}

void MessageBox::Layout(const std::string& text, bool error_mark) {
  font_ = OpenFont("Segoe UI", Scaled(m_.font_px, dpi_));
  // Long messages wrap so the box stays within three quarters of the primary display's width,
  // and are cut to as many lines as fit three quarters of its height, twelve at most.
  const ScreenRect& primary = Primary();
  const int mark_room = error_mark ? Scaled(m_.mark + m_.mark_gap, dpi_) : 0;
  const int max_text_w = std::max(Scaled(100, dpi_),
                                  primary.width * 3 / 4 - 2 * Scaled(m_.margin_x, dpi_) - mark_room);
  const int chrome_h = 2 * Scaled(m_.margin_y, dpi_) + Scaled(m_.button_h, dpi_) +
                       2 * Scaled(m_.strip_pad, dpi_);
  const int fitting = (primary.height * 3 / 4 - chrome_h) / std::max(1, LineHeight(font_));
  lines_ = FitLines(font_, text, max_text_w, static_cast<std::size_t>(std::clamp(fitting, 1, kMaxLines)));
  int text_w = 0;
  for (const std::string& line : lines_) text_w = std::max(text_w, TextWidth(font_, line));
  const int text_h = static_cast<int>(lines_.size()) * LineHeight(font_);
  const int margin_x = Scaled(m_.margin_x, dpi_), margin_y = Scaled(m_.margin_y, dpi_);
  mark_size_ = error_mark ? Scaled(m_.mark, dpi_) : 0;
  text_x_ = margin_x + (error_mark ? mark_size_ + Scaled(m_.mark_gap, dpi_) : 0);
  text_y_ = margin_y + std::max(0, (mark_size_ - text_h) / 2);
  body_h_ = 2 * margin_y + std::max(mark_size_, text_h);
  const int pad = Scaled(m_.strip_pad, dpi_);
  const int strip_h = Scaled(m_.button_h, dpi_) + 2 * pad;
  width_ = std::max({text_x_ + text_w + margin_x, Scaled(m_.button_w, dpi_) + 2 * pad,
                     Scaled(m_.min_width, dpi_)});
  height_ = body_h_ + strip_h;
}

void MessageBox::CreateMark() {
  const unsigned side = static_cast<unsigned>(mark_size_);
  ArgbImage pixels = Premultiplied(ErrorMark(mark_size_));
  mark_pixmap_ = XCreatePixmap(dpy_, window_, side, side, 32);
  XImage* image = XCreateImage(dpy_, nullptr, 32, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                               side, side, 32, 0);
  GC gc = XCreateGC(dpy_, mark_pixmap_, 0, nullptr);
  XPutImage(dpy_, mark_pixmap_, gc, image, 0, 0, 0, 0, side, side);
  XFreeGC(dpy_, gc);
  image->data = nullptr;  // the pixels belong to the vector
  XDestroyImage(image);
  mark_picture_ = XRenderCreatePicture(dpy_, mark_pixmap_,
                                       XRenderFindStandardFormat(dpy_, PictStandardARGB32), 0,
                                       nullptr);
}

MessageBox::~MessageBox() {
  // Once the windows are gone, freeing them and the pictures over them is an error to expect.
  std::optional<ErrorTrap> gone;
  if (destroyed_) {
    gone.emplace();  // syncs: what the box drew while it went has had its answer by now
    if (IsGoneResourceError(UntrappedErrorCode())) TakeUntrappedError();
  }
  UnregisterWindow(ok_->window());
  ok_.reset();
  UnregisterWindow(window_);
  if (mark_picture_ != None) XRenderFreePicture(dpy_, mark_picture_);
  if (mark_pixmap_ != None) XFreePixmap(dpy_, mark_pixmap_);
  XftDrawDestroy(draw_);
  if (!destroyed_) XDestroyWindow(dpy_, window_);
  if (gone) gone->Release();
  XFlush(dpy_);
}

void MessageBox::Run() {
  XMapRaised(dpy_, window_);
  if (!WindowManagerRunning()) {
    // Nobody else hands out the focus; the box needs it for Return and Escape.
    XEvent mapped;
    const Window window = window_;
    if (WaitForEvent([window](const XEvent& e) { return e.type == MapNotify && e.xmap.window == window; },
                     kWaitForMap_ms, mapped)) {
      XSetInputFocus(dpy_, window_, RevertToPointerRoot, CurrentTime);
    }
    Draw();
  }
  RunModalLoop({window_, ok_->window()}, [this] { return done_; });
}

void MessageBox::Draw() {
  FillRect(draw_, kBodyRgb, 0, 0, width_, body_h_);
  FillRect(draw_, kStripRgb, 0, body_h_, width_, height_ - body_h_);
  if (mark_picture_ != None) {
    const int mark_y = Scaled(m_.margin_y, dpi_);
    XRenderComposite(dpy_, PictOpOver, mark_picture_, None, XftDrawPicture(draw_), 0, 0, 0, 0,
                     Scaled(m_.margin_x, dpi_), mark_y, static_cast<unsigned>(mark_size_),
                     static_cast<unsigned>(mark_size_));
  }
  int y = text_y_;
  for (const std::string& line : lines_) {
    DrawText(draw_, font_, kTextRgb, text_x_, y, line);
    y += LineHeight(font_);
  }
}

void MessageBox::HandleEvent(XEvent& event) {
  const Atoms& a = atoms();
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) Draw();
      break;
    case FocusIn:
      if (event.xfocus.detail != NotifyPointer) ok_->SetFocusShown(true);
      break;
    case FocusOut:
      if (event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior) {
        ok_->SetFocusShown(false);
      }
      break;
    case KeymapNotify:
      keys_.FocusCame(event.xkeymap);
      break;
    case KeyPress:
    case KeyRelease: {
      if (!keys_.Owns(event.xkey)) break;
      XKeyEvent key = event.xkey;
      if (event.type == KeyPress && XLookupKeysym(&key, 0) == XK_Escape) {
        done_ = true;
      } else if (ok_->HandleKey(event.xkey)) {
        done_ = true;
      }
      break;
    }
    case DestroyNotify:
      // Destroyed from outside (xdotool windowclose, a session tool): nothing is left to answer.
      if (event.xdestroywindow.window != window_) break;
      destroyed_ = true;
      done_ = true;
      break;
    case ClientMessage:
      if (event.xclient.message_type != a.WM_PROTOCOLS) break;
      if (static_cast<Atom>(event.xclient.data.l[0]) == a.NET_WM_PING) AnswerPing(event.xclient);
      if (static_cast<Atom>(event.xclient.data.l[0]) == a.WM_DELETE_WINDOW) done_ = true;
      break;
    default:
      break;
  }
}

void RunBox(const std::string& text, const std::string& caption, bool error_mark, int x, int y) {
  if (!TryDpy()) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return;
  }
  MessageBox box(text, caption, error_mark, x, y);
  box.Run();
}

}  // namespace

}  // namespace platform::x11

namespace platform::detail {

void ShowErrorBox(const std::string& text, const std::string& caption) {
  x11::RunBox(text, caption, true, -1, -1);
}

void ShowMessageBox(const std::string& text, const std::string& caption, int x, int y) {
  x11::RunBox(text, caption, false, x, y);
}

}  // namespace platform::detail
