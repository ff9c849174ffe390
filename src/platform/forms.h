// The application object, the window, its button and timers, built from design tables.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics.h"

namespace platform {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Owns the components created with it as owner and frees them, newest first.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  TComponent* Owner() const { return owner_; }

 protected:
  // Frees the owned components now, newest first, instead of in the destructor.
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Design values are pixels at 96 dpi; the platform scales them to the display.
struct TButtonDesign {
  int Left, Top, Width, Height;
  unsigned Anchors;
  const char* Caption;
  int TabOrder;
};

struct TTimerDesign {
  bool Enabled;
  unsigned Interval;  // ms
};

enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TPosition { poDesigned, poDefaultPosOnly };

struct TFormDesign {
  const char* Name;
  const char* Caption;
  int Left, Top;
  int ClientWidth, ClientHeight;
  TColor Color;
  TFontDesign Font;
  TFormStyle FormStyle;
  TPosition Position;
};

class TTimer : public TComponent {
 public:
  TTimer(TComponent* owner, const TTimerDesign& design);
  ~TTimer() override;
  // Switching on starts the count from now.
  void SetEnabled(bool enabled);
  bool Enabled() const;
  void SetInterval(unsigned interval_ms);
  unsigned Interval() const;

  TNotifyEvent OnTimer;

  struct Impl;

 private:
  friend struct detail::ImplAccess;
  std::unique_ptr<Impl> impl_;
};

class TForm;

class TButton : public TComponent {
 public:
  TButton(TForm* parent, const TButtonDesign& design);
  ~TButton() override;

  TNotifyEvent OnClick;

  struct Impl;

 private:
  friend struct detail::ImplAccess;
  std::unique_ptr<Impl> impl_;
};

class TForm : public TComponent {
 public:
  // Creates the window, hidden, scaled from the design to the display's dpi.
  TForm(TComponent* owner, const TFormDesign& design);
  ~TForm() override;

  // Outer frame, physical pixels, applied at once and never scaled.
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  int ClientWidth() const;
  int ClientHeight() const;

  TCanvas* Canvas();
  // Top of the window stack without moving, resizing or taking the focus.
  void BringToFront();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

  // Called by the application: OnCreate after construction, OnDestroy before deletion.
  void DoCreate();
  void DoDestroy();

  struct Impl;

 private:
  friend struct detail::ImplAccess;
  std::unique_ptr<Impl> impl_;
};

class TApplication : public TComponent {
 public:
  TApplication();
  // Destroys the forms and the other components, then shuts the window system down.
  ~TApplication() override;

  // Brings the window system up.
  void Initialize();
  void SetMainFormOnTaskBar(bool value);

  // Constructs the form inside the error funnel: a failure shows the error box and leaves
  // reference null. The first form created is the main form; reference is set to null again
  // once DestroyForms has destroyed the form.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = nullptr;
    try {
      form = new T(this);
    } catch (...) {
      HandleException(this);
      return;
    }
    reference = form;
    AddForm(form, [&reference] { reference = nullptr; });
    form->DoCreate();
  }

  // Shows the main form as the start-up request asks, then runs the loop until Terminate.
  // Without a main form there is nothing to run: it returns at once.
  void Run();
  // Ends the loop at its next turn.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Executable's file name cut at its first dot, the rest of it in lower case.
  std::string Title() const;

  // For a catch block: shows the exception in flight in the standard error box.
  void HandleException(TObject* sender);
  void ShowException(const std::exception& e);

  TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().form; }

  // Platform shut-down: OnDestroy of each form, then the forms themselves, newest first.
  void DestroyForms();

 private:
  struct CreatedForm {
    TForm* form;
    std::function<void()> forget;  // nulls the reference CreateForm set
  };
  void AddForm(TForm* form, std::function<void()> forget);

  std::vector<CreatedForm> forms_;
  bool terminated_ = false;
};

extern TApplication* Application;

// Runs an event handler; an error escaping it goes to the application's error box.
void DispatchEvent(const TNotifyEvent& handler, TObject* sender);

// The error box's text: a full stop is added when the last character's code is above '.'.
std::string ErrorBoxText(const std::string& message);

// Modal box with the text and one OK button; x, y of -1 centre it on the screen.
void ShowMessagePos(const std::string& message, int x, int y);

}  // namespace platform
