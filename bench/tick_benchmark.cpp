// One tick of the mirror, timed: CaptureTick, then the round trip that waits until the X
// server has done its work. On a busy screen (every tick is told the screen changed) with the
// copy left to the stretch, one pass; the same with the copy made first, two passes; on a
// still screen, where the tick has nothing to do; and the bare round trip. Runs inside the
// application's loop, once the window is on the screen, like the program's own timer.
// ORVEL_BENCH_X_PID names the X server: its CPU per tick is reported as x_cpu_us.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mirror/ScreenMirror.h"
#include "platform/forms.h"
#include "platform/system.h"
#include "platform/x11/bench_hook.h"
#include "proc_tree.h"

namespace {

using namespace platform;

struct Workload {
  const char* name;
  int capture_w, capture_h, client_w, client_h, left, top;
};
// Both windows stay clear of both capture rectangles, on a 2560 x 1600 screen.
constexpr Workload kWorkloads[] = {{"600x200_to_665x354", 600, 200, 665, 354, 1400, 0},
                                   {"1280x720_to_1280x720", 1280, 720, 1280, 720, 0, 800}};

class BenchForm : public TForm {
 public:
  BenchForm(TComponent* owner, const Workload& w)
      : TForm(owner, TFormDesign{.Name = "BenchForm",
                                 .Caption = w.name,
                                 .Left = w.left,
                                 .Top = w.top,
                                 .ClientWidth = w.client_w,
                                 .ClientHeight = w.client_h,
                                 .Color = TColor::clBtnFace,
                                 .Font = {.Name = "Tahoma", .Height = -11, .Color = TColor::clWindowText},
                                 .FormStyle = TFormStyle::fsNormal,
                                 .Position = TPosition::poDesigned}) {}
};

struct MainBenchForm : BenchForm {
  explicit MainBenchForm(TComponent* owner) : BenchForm(owner, kWorkloads[0]) {}
};

BenchForm* g_forms[2] = {};

long long ServerNs() {
  static const char* pid = std::getenv("ORVEL_BENCH_X_PID");
  bench::ProcSample s;
  return pid && bench::ReadProc(std::atoi(pid), s) ? s.own_ns : -1;
}

enum class Step { Busy, BusyTwoPass, Still, RoundTripOnly };

void Run(benchmark::State& state, const Workload& w, BenchForm* form, Step step) {
  SetUpCapture(std::to_string(w.capture_w), std::to_string(w.capture_h));
  TCanvas* target = form->Canvas();
  if (target->ClipRect().Width() != w.client_w || target->ClipRect().Height() != w.client_h) {
    state.SkipWithError("the window's client area is not the workload's");
  }
  Display* dpy = x11::bench::Connection();
  x11::bench::LeaveCopiesToStretch(step != Step::BusyTwoPass);
  CaptureTick(target);  // the first copy and draw, so the still tick has nothing left to do
  XSync(dpy, False);
  const long long server0 = ServerNs();
  for (auto _ : state) {
    switch (step) {
      case Step::Busy:
      case Step::BusyTwoPass:
        x11::bench::ScreenChanged();
        CaptureTick(target);
        break;
      case Step::Still:
        CaptureTick(target);
        break;
      case Step::RoundTripOnly:
        break;
    }
    XSync(dpy, False);
  }
  x11::bench::LeaveCopiesToStretch(true);
  if (server0 >= 0) {
    state.counters["x_cpu_us"] = benchmark::Counter(
        static_cast<double>(ServerNs() - server0) / 1000.0 / static_cast<double>(state.iterations()));
  }
  ReleaseCapture();
}

bool WindowsViewable() {
  for (BenchForm* f : g_forms)
    if (!x11::bench::FormViewable(*f)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!std::getenv("DISPLAY") || !x11::bench::Connection()) {
    std::printf("tick_benchmark: skipped, no X display (bench/run.sh starts a private one)\n");
    return 0;
  }
  StartUp(argc, argv);
  TApplication application;
  Application = &application;
  application.Initialize();
  // The first is the main form, which Run shows; the second is shown through the hook.
  MainBenchForm* main_form = nullptr;
  application.CreateForm(main_form);
  if (!main_form) return 1;
  g_forms[0] = main_form;
  g_forms[1] = new BenchForm(&application, kWorkloads[1]);
  x11::bench::ShowForm(*g_forms[1]);
  static const Step kSteps[] = {Step::Busy, Step::BusyTwoPass, Step::Still, Step::RoundTripOnly};
  static const char* kStepNames[] = {"TickBusy", "TickBusyTwoPass", "TickStill", "RoundTripOnly"};
  for (int k = 0; k < 2; ++k)
    for (int s = 0; s < 4; ++s)
      benchmark::RegisterBenchmark(
          (std::string(kStepNames[s]) + "/" + kWorkloads[k].name).c_str(),
          [k, s](benchmark::State& st) { Run(st, kWorkloads[k], g_forms[k], kSteps[s]); })
          ->UseRealTime();
  TTimer start(&application, TTimerDesign{.Enabled = true, .Interval = 10});
  start.OnTimer = [&](TObject*) {
    if (!WindowsViewable()) return;
    start.SetEnabled(false);
    benchmark::RunSpecifiedBenchmarks();
    application.Terminate();
  };
  application.Run();
  benchmark::Shutdown();
  Application = nullptr;
  return 0;
}
