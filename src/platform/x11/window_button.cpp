// TButton: the button control on a form, anchored and focused as the design says; the button
// itself is drawn by window_push_button.h, which the message box uses too.
#include "platform/backend.h"
#include "platform/layout.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/window_form.h"
#include "platform/x11/window_push_button.h"

namespace platform {

struct TButton::Impl final : x11::EventTarget, x11::Control {
  TButton* self = nullptr;
  TForm::Impl* form = nullptr;
  TButtonDesign design;
  std::unique_ptr<x11::PushButton> button;

  void Clicked() {
    // A copy, so a handler that frees the button does not pull the function from under us.
    const TNotifyEvent handler = self->OnClick;
    DispatchEvent(handler, self);
  }

  void HandleEvent(XEvent& event) override {
    if (button->HandleEvent(event)) Clicked();
  }

  int TabOrder() const override { return design.TabOrder; }

  TRect Bounds(int client_width, int client_height) const {
    return ControlBounds(design, form->design_client_w, form->design_client_h, form->dpi,
                         client_width, client_height);
  }

  void ParentResized(int client_width, int client_height) override {
    button->SetBounds(Bounds(client_width, client_height));
  }

  void KeyEvent(const XKeyEvent& key) override {
    if (button->HandleKey(key)) Clicked();
  }

  void SetFocusShown(bool shown) override { button->SetFocusShown(shown); }

  void ParentDestroying() override { Detach(); }

  void Detach() {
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
  b.form = ImplOf(parent);
  b.design = design;
  b.button = std::make_unique<x11::PushButton>(
      b.form->window, b.Bounds(b.form->client_w, b.form->client_h), design.Caption, b.form->font);
  x11::RegisterWindow(b.button->window(), &b);
  b.form->AddControl(&b);
}

TButton::~TButton() { impl_->Detach(); }

}  // namespace platform
