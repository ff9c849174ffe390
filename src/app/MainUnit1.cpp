/*
 * Connects the main window's events to the screen mirror. Creation loads the settings, sets up the
 * capture from the first two command-line arguments and starts both timers; one timer then redraws
 * the mirror, the other raises the window, and destruction releases the capture.
 */
#include "app/MainUnit1.h"

#include "app/MainUnit1Design.h"
#include "mirror/ScreenMirror.h"
#include "platform/system.h"
#include "settings/Settings.h"

using namespace platform;

TOrvelForm* OrvelForm = nullptr;

TOrvelForm::TOrvelForm(TComponent* owner)
    : TForm(owner, design::OrvelForm),
      Timer1(new TTimer(this, design::Timer1)),
      Button1(new TButton(this, design::Button1)),
      Timer2(new TTimer(this, design::Timer2)) {
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnDestroy = [this](TObject* s) { FormDestroy(s); };
  Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  Timer2->OnTimer = [this](TObject* s) { Timer2Timer(s); };
}

void TOrvelForm::FormCreate(TObject*) {
  loadinisettings();
  SetUpCapture(ParamStr(1), ParamStr(2));
  // Both timers are disabled in the design, so no tick can reach CaptureTick before SetUpCapture
  // has made the picture it dereferences.
  Timer1->SetEnabled(true);
  Timer2->SetEnabled(true);
}

void TOrvelForm::Timer1Timer(TObject*) { CaptureTick(Canvas()); }

void TOrvelForm::FormDestroy(TObject*) { ReleaseCapture(); }

void TOrvelForm::Button1Click(TObject*) { Application->Terminate(); }

void TOrvelForm::Timer2Timer(TObject*) { BringToFront(); }

void TOrvelForm::loadinisettings() { LoadPlacementSettings(*this); }
