// The parts of the application object that are the same on every window system.
#include <algorithm>
#include <exception>

#include "common/AppTitle.h"
#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/system.h"

namespace platform {

TApplication* Application = nullptr;

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  while (!components_.empty()) {
    TComponent* child = components_.back();
    components_.pop_back();
    child->owner_ = nullptr;
    delete child;
  }
  if (owner_) std::erase(owner_->components_, this);
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() { DestroyForms(); }

void TApplication::AddForm(TForm* form) { forms_.push_back(form); }

void TApplication::DestroyForms() {
  // The owner list would free them too, but each form's OnDestroy must run first.
  while (!forms_.empty()) {
    TForm* form = forms_.back();
    forms_.pop_back();
    form->DoDestroy();
    delete form;
  }
}

std::string TApplication::Title() const {
  const std::string exe = ParamStr(0);
  return ApplicationTitle(exe.substr(ExtractFilePath(exe).size()));
}

void TApplication::HandleException(TObject*) {
  try {
    throw;
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(Exception("Unknown error"));
  }
}

void TApplication::ShowException(const std::exception& e) {
  detail::ShowErrorBox(ErrorBoxText(e.what()), Title());
}

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void DispatchEvent(const TNotifyEvent& handler, TObject* sender) {
  if (!handler) return;
  try {
    handler(sender);
  } catch (...) {
    if (Application) Application->HandleException(sender);
  }
}

void TForm::DoCreate() { DispatchEvent(OnCreate, this); }
void TForm::DoDestroy() { DispatchEvent(OnDestroy, this); }

void ShowMessagePos(const std::string& message, int x, int y) {
  detail::ShowMessageBox(message, Application ? Application->Title() : std::string(), x, y);
}

}  // namespace platform
