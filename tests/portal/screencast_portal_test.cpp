// The portal route from the program's side: the real xdg-desktop-portal service on a private
// session bus, with our test backend (orvel_screencast_backend) as the desktop's ScreenCast
// implementation, handing out a real PipeWire node made by our producer. The frames reach the
// source through the PipeWire remote the portal service itself opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/capture/portal/portal_source.h"
#include "services.h"

namespace {

namespace fs = std::filesystem;
using platform::FrameView;
using platform::portal::PortalOptions;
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

// The lines of the backend's log that start with prefix, in order.
std::vector<std::string> LogLines(const std::string& log, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

bool HasFrame(const PortalSource& source) { return source.Latest().width > 0; }

class PortalRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string safe = name;
    for (char& c : safe)
      if (c == '/') c = '_';
    log_ = Runtime() + "/backend-" + safe + ".txt";
    token_path_ = Runtime() + "/state-" + safe + "/orvel/screencast-restore-token";
  }

  void StartDesktop(const std::vector<std::string>& args) {
    desktop_ = std::make_unique<portal_test::PortalDesktop>(args, log_);
    ASSERT_TRUE(desktop_->ok()) << desktop_->problem();
  }

  PortalOptions Options() const {
    PortalOptions options;
    options.parent_window = [] { return std::string("x11:4a0001c"); };
    options.token_path = token_path_;
    return options;
  }

  // One start of the route until its first frame (or its failure), then its end.
  std::string RunUntilFrame() {
    PortalSource source(Options());
    if (!WaitFor(source, [&] { return HasFrame(source) || !source.Error().empty(); }, 15s)) return "no frame in 15 s";
    return source.Error();
  }

  std::string log_;
  std::string token_path_;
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

  auto source = std::make_unique<PortalSource>(Options());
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

  // One monitor, not several; the pointer hidden (the backend offers it); the choice kept
  // until revoked, and nothing to restore yet; the dialog's parent is the window we named.
  const std::string log = ReadFile(log_);
  EXPECT_NE(log.find("SelectSources"), std::string::npos) << log;
  for (const char* option : {"types=1", "multiple=false", "cursor_mode=1", "persist_mode=2"})
    EXPECT_NE(log.find(option), std::string::npos) << option << " missing from:\n" << log;
  EXPECT_EQ(log.find("restore_data"), std::string::npos) << log;
  EXPECT_THAT(LogLines(log, "Start "), ::testing::ElementsAre(::testing::StartsWith("Start parent_window=x11:4a0001c dialog")));

  source.reset();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ReadFile(log_).find("Session.Close") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(ReadFile(log_).find("Session.Close"), std::string::npos) << "the session stayed open:\n"
                                                                     << ReadFile(log_);
}

// The choice is remembered: the first start asks and leaves the desktop's token in a private
// file, the second sends it and the desktop restores the choice without a dialog, and the
// file is written anew with the token that start handed back.
TEST_F(PortalRoute, SecondStartRestoresTheChoiceWithoutADialog) {
  Child producer(portal_test::ProducerCommand("orvel-test-remember", "BGRx", "checkers-8", 32, 16));
  const auto node = portal_test::FindNode("orvel-test-remember", 10s);
  ASSERT_TRUE(node);
  StartDesktop({"--node", std::to_string(*node), "--size", "32x16"});

  ASSERT_EQ(RunUntilFrame(), "");
  struct stat file {}, folder {};
  ASSERT_EQ(stat(token_path_.c_str(), &file), 0) << "no token kept at " << token_path_;
  ASSERT_EQ(stat(fs::path(token_path_).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  const std::string first_token = ReadFile(token_path_);
  EXPECT_FALSE(first_token.empty());

  ASSERT_EQ(RunUntilFrame(), "");
  const std::string log = ReadFile(log_);
  EXPECT_THAT(LogLines(log, "SelectSources "),
              ::testing::ElementsAre(::testing::Not(::testing::HasSubstr("restore_data")),
                                     ::testing::HasSubstr("restore_data=ours")))
      << log;
  EXPECT_THAT(LogLines(log, "Start "), ::testing::ElementsAre(::testing::HasSubstr(" dialog"),
                                                              ::testing::HasSubstr(" restored")))
      << log;
  struct stat again {};
  ASSERT_EQ(stat(token_path_.c_str(), &again), 0) << "the token was not kept after the restore";
  EXPECT_NE(again.st_ino, file.st_ino) << "the file was not written anew";
  EXPECT_EQ(again.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(token_path_).parent_path())) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left beside the token";
}

// A choice that cannot be kept (the program's state folder is a file) leaves the stream
// running and is told once, naming the path and what is wrong, after the stream is open.
TEST_F(PortalRoute, AChoiceThatCannotBeKeptIsToldOnceAndTheStreamRuns) {
  Child producer(portal_test::ProducerCommand("orvel-test-unkept", "BGRx", "checkers-8", 32, 16));
  const auto node = portal_test::FindNode("orvel-test-unkept", 10s);
  ASSERT_TRUE(node);
  StartDesktop({"--node", std::to_string(*node), "--size", "32x16"});
  const fs::path folder = fs::path(token_path_).parent_path();
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder\n";

  PortalSource source(Options());
  std::vector<std::string> notices;
  portal_test::PollUntil([&] { return source.Fds(); },
                         [&] {
                           source.Dispatch();
                           if (std::string notice = source.TakeNotice(); !notice.empty()) notices.push_back(notice);
                         },
                         [&] { return HasFrame(source) || !source.Error().empty(); }, 15s);
  ASSERT_EQ(source.Error(), "");
  EXPECT_TRUE(HasFrame(source));
  EXPECT_THAT(notices, ::testing::ElementsAre(::testing::HasSubstr(folder.string() + " is a file, not a folder")));
  EXPECT_EQ(source.TakeNotice(), "");
  EXPECT_TRUE(fs::is_regular_file(folder)) << "the file in the way was touched";
}

// A token the desktop will not take brings the dialog back, never an error, and the file
// then holds the new token: one the portal no longer knows (it ignores it), one it rejects
// outright (not a token of its form: SelectSources fails), and one whose restore the desktop
// fails (Response 2), each retried once without the token.
struct RefusedToken {
  const char* name;
  const char* stored;             // written to the file before the start; "" to get a real one first
  bool backend_refuses_restore;
};

void PrintTo(const RefusedToken& row, std::ostream* os) { *os << row.name; }

class PortalRefusedToken : public PortalRoute, public ::testing::WithParamInterface<RefusedToken> {};

TEST_P(PortalRefusedToken, BringsTheDialogBack) {
  const RefusedToken& row = GetParam();
  const std::string node_name = std::string("orvel-test-refused-") + row.name;
  Child producer(portal_test::ProducerCommand(node_name, "BGRx", "checkers-8", 32, 16));
  const auto node = portal_test::FindNode(node_name, 10s);
  ASSERT_TRUE(node);
  std::vector<std::string> args = {"--node", std::to_string(*node), "--size", "32x16"};
  if (row.backend_refuses_restore) args.push_back("--refuse-restore");
  StartDesktop(args);
  if (*row.stored) {
    fs::create_directories(fs::path(token_path_).parent_path());
    std::ofstream(token_path_) << row.stored << "\n";
  } else {
    ASSERT_EQ(RunUntilFrame(), "");
  }
  const std::string before = ReadFile(token_path_);
  ASSERT_FALSE(before.empty());

  EXPECT_EQ(RunUntilFrame(), "");
  const std::string log = ReadFile(log_);
  const auto starts = LogLines(log, "Start ");
  ASSERT_FALSE(starts.empty()) << log;
  EXPECT_THAT(starts.back(), ::testing::HasSubstr(" dialog")) << log;
  const std::string after = ReadFile(token_path_);
  EXPECT_FALSE(after.empty()) << "no token kept after the dialog";
  EXPECT_NE(after, before) << "the refused token is still kept";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PortalRefusedToken,
    ::testing::Values(RefusedToken{"unknown", "0b5a1d2e-3c4f-4a6b-8c7d-9e0f1a2b3c4d", false},
                      RefusedToken{"malformed", "not-a-token-of-the-portal", false},
                      RefusedToken{"restore_failed", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The user cancels the desktop's prompt (Response 1): plain words, and no frame ever.
TEST_F(PortalRoute, DeclinedPromptSaysSo) {
  StartDesktop({"--decline"});
  PortalSource source(Options());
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

// A session bus that names nothing, or one that takes the connection and never answers (a
// stuck bus daemon): asked before the first window, the answer comes within a few seconds,
// in words that say what the bus did; a source made meanwhile ends without waiting for it.
struct SilentBus {
  const char* name;
  bool listening;        // something takes the connection at the bus's address
  const char* why_not;   // in what Offered says
  const char* error;     // in the source's Error() at once; "" for none yet
};

void PrintTo(const SilentBus& row, std::ostream* os) { *os << row.name; }

class PortalBusMissing : public ::testing::TestWithParam<SilentBus> {};

TEST_P(PortalBusMissing, SaysSoWithinSeconds) {
  const SilentBus& row = GetParam();
  const std::string path = Runtime() + "/bus-" + row.name;
  unlink(path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  if (row.listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);  // the kernel takes the connection; nobody ever speaks
  }
  const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  std::string why_not;
  bool offered = true;
  {
    PortalSource source;
    offered = platform::portal::ScreenCastPortal::Offered(&why_not);
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    EXPECT_THAT(source.Error(), ::testing::HasSubstr(row.error));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  close(listener);
  unlink(path.c_str());
  EXPECT_FALSE(offered);
  EXPECT_THAT(why_not, ::testing::HasSubstr(row.why_not));
  EXPECT_LT(took, 5s) << "the answer, and the source's end, took "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PortalBusMissing,
    ::testing::Values(SilentBus{"NamesNothing", false, "no session bus", "session bus"},
                      SilentBus{"NeverAnswers", true, "the session bus did not answer within 3 s", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
