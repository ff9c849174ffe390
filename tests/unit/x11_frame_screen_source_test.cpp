// The frame source behind the X11 screen context, on a real X server (CTest gives it a
// private Xvfb) with a fake frame source: what a copy puts into the capture picture before
// the first frame, from the newest frame, beyond its edges, and once the source failed; the
// extent the copies reach; the source's fd served by the main loop. Frames in shared memory:
// put by the server from there, never through the connection, the buffer held until the
// server is done with it, and the same frame never put twice.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include <string>
#include <utility>
#include <vector>

#include "GlobalApplication.h"
#include "platform/capture/frame_source.h"
#include "platform/forms.h"
#include "platform/posix/timer_registry.h"
#include "platform/system.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/picture_canvas.h"
#include "platform/x11/route_frame_screen_source.h"

namespace {

using namespace platform;

constexpr std::uint32_t kPlain = 0xF0F0F0;  // clBtnFace

class FakeFrames : public FrameSource {
 public:
  FakeFrames() { EXPECT_EQ(::pipe(pipe_), 0); }
  ~FakeFrames() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  std::vector<int> Fds() const override { return {pipe_[0]}; }
  void Dispatch() override {
    char c;
    if (::read(pipe_[0], &c, 1) == 1) ++*dispatched;
  }
  FrameView Latest() const override { return view; }
  FrameInfo LatestInfo() const override { return info; }
  std::string Error() const override { return error; }
  void Hold(std::uint64_t id) override { ++holds[id]; }
  void Release(std::uint64_t id) override {
    EXPECT_GT(holds[id], 0) << "released more often than held";
    --holds[id];
  }

  int pipe_[2] = {-1, -1};
  int* dispatched = nullptr;
  FrameView view;
  FrameInfo info;
  std::string error;
  std::map<std::uint64_t, int> holds;
};

// 6 x 3 pixels in rows of 7, each naming its place; the top byte is junk, as compositors
// leave it.
std::uint32_t FramePixel(int x, int y) { return 0x100000u * static_cast<unsigned>(x + 1) + 0x1000u * static_cast<unsigned>(y + 1) + 0x42; }

// A capture picture as the program makes one: 24-bit, width x height.
void SizeCapturePicture(TBitmap& picture, int width, int height) {
  picture.SetPixelFormat(TPixelFormat::pf24bit);
  picture.SetHeight(height);
  picture.SetWidth(width);
}

std::vector<std::uint32_t> PictureOf(TBitmap& bitmap) {
  const Drawable drawable = x11::DrawableOf(bitmap.Canvas()->Handle());
  XImage* image = XGetImage(x11::Dpy(), drawable, 0, 0, static_cast<unsigned>(bitmap.Width()),
                            static_cast<unsigned>(bitmap.Height()), AllPlanes, ZPixmap);
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

TEST(FrameScreenSource, PutsTheNewestFramePlainWhereItHasNoPixelsAndReportsAFailureOnce) {
  TApplication application;
  const orvel_test::GlobalApplication global(application);
  application.Initialize();

  TBitmap picture;
  SizeCapturePicture(picture, 8, 4);
  HDC dest = picture.Canvas()->Handle();

  int dispatched = 0;
  auto owned = std::make_unique<FakeFrames>();
  FakeFrames* frames = owned.get();
  frames->dispatched = &dispatched;
  std::vector<std::pair<int, int>> extents;
  x11::FrameScreenSource source(std::move(owned),
                                [&](int w, int h) { extents.emplace_back(w, h); });

  // Before the first frame: the plain background, and the extent is heard.
  EXPECT_FALSE(source.CopyTo(dest, 0, 0, 8, 4, 0, 0));
  EXPECT_EQ(PictureOf(picture), std::vector<std::uint32_t>(32, kPlain));

  std::vector<std::uint32_t> pixels(7 * 3, 0xDEADBEEF);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) pixels[static_cast<size_t>(y) * 7 + x] = 0xAB000000u | FramePixel(x, y);
  }
  frames->view = {pixels.data(), 6, 3, 7};
  // From (1, 1): the frame's 5 x 2 pixels there, plain beyond its right and bottom edges.
  EXPECT_TRUE(source.CopyTo(dest, 0, 0, 8, 4, 1, 1));
  const std::vector<std::uint32_t> got = PictureOf(picture);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x + 1 < 6 && y + 1 < 3;
      EXPECT_EQ(got[static_cast<size_t>(y) * 8 + x], inside ? FramePixel(x + 1, y + 1) : kPlain)
          << "at " << x << "," << y;
    }
  }
  // A frame in our memory alone (PipeWire's MemPtr, a converted copy) goes into a segment of
  // ours: no pixel of it through the connection.
  EXPECT_EQ(source.FramesSent(), 0);
  EXPECT_EQ(source.FramesShared(), 1);
  // The same extent again is not told twice.
  source.CopyTo(dest, 0, 0, 8, 4, 1, 1);
  EXPECT_EQ(extents, (std::vector<std::pair<int, int>>{{8, 4}, {9, 5}}));

  // The source's fd is served by the main loop.
  ASSERT_EQ(::write(frames->pipe_[1], "x", 1), 1);
  bool gave_up = false;
  TTimer deadline(&application, TTimerDesign{.Enabled = true, .Interval = 5000});
  deadline.OnTimer = [&](TObject*) { gave_up = true; };
  x11::RunMainLoop([&] { return dispatched > 0 || gave_up; });
  EXPECT_EQ(dispatched, 1);

  // Failed for good: the reason once, as the platform's error, then the plain background.
  frames->error = "the compositor went away";
  try {
    source.CopyTo(dest, 0, 0, 8, 4, 0, 0);
    ADD_FAILURE() << "no error raised";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "The screen can no longer be read: the compositor went away");
  }
  EXPECT_FALSE(source.CopyTo(dest, 0, 0, 8, 4, 0, 0));
  EXPECT_EQ(PictureOf(picture), std::vector<std::uint32_t>(32, kPlain));
}

// The tick that copies is the one clock, and follows the frames: a new frame brings the tick
// forward to its arrival, which sets the tick's phase, while the draws keep the tick's pace on
// average (one an interval, at most one ahead of it): a frame that would be the second early
// draw in a row waits until the pace allows it. A tick with nothing new rests until a frame
// comes.
TEST(FrameScreenSource, ANewFrameBringsTheTickForwardWithinTheTicksPace) {
  TApplication application;
  const orvel_test::GlobalApplication global(application);
  application.Initialize();
  TBitmap picture;
  SizeCapturePicture(picture, 6, 3);
  int dispatched = 0;
  auto owned = std::make_unique<FakeFrames>();
  FakeFrames* frames = owned.get();
  frames->dispatched = &dispatched;
  x11::FrameScreenSource source(std::move(owned));
  std::vector<std::uint32_t> pixels(6 * 3, FramePixel(0, 0));
  frames->view = {pixels.data(), 6, 3, 6};
  frames->info.serial = 1;

  struct Tick {
    double at_ms;
    std::uint64_t serial;
  };
  std::vector<Tick> ticks;
  const auto start = posix::MonotonicNowMs();
  const auto since_ms = [&] { return static_cast<double>(posix::MonotonicNowMs() - start); };
  TTimer tick(&application, TTimerDesign{.Enabled = true, .Interval = 200});
  tick.OnTimer = [&](TObject*) {
    source.CopyTo(picture.Canvas()->Handle(), 0, 0, 6, 3, 0, 0);
    ticks.push_back({since_ms(), frames->info.serial});
  };
  const auto arrival = [&](std::uint64_t serial, unsigned at_ms) {
    auto timer = std::make_unique<TTimer>(&application, TTimerDesign{.Enabled = true, .Interval = at_ms});
    timer->OnTimer = [&, serial, t = timer.get()](TObject*) {
      t->SetEnabled(false);
      pixels.assign(pixels.size(), FramePixel(static_cast<int>(serial), 0));
      frames->info.serial = serial;
      ASSERT_EQ(::write(frames->pipe_[1], "x", 1), 1);
    };
    return timer;
  };
  // Ticks at 200 (frame 1) and 400 (nothing new). Frame 2 at 450: drawn then, the ticks from
  // there; frame 3 at 520: drawn then, one ahead of the pace; frame 4 at 560: waits for the
  // pace, 650; then the tick at 850 has nothing new.
  const auto second = arrival(2, 450), third = arrival(3, 520), fourth = arrival(4, 560);
  bool gave_up = false;
  TTimer deadline(&application, TTimerDesign{.Enabled = true, .Interval = 5000});
  deadline.OnTimer = [&](TObject*) { gave_up = true; };
  x11::RunMainLoop([&] { return ticks.size() >= 6 || gave_up; });

  ASSERT_EQ(ticks.size(), 6u);
  const std::vector<std::uint64_t> serials = {ticks[0].serial, ticks[2].serial, ticks[3].serial,
                                              ticks[4].serial, ticks[5].serial};
  EXPECT_EQ(serials, (std::vector<std::uint64_t>{1, 2, 3, 4, 4}));
  EXPECT_GE(ticks[2].at_ms, 445) << "frame 2 drawn before it came";
  EXPECT_LT(ticks[2].at_ms, 560) << "frame 2 waited for the tick at 600";
  EXPECT_LT(ticks[3].at_ms, 600) << "frame 3, one ahead of the pace, waited";
  EXPECT_GE(ticks[4].at_ms, 645) << "frame 4 drawn ahead of the pace";
  EXPECT_LT(ticks[4].at_ms, 720) << "frame 4 waited past the pace";
  EXPECT_GE(ticks[5].at_ms - ticks[4].at_ms, 195) << "the tick did not keep frame 4's phase";
  EXPECT_LT(ticks[5].at_ms - ticks[4].at_ms, 260) << "the tick did not keep frame 4's phase";
  EXPECT_EQ(PictureOf(picture), std::vector<std::uint32_t>(18, FramePixel(4, 0)));

  // The tick at 850 had nothing new: its timer rests, and no tick comes until frame 5 does.
  const posix::TimerId clock = posix::LoopTimers().LastTaken();
  EXPECT_TRUE(posix::LoopTimers().Resting(clock));
  const auto fifth = arrival(5, 400);
  x11::RunMainLoop([&] { return ticks.size() >= 7 || gave_up; });
  ASSERT_EQ(ticks.size(), 7u) << "the resting tick did not wake for frame 5";
  EXPECT_EQ(ticks[6].serial, 5u);
  EXPECT_GE(ticks[6].at_ms - ticks[5].at_ms, 395) << "a resting tick woke before the frame came";
  EXPECT_LT(ticks[6].at_ms - ticks[5].at_ms, 460) << "frame 5 waited";
}

// A frame in a memfd, 64 bytes into it, as a compositor's buffer: the server reads it there.
TEST(FrameScreenSource, PutsAFrameInSharedMemoryFromThereAndHoldsItsBufferUntilTheServerIsDone) {
  TApplication application;
  const orvel_test::GlobalApplication global(application);
  application.Initialize();
  TBitmap picture;
  SizeCapturePicture(picture, 6, 3);
  HDC dest = picture.Canvas()->Handle();

  constexpr std::size_t kOffset = 64, kSize = kOffset + 7 * 3 * 4;
  const int fd = memfd_create("test-frame", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kSize), 0);
  void* map = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(map) + kOffset);
  const auto paint = [&](std::uint32_t mark) {
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) pixels[y * 7 + x] = FramePixel(x, y) ^ mark;
  };
  const auto want = [&](std::uint32_t mark) {
    std::vector<std::uint32_t> w;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) w.push_back((FramePixel(x, y) ^ mark) & 0xFFFFFF);
    return w;
  };
  paint(0);

  auto owned = std::make_unique<FakeFrames>();
  FakeFrames* frames = owned.get();
  frames->view = {pixels, 6, 3, 7};
  frames->info = {1, {fd, kSize, kOffset, 42}};
  x11::FrameScreenSource source(std::move(owned));
  const auto completed = [&] {
    bool gave_up = false;
    TTimer deadline(&application, TTimerDesign{.Enabled = true, .Interval = 5000});
    deadline.OnTimer = [&](TObject*) { gave_up = true; };
    x11::RunMainLoop([&] { return frames->holds[42] == 0 || gave_up; });
    return frames->holds[42] == 0;
  };

  ASSERT_TRUE(source.CopyTo(dest, 0, 0, 6, 3, 0, 0));
  // Held from the put until its completion is read: nothing was read from the server yet.
  EXPECT_EQ(frames->holds[42], 1);
  EXPECT_TRUE(completed()) << "the buffer was never released";
  EXPECT_EQ(PictureOf(picture), want(0));
  EXPECT_EQ(source.FramesShared(), 1);
  EXPECT_EQ(source.FramesSent(), 0);

  // The same frame again: nothing is put, nothing held.
  EXPECT_TRUE(source.CopyTo(dest, 0, 0, 6, 3, 0, 0));
  EXPECT_EQ(source.FramesShared(), 1);
  EXPECT_EQ(frames->holds[42], 0);

  // The next frame in the same buffer: attached once, put again.
  paint(0x00FFFF);
  frames->info.serial = 2;
  EXPECT_TRUE(source.CopyTo(dest, 0, 0, 6, 3, 0, 0));
  EXPECT_TRUE(completed());
  EXPECT_EQ(PictureOf(picture), want(0x00FFFF));
  EXPECT_EQ(source.FramesShared(), 2);
  EXPECT_EQ(source.FramesSent(), 0);

  // Without shared memory (ORVEL_NO_SHM, as on a server that takes none): through the connection.
  setenv("ORVEL_NO_SHM", "1", 1);
  auto plain_owned = std::make_unique<FakeFrames>();
  plain_owned->view = frames->view;
  plain_owned->info = frames->info;
  x11::FrameScreenSource plain(std::move(plain_owned));
  unsetenv("ORVEL_NO_SHM");
  paint(0xFF0000);
  EXPECT_TRUE(plain.CopyTo(dest, 0, 0, 6, 3, 0, 0));
  EXPECT_EQ(PictureOf(picture), want(0xFF0000));
  EXPECT_EQ(plain.FramesSent(), 1);
  EXPECT_EQ(plain.FramesShared(), 0);
  munmap(map, kSize);
  close(fd);
}

}  // namespace
