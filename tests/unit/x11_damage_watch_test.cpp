// The screen's damage watch on a private Xvfb: drawing inside an area reads as a change of it,
// drawing elsewhere does not, and every doubt reads as a change.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "SkipRule.h"
#include "platform/x11/route_damage_watch.h"

namespace {

using platform::x11::DamageWatch;
using platform::x11::Overlaps;
using platform::x11::ScreenRect;

TEST(Overlaps, SharesAPixelOnlyWhenTheAreasCross) {
  const ScreenRect capture{0, 0, 600, 200};
  const struct {
    ScreenRect other;
    bool overlaps;
  } cases[] = {
      {{599, 199, 1, 1}, true},    {{600, 0, 10, 10}, false},    {{0, 200, 10, 10}, false},
      {{-5, -5, 6, 6}, true},      {{-5, -5, 5, 5}, false},      {{100, 50, 0, 10}, false},
      {{10, 10, 5, -3}, false},    {{-1000, -1000, 5000, 5000}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Overlaps(capture, c.other), c.overlaps)
        << c.other.x << "," << c.other.y << " " << c.other.width << "x" << c.other.height;
    EXPECT_EQ(Overlaps(c.other, capture), c.overlaps);
  }
}

TEST(DamageWatchWithoutServer, EveryAreaReadsAsChanged) {
  DamageWatch watch;
  EXPECT_FALSE(watch.watching());
  EXPECT_TRUE(watch.ChangedSince({0, 0, 10, 10}, watch.Now()));
  watch.Stop();
  watch.Stop();
}

// Xvfb on a display number it picks itself, for this test program alone.
class DamageWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    xvfb_ = fork();
    ASSERT_GE(xvfb_, 0);
    if (xvfb_ == 0) {
      dup2(fds[1], 3);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1), dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
             "800x600x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      if (orvel_test::SkipAllowed()) GTEST_SKIP() << "Xvfb did not start (ORVEL_ALLOW_SKIP is set)";
      FAIL() << "Xvfb did not start (is it installed? ORVEL_ALLOW_SKIP=1 skips instead, outside CI)";
    }
    dpy_ = XOpenDisplay((":" + number).c_str());
    ASSERT_NE(dpy_, nullptr);
    root_ = DefaultRootWindow(dpy_);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
    ASSERT_TRUE(watch_.Start(dpy_, root_));
    Settle();
  }

  void TearDown() override {
    watch_.Stop();
    if (dpy_) {
      XFreeGC(dpy_, gc_);
      XCloseDisplay(dpy_);
    }
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  // Everything drawn so far has been reported and taken.
  void Settle() {
    XSync(dpy_, False);
    watch_.Drain();
  }

  void Fill(int x, int y, int width, int height) {
    XFillRectangle(dpy_, root_, gc_, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
  }

  pid_t xvfb_ = -1;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  GC gc_ = nullptr;
  DamageWatch watch_;
};

const ScreenRect kCapture{0, 0, 600, 200};

TEST_F(DamageWatchTest, DrawingInsideTheAreaIsAChangeAndElsewhereIsNot) {
  const auto before = watch_.Now();
  EXPECT_FALSE(watch_.ChangedSince(kCapture, before));
  Fill(0, 400, 300, 100);  // below the area, where the mirror's window would be
  Settle();
  EXPECT_FALSE(watch_.ChangedSince(kCapture, before));
  Fill(599, 199, 5, 5);  // one pixel of it inside
  Settle();
  EXPECT_TRUE(watch_.ChangedSince(kCapture, before));
  EXPECT_FALSE(watch_.ChangedSince(kCapture, watch_.Now()));
}

TEST_F(DamageWatchTest, AWindowMappedOverTheAreaAndItsGoingAreChanges) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0x123456;
  const Window w = XCreateWindow(dpy_, root_, 100, 50, 50, 50, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  auto stamp = watch_.Now();
  XMapWindow(dpy_, w);
  Settle();
  EXPECT_TRUE(watch_.ChangedSince(kCapture, stamp));
  stamp = watch_.Now();
  XUnmapWindow(dpy_, w);
  Settle();
  EXPECT_TRUE(watch_.ChangedSince(kCapture, stamp));
  stamp = watch_.Now();
  XMoveWindow(dpy_, w, 100, 300);  // mapped again, wholly outside the area
  XMapWindow(dpy_, w);
  Settle();
  EXPECT_FALSE(watch_.ChangedSince(kCapture, stamp));
  XDestroyWindow(dpy_, w);
}

TEST_F(DamageWatchTest, MoreRectanglesThanItKeepsReadAsAChange) {
  const auto before = watch_.Now();
  for (std::size_t k = 0; k < DamageWatch::kKept; ++k) {
    Fill(static_cast<int>(k % 50) * 2, 400, 1, 1);
    Settle();  // one region taken each time, of one rectangle
  }
  EXPECT_FALSE(watch_.ChangedSince(kCapture, before)) << "all of them outside, all kept";
  Fill(700, 500, 1, 1);
  Settle();
  EXPECT_TRUE(watch_.ChangedSince(kCapture, before)) << "the oldest was forgotten";
  EXPECT_FALSE(watch_.ChangedSince(kCapture, watch_.Now()));
}

// While the program does not read (stopped, or busy), the server must not queue an event per
// drawing for it: one says there is damage, and the region holds the rest.
TEST_F(DamageWatchTest, DrawingWhileNobodyReadsQueuesOneEvent) {
  const auto before = watch_.Now();
  for (int k = 0; k < 2000; ++k) {
    Fill(100 * (k % 8), 300 + 20 * (k % 8), 3, 3);  // eight places over and over
    XFlush(dpy_);  // a request each, as separate drawings are
  }
  Fill(590, 150, 4, 4);
  XSync(dpy_, False);  // every event the drawing caused is in Xlib's queue now
  EXPECT_EQ(XEventsQueued(dpy_, QueuedAlready), 1);
  watch_.Drain();
  EXPECT_EQ(XEventsQueued(dpy_, QueuedAlready), 0);
  EXPECT_TRUE(watch_.ChangedSince(kCapture, before));
  // The region was taken, so the next drawing is reported again, and only it.
  const auto after = watch_.Now();
  Fill(700, 500, 5, 5);
  Settle();
  EXPECT_FALSE(watch_.ChangedSince(kCapture, after));
  Fill(10, 10, 5, 5);
  Settle();
  EXPECT_TRUE(watch_.ChangedSince(kCapture, after));
}

// Thousands of separate drawings in one span make the server's region ragged, and emptying
// it every tick would keep it so (each drawing costs the server in proportion): the watch
// then reads everything as changed for a while and leaves the region alone, and afterwards
// tells areas apart again.
TEST_F(DamageWatchTest, AFloodOfSeparateDrawingsReadsAsChangeEverywhereForAWhile) {
  for (int k = 0; k < 2 * DamageWatch::kFloodRectangles; ++k) {
    Fill((k * 7) % 780, 300 + (k * 13) % 280, 2, 1);  // apart: one rectangle each
    XFlush(dpy_);
  }
  Settle();
  for (int drain = 1; drain < DamageWatch::kFloodDrains; ++drain) {
    const auto stamp = watch_.Now();
    Settle();
    EXPECT_TRUE(watch_.ChangedSince(kCapture, stamp)) << "drain " << drain << " of the flood's span";
  }
  Settle();  // the last of the span takes the region again: nothing since
  const auto after = watch_.Now();
  Settle();
  EXPECT_FALSE(watch_.ChangedSince(kCapture, after));
  Fill(10, 10, 5, 5);
  Settle();
  EXPECT_TRUE(watch_.ChangedSince(kCapture, after));
}

// A screen that changed whole (a video under the capture) is taken as changing whole for a
// while, without asking the server where: a small change then reads as all of the area; once
// that span is over, the watch asks again and tells a small change apart.
TEST_F(DamageWatchTest, AfterAChangeOfTheWholeAreaChangesReadAsWholeForAWhile) {
  watch_.SetDrawingConnection(dpy_);
  Fill(0, 0, 600, 200);
  XSync(dpy_, False);
  watch_.Drain(kCapture);
  auto stamp = watch_.Now();
  Fill(10, 10, 5, 5);
  XSync(dpy_, False);
  watch_.Drain(kCapture);
  auto damage = watch_.DamageSince(kCapture, stamp);
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->width, 600);
  EXPECT_EQ(damage->height, 200);
  stamp = watch_.Now();
  XSync(dpy_, False);
  watch_.Drain(kCapture);
  EXPECT_FALSE(watch_.ChangedSince(kCapture, stamp)) << "nothing drawn: still nothing changed";
  for (int drain = 0; drain < DamageWatch::kWholeDrains; ++drain) watch_.Drain(kCapture);
  stamp = watch_.Now();
  Fill(10, 10, 5, 5);
  XSync(dpy_, False);
  watch_.Drain(kCapture);
  damage = watch_.DamageSince(kCapture, stamp);
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->width, 5);
  EXPECT_EQ(damage->height, 5);
}

// At the bounding box level with a drawing connection, a drain knows where from the events
// alone: it sends only the subtract, no request with a reply; the program's own drawing,
// forgotten, does not stretch the next box over its window; and while nobody reads, the server
// queues an event per growth of the box, not per drawing.
TEST_F(DamageWatchTest, BoundingBoxesSayWhereWithoutARoundTrip) {
  ASSERT_TRUE(watch_.Start(dpy_, root_, DamageWatch::Connection::kShared,
                           DamageWatch::Report::kBoundingBox));
  watch_.SetDrawingConnection(dpy_);
  Settle();
  auto stamp = watch_.Now();
  Fill(100, 40, 60, 20);
  XSync(dpy_, False);
  const unsigned long requests = NextRequest(dpy_);
  watch_.Drain(kCapture);
  EXPECT_EQ(NextRequest(dpy_) - requests, 1u) << "the subtract alone";
  auto damage = watch_.DamageSince(kCapture, stamp);
  ASSERT_TRUE(damage);
  EXPECT_EQ(*damage, (ScreenRect{100, 40, 60, 20}));

  stamp = watch_.Now();
  Fill(0, 400, 300, 100);  // the program's window, below the area
  watch_.ForgetOwnDrawing({0, 400, 300, 100});
  Fill(300, 100, 10, 10);
  XSync(dpy_, False);
  watch_.Drain(kCapture);
  damage = watch_.DamageSince(kCapture, stamp);
  ASSERT_TRUE(damage);
  EXPECT_EQ(*damage, (ScreenRect{300, 100, 10, 10}));

  stamp = watch_.Now();
  for (int k = 0; k < 2000; ++k) {
    Fill(100 * (k % 8), 300 + 20 * (k % 8), 3, 3);  // eight places over and over
    XFlush(dpy_);
  }
  XSync(dpy_, False);
  EXPECT_LE(XEventsQueued(dpy_, QueuedAlready), 8);
  watch_.Drain(kCapture);
  EXPECT_FALSE(watch_.ChangedSince(kCapture, stamp)) << "all of it below the area";
}

// What a stretch may limit itself to: the damage inside the area, as one rectangle.
TEST_F(DamageWatchTest, TheDamageSinceAStampIsWhatWasDrawnInsideTheArea) {
  const auto before = watch_.Now();
  EXPECT_FALSE(watch_.DamageSince(kCapture, before));
  Fill(100, 40, 60, 20);
  XSync(dpy_, False);      // one request each: the server reports a request's extents
  Fill(0, 400, 300, 100);  // outside: not part of it
  Settle();
  auto damage = watch_.DamageSince(kCapture, before);
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->x, 100);
  EXPECT_EQ(damage->y, 40);
  EXPECT_EQ(damage->width, 60);
  EXPECT_EQ(damage->height, 20);
  Fill(590, 190, 30, 30);  // across the area's corner: cut at its edges, joined to the first
  Settle();
  damage = watch_.DamageSince(kCapture, before);
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->x, 100);
  EXPECT_EQ(damage->y, 40);
  EXPECT_EQ(damage->width, 500);
  EXPECT_EQ(damage->height, 160);
  watch_.Doubt();
  damage = watch_.DamageSince(kCapture, before);
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->width, 600) << "in doubt, the whole area";
  EXPECT_EQ(damage->height, 200);
}

TEST_F(DamageWatchTest, DoubtIsAChangeForEveryEarlierStamp) {
  const auto before = watch_.Now();
  watch_.Doubt();
  EXPECT_TRUE(watch_.ChangedSince(kCapture, before));
  EXPECT_TRUE(watch_.ChangedSince({700, 500, 1, 1}, before));
  EXPECT_FALSE(watch_.ChangedSince(kCapture, watch_.Now()));
}

TEST_F(DamageWatchTest, OtherEventsStayQueuedForTheLoop) {
  XSelectInput(dpy_, root_, PropertyChangeMask);
  const Atom name = XInternAtom(dpy_, "ORVEL_TEST", False);
  XChangeProperty(dpy_, root_, name, name, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("x"), 1);
  Fill(0, 0, 10, 10);
  const auto before = watch_.Now();
  XSync(dpy_, False);
  watch_.Drain();
  EXPECT_TRUE(watch_.ChangedSince(kCapture, before));
  XEvent event;
  EXPECT_TRUE(XCheckTypedEvent(dpy_, PropertyNotify, &event));
}

// On a connection of its own the watch reads its events itself. Events read while the timer
// rests (to wake it) are held for the next drain and count after the stamp of the copy under
// way, each box apart: the program's own window drawn below the area does not widen the box
// of a spot in it.
TEST_F(DamageWatchTest, OnItsOwnConnectionEventsReadAheadCountAtTheNextDrainEachApart) {
  Display* own = XOpenDisplay(DisplayString(dpy_));
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(watch_.Start(own, DefaultRootWindow(own), DamageWatch::Connection::kOwn,
                           DamageWatch::Report::kBoundingBox));
  watch_.SetDrawingConnection(dpy_);
  XSync(own, False);
  watch_.Drain(kCapture);
  const auto readable = [&] {
    pollfd socket{ConnectionNumber(own), POLLIN, 0};
    return poll(&socket, 1, 2000) > 0;
  };

  Fill(100, 40, 60, 20);
  XSync(dpy_, False);
  ASSERT_TRUE(readable());
  watch_.ReadSocket();
  EXPECT_TRUE(watch_.Holding());
  pollfd quiet{ConnectionNumber(own), POLLIN, 0};
  EXPECT_EQ(poll(&quiet, 1, 0), 0) << "the socket still holds what was read";
  XDamageSubtract(dpy_, watch_.damage(), None, None);  // emptied ahead of a stretch, as a tick does
  Fill(0, 400, 300, 100);  // the stretch into the program's window
  XSync(dpy_, False);
  ASSERT_TRUE(readable());
  watch_.ReadSocket();

  const auto stamp = watch_.Now();  // the copy under way began before the drain took them
  watch_.Drain(kCapture);
  EXPECT_FALSE(watch_.Holding());
  const auto damage = watch_.DamageSince(kCapture, stamp);
  ASSERT_TRUE(damage);
  EXPECT_EQ(*damage, (ScreenRect{100, 40, 60, 20}));

  // Read by the drain itself: before the stamp taken after it.
  Fill(300, 100, 10, 10);
  XSync(dpy_, False);
  ASSERT_TRUE(readable());
  watch_.Drain(kCapture);
  const auto after = watch_.Now();
  EXPECT_FALSE(watch_.ChangedSince(kCapture, after));
  XSync(dpy_, False);  // the drains' subtracts, before the damage goes
  watch_.Stop();
  XCloseDisplay(own);
}

TEST_F(DamageWatchTest, AfterStopEveryAreaReadsAsChanged) {
  const auto before = watch_.Now();
  watch_.Stop();
  EXPECT_TRUE(watch_.ChangedSince(kCapture, before));
}

}  // namespace
