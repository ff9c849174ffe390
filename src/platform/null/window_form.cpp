// TForm and TButton without a window system (TTimer is the POSIX one, posix/timer.cpp).
// Implements: a form's place and client size (there is no frame, so the outer rectangle is
// the client area, sizes clamped to 1..32767 as on X11), its canvas over the client area's
// pixels, a button's bounds from its design and anchors.
// Does not: draw a button or anything else of its own on the canvas, place a new window
// (poDefaultPosOnly puts it at 0, 0), raise one (BringToFront does nothing: there is no stack),
// or scale the design: the dpi is 96.
#include <algorithm>

#include "platform/backend.h"
#include "platform/layout.h"
#include "platform/null/internal.h"

using platform::TButton;
using platform::TForm;
using platform::TTimer;

namespace {

constexpr int kMaxSide = 32767;

int ClampSide(int side) { return std::clamp(side, 1, kMaxSide); }

}  // namespace

TForm::TForm(TComponent* owner, const TFormDesign& design)
    : TComponent(owner), impl_(std::make_unique<Impl>()) {
  Impl& f = *impl_;
  f.self = this;
  f.caption = design.Caption;
  f.design_client_w = design.ClientWidth;
  f.design_client_h = design.ClientHeight;
  if (design.Position == TPosition::poDesigned) {
    f.left = design.Left;
    f.top = design.Top;
  }
  f.canvas = std::make_unique<TCanvas>(std::make_unique<TCanvas::Impl>(&f.client));
  f.ResizeClient(design.ClientWidth, design.ClientHeight);
}

TForm::~TForm() {
  for (TButton::Impl* button : impl_->buttons) button->form = nullptr;
}

void TForm::Impl::ResizeClient(int width, int height) {
  width = ClampSide(width);
  height = ClampSide(height);
  if (width == client.width && height == client.height) return;
  null::Resize(client, width, height);
  for (TButton::Impl* button : buttons) button->Place();
}

void TForm::SetLeft(int left) { impl_->left = left; }
void TForm::SetTop(int top) { impl_->top = top; }
void TForm::SetWidth(int width) { impl_->ResizeClient(width, impl_->client.height); }
void TForm::SetHeight(int height) { impl_->ResizeClient(impl_->client.width, height); }
int TForm::ClientWidth() const { return impl_->client.width; }
int TForm::ClientHeight() const { return impl_->client.height; }
platform::TCanvas* TForm::Canvas() { return impl_->canvas.get(); }
void TForm::BringToFront() {}

void platform::detail::HideForm(TForm& form) { ImplOf(&form)->on_screen = false; }

bool platform::detail::FormOnScreen(const TForm& form) { return ImplOf(&form)->on_screen; }

void TButton::Impl::Place() {
  if (!form) return;
  bounds = ControlBounds(design, form->design_client_w, form->design_client_h, kDesignDpi,
                         form->client.width, form->client.height);
}

TButton::TButton(TForm* parent, const TButtonDesign& design)
    : TComponent(parent), impl_(std::make_unique<Impl>()) {
  Impl& b = *impl_;
  b.self = this;
  b.form = ImplOf(parent);
  b.design = design;
  b.caption = design.Caption;
  b.form->buttons.push_back(&b);
  b.Place();
}

TButton::~TButton() {
  if (impl_->form) std::erase(impl_->form->buttons, impl_.get());
}
