// The portal route from the program's side: the real xdg-desktop-portal service on a private
// session bus, with our test backend (orvel_screencast_backend) as the desktop's ScreenCast
// implementation, handing out a real PipeWire node made by GStreamer. The frames reach the
// source through the PipeWire remote the portal service itself opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/capture/portal/portal_source.h"
#include "services.h"

namespace {

using platform::FrameView;
using platform::portal::PortalSource;
using portal_test::Child;
using namespace std::chrono_literals;

constexpr const char* kBackendName = portal_test::PortalDesktop::kBackendName;

std::string Runtime() { return std::getenv("XDG_RUNTIME_DIR"); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitFor(PortalSource& source, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return portal_test::PollUntil([&] { return source.Fds(); }, [&] { source.Dispatch(); }, done, timeout);
}

class PortalRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = Runtime() + "/backend-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  }

  void StartDesktop(const std::vector<std::string>& args) {
    desktop_ = std::make_unique<portal_test::PortalDesktop>(args, log_);
    ASSERT_TRUE(desktop_->ok()) << desktop_->problem();
  }

  std::string log_;
  std::unique_ptr<portal_test::PortalDesktop> desktop_;
};

// The whole handshake against the real portal service: the user's choice granted, the frames
// of the node the desktop named arrive, exactly what the program asked for reached the
// desktop, and ending the source closes the session so the desktop stops sharing.
TEST_F(PortalRoute, GrantedMonitorStreamsItsPixels) {
  Child producer(portal_test::ProducerCommand("orvel-test-portal", "BGRx", "checkers-8", 64, 48));
  const auto node = portal_test::FindNode("orvel-test-portal", 10s);
  ASSERT_TRUE(node);
  StartDesktop({"--node", std::to_string(*node), "--size", "64x48"});
  std::string why_not;
  EXPECT_TRUE(platform::portal::ScreenCastPortal::Offered(&why_not)) << why_not;

  auto source = std::make_unique<PortalSource>();
  ASSERT_TRUE(WaitFor(*source, [&] { return source->Latest().width > 0 || !source->Error().empty(); }, 15s))
      << "no frame within 15 s";
  ASSERT_EQ(source->Error(), "");
  const FrameView f = source->Latest();
  ASSERT_EQ(f.width, 64);
  ASSERT_EQ(f.height, 48);
  int wrong = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      wrong += (f.pixels[y * f.stride_px + x] & 0xFFFFFF) != (((x / 8 + y / 8) % 2 == 0) ? 0xFF0000u : 0x00FF00u);
  EXPECT_EQ(wrong, 0);

  // One monitor, not several; the pointer hidden (the backend offers it); no permission kept.
  const std::string log = ReadFile(log_);
  EXPECT_NE(log.find("SelectSources"), std::string::npos) << log;
  for (const char* option : {"types=1", "multiple=false", "cursor_mode=1", "persist_mode=0"})
    EXPECT_NE(log.find(option), std::string::npos) << option << " missing from:\n" << log;
  EXPECT_EQ(log.find("restore_token"), std::string::npos) << log;

  source.reset();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ReadFile(log_).find("Session.Close") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(ReadFile(log_).find("Session.Close"), std::string::npos) << "the session stayed open:\n"
                                                                     << ReadFile(log_);
}

// The user cancels the desktop's prompt (Response 1): plain words, and no frame ever.
TEST_F(PortalRoute, DeclinedPromptSaysSo) {
  StartDesktop({"--decline"});
  PortalSource source;
  ASSERT_TRUE(WaitFor(source, [&] { return !source.Error().empty(); }, 15s));
  EXPECT_NE(source.Error().find("Screen sharing was declined"), std::string::npos) << source.Error();
  EXPECT_EQ(source.Latest().width, 0);
  EXPECT_NE(ReadFile(log_).find("Start"), std::string::npos) << "the backend was never asked to start";
}

// The desktop ends the session while frames flow (its "Stop sharing"): the source says so.
TEST_F(PortalRoute, DesktopStoppingTheShareSaysSo) {
  Child producer(portal_test::ProducerCommand("orvel-test-stop", "BGRx", "checkers-8", 32, 16));
  const auto node = portal_test::FindNode("orvel-test-stop", 10s);
  ASSERT_TRUE(node);
  StartDesktop({"--node", std::to_string(*node), "--size", "32x16"});
  PortalSource source;
  ASSERT_TRUE(WaitFor(source, [&] { return source.Latest().width > 0 || !source.Error().empty(); }, 15s));
  ASSERT_EQ(source.Error(), "");

  EXPECT_EQ(portal_test::CallMethod(kBackendName, "/org/freedesktop/portal/desktop", "org.orvel.TestControl",
                                    "CloseSessions"),
            "");
  ASSERT_TRUE(WaitFor(source, [&] { return !source.Error().empty(); }, 10s));
  EXPECT_NE(source.Error().find("stopped sharing the screen"), std::string::npos) << source.Error();
}

// Nothing answers for org.freedesktop.portal.Desktop (no portal service installed).
TEST(PortalMissing, NoPortalOnTheBusSaysSo) {
  std::string why_not;
  EXPECT_FALSE(platform::portal::ScreenCastPortal::Offered(&why_not));
  EXPECT_NE(why_not.find("no ScreenCast portal"), std::string::npos) << why_not;

  PortalSource source;
  ASSERT_TRUE(WaitFor(source, [&] { return !source.Error().empty(); }, 10s));
  EXPECT_NE(source.Error().find("no screen-sharing portal"), std::string::npos) << source.Error();
}

// No session bus at all: the error is there at once, without waiting.
TEST(PortalMissing, NoSessionBusSaysSo) {
  const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + Runtime() + "/no-such-bus").c_str(), 1);
  PortalSource source;
  std::string why_not;
  const bool offered = platform::portal::ScreenCastPortal::Offered(&why_not);
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  EXPECT_NE(source.Error().find("session bus"), std::string::npos) << source.Error();
  EXPECT_FALSE(offered);
  EXPECT_NE(why_not.find("no session bus"), std::string::npos) << why_not;
}

}  // namespace
