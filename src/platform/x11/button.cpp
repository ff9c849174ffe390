// TButton: the layer's push button on a form, anchored and focused as the design says.
#include "platform/layout.h"
#include "platform/x11/connection.h"
#include "platform/x11/form_impl.h"
#include "platform/x11/push_button.h"

namespace platform {

struct TButton::Impl final : x11::EventTarget, x11::Control {
  TButton* self = nullptr;
  TForm::Impl* form = nullptr;
  TRect designed;  // the design at the form's dpi
  unsigned anchors = 0;
  int tab_order = 0;
  std::unique_ptr<x11::PushButton> button;

  void Clicked() {
    // A copy, so a handler that frees the button does not pull the function from under us.
    const TNotifyEvent handler = self->OnClick;
    DispatchEvent(handler, self);
  }

  void HandleEvent(XEvent& event) override {
    // Clicked must stay the last step: its handler may free the button, and this object with it.
    if (button->HandleEvent(event)) Clicked();
  }

  int TabOrder() const override { return tab_order; }

  void ParentResized(int client_width, int client_height) override {
    button->SetBounds(AnchoredBounds(designed, anchors, form->designed_client_w,
                                     form->designed_client_h, client_width, client_height));
  }

  void KeyEvent(const XKeyEvent& key) override {
    if (button->HandleKey(key)) Clicked();
  }

  void SetFocusShown(bool shown) override { button->SetFocusShown(shown); }

  void ParentDestroying() override { Detach(); }

  void Detach() {
    // A null form marks a finished detach, so the destructor does nothing after the parent has
    // gone.
    if (!form) return;
    x11::UnregisterWindow(button->window());
    button->Destroy();
    form->RemoveControl(this);
    form = nullptr;
  }
};

TButton::TButton(TForm* parent, const TButtonDesign& design)
    : TComponent(parent), impl_(std::make_unique<Impl>()) {
  Impl& b = *impl_;
  b.self = this;
  b.form = parent->impl();
  const int dpi = b.form->dpi;
  // Each of left, top, width and height is scaled on its own, as the design is.
  const int left = ScaleToDpi(design.Left, dpi);
  const int top = ScaleToDpi(design.Top, dpi);
  b.designed = TRect{left, top, left + ScaleToDpi(design.Width, dpi),
                     top + ScaleToDpi(design.Height, dpi)};
  b.anchors = design.Anchors;
  b.tab_order = design.TabOrder;
  const TRect bounds = AnchoredBounds(b.designed, b.anchors, b.form->designed_client_w,
                                      b.form->designed_client_h, b.form->client_w,
                                      b.form->client_h);
  b.button = std::make_unique<x11::PushButton>(b.form->window, bounds, design.Caption,
                                               b.form->font);
  x11::RegisterWindow(b.button->window(), &b);
  b.form->AddControl(&b);
}

TButton::~TButton() { impl_->Detach(); }

}  // namespace platform
