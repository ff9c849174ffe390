// The parts of the application object that are the same on every window system, and the
// rules every backend shares: what a close does, who owns a modal box, where errors go.
#include <algorithm>
#include <cstdio>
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
  DestroyComponents();
  if (owner_) std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* child = components_.back();
    components_.pop_back();
    child->owner_ = nullptr;
    delete child;
  }
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  DestroyForms();
  DestroyComponents();  // before the window system they may still use goes
  detail::ShutDownWindowSystem();
}

void TApplication::Initialize() { detail::StartWindowSystem(); }

void TApplication::AddForm(TForm* form, std::function<void()> forget) {
  forms_.push_back({form, std::move(forget)});
}

void TApplication::DestroyForms() {
  // The owner list would free them too, but each form's OnDestroy must run first.
  while (!forms_.empty()) {
    const CreatedForm created = forms_.back();
    forms_.pop_back();
    created.form->DoDestroy();
    delete created.form;
    created.forget();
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

namespace detail {

void ReportError(const std::exception& error) {
  if (Application) {
    Application->ShowException(error);
  } else {
    std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
  }
}

bool IsMainForm(const TForm& form) { return Application && Application->MainForm() == &form; }

void CloseRequested(TForm& form) {
  if (IsMainForm(form)) {
    Application->Terminate();
  } else {
    HideForm(form);
  }
}

TForm* ModalOwner() {
  // An owned box stays above the always-on-top main window, which re-raises itself.
  TForm* main = Application ? Application->MainForm() : nullptr;
  return main && FormOnScreen(*main) ? main : nullptr;
}

}  // namespace detail

}  // namespace platform
