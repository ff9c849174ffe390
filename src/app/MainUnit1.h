// The main window: an always-on-top mirror of the screen's top-left corner.
#pragma once

#include "platform/forms.h"

class TOrvelForm : public platform::TForm {
 public:
  explicit TOrvelForm(platform::TComponent* owner);

  platform::TTimer* Timer1;
  platform::TButton* Button1;
  platform::TTimer* Timer2;

  void FormCreate(platform::TObject* Sender);
  void Timer1Timer(platform::TObject* Sender);
  void FormDestroy(platform::TObject* Sender);
  void Button1Click(platform::TObject* Sender);
  void Timer2Timer(platform::TObject* Sender);

  void loadinisettings();
};

extern TOrvelForm* OrvelForm;
