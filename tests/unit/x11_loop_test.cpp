// The X11 application on a real X server (CTest gives it a private Xvfb): fds watched with
// x11::WatchFd are served by the main loop, on its thread, between timer ticks; forms made by
// CreateForm are gone, and their references null, after DestroyForms.
#include <gtest/gtest.h>
#include <unistd.h>

#include "GlobalApplication.h"
#include "platform/forms.h"
#include "platform/x11/loop_events.h"

namespace {

using namespace platform;

TEST(X11MainLoop, AWatchedPipeIsServedBetweenTicksNeverInsideOne) {
  TApplication application;
  const orvel_test::GlobalApplication global(application);
  application.Initialize();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);

  int served = 0;
  x11::WatchFd(fds[0], [&] {
    char c = 0;
    if (::read(fds[0], &c, 1) == 1) ++served;
  });
  // Each tick writes a byte and sees it served by the next tick, not during its own.
  int ticks = 0, served_inside_a_tick = 0;
  bool gave_up = false;
  TTimer timer(&application, TTimerDesign{.Enabled = true, .Interval = 10});
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    const int before = served;
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    if (served != before) ++served_inside_a_tick;
  };
  TTimer deadline(&application, TTimerDesign{.Enabled = true, .Interval = 5000});
  deadline.OnTimer = [&](TObject*) { gave_up = true; };
  x11::RunMainLoop([&] { return served >= 3 || gave_up; });

  EXPECT_FALSE(gave_up) << "served " << served << " of " << ticks << " bytes";
  EXPECT_GE(served, 3);
  EXPECT_EQ(served_inside_a_tick, 0);
  EXPECT_GE(ticks, served);
  x11::UnwatchFd(fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
}

constexpr TFormDesign kDesign = {
    .Name = "LoopTestForm",
    .Caption = "LoopTestForm",
    .Left = 0,
    .Top = 0,
    .ClientWidth = 200,
    .ClientHeight = 100,
    .Color = TColor::clBtnFace,
    .Font = {.Name = "Tahoma", .Height = -11, .Color = TColor::clWindowText},
    .FormStyle = TFormStyle::fsNormal,
    .Position = TPosition::poDesigned,
};

struct LoopTestForm : TForm {
  explicit LoopTestForm(TComponent* owner) : TForm(owner, kDesign) {}
};

TEST(X11Application, CreateFormsReferenceIsNullOnceTheFormsAreDestroyed) {
  TApplication application;
  const orvel_test::GlobalApplication global(application);
  application.Initialize();
  LoopTestForm* form = nullptr;
  application.CreateForm(form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(application.MainForm(), form);
  bool destroyed_with_reference_set = false;
  form->OnDestroy = [&](TObject*) { destroyed_with_reference_set = form != nullptr; };
  application.DestroyForms();
  EXPECT_TRUE(destroyed_with_reference_set) << "OnDestroy still sees the form";
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(application.MainForm(), nullptr);
}

}  // namespace
