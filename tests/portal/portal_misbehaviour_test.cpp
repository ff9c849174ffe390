// The portal route against a portal that misbehaves (orvel_fake_portal playing the whole
// portal service): each fault of the desktop is a clear error, never a crash, a hang or a
// mirror of something else, and the session is closed as soon as the stream it fed is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/capture/portal/portal_source.h"
#include "services.h"

namespace {

namespace fs = std::filesystem;
using platform::portal::PortalOptions;
using platform::portal::PortalSource;
using portal_test::Child;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kMalformed = "answered in a form this program does not know";
constexpr const char* kNoAnswer = "did not answer within 1 s";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitFor(PortalSource& source, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return portal_test::PollUntil([&] { return source.Fds(); }, [&] { source.Dispatch(); }, done, timeout);
}

// What happens once frames flow.
enum class Then { kNothing, kDesktopStops, kProducerGone, kProducerResizes };

struct Misbehaviour {
  const char* name;
  std::vector<std::string> args;  // to the stand-in portal
  Then then;
  const char* error;  // what the source says in the end; "" for a working mirror
  bool short_deadline = false;  // each step's deadline 1 s, not 10 s
};

void PrintTo(const Misbehaviour& row, std::ostream* os) { *os << row.name; }

class PortalMisbehaves : public ::testing::TestWithParam<Misbehaviour> {
 protected:
  void SetUp() override {
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    log_ = runtime + "/fake-portal-" + GetParam().name + ".txt";
    token_path_ = runtime + "/state-fake-" + GetParam().name + "/orvel/screencast-restore-token";
  }

  PortalOptions Options() const {
    PortalOptions options;
    options.parent_window = [] { return std::string("x11:2c00007"); };
    options.token_path = token_path_;
    options.step_deadline = GetParam().short_deadline ? 1000ms : 10000ms;
    return options;
  }

  std::string log_, token_path_;
};

TEST_P(PortalMisbehaves, IsAClearErrorOrHandled) {
  const Misbehaviour& row = GetParam();
  const std::string node_name = std::string("orvel-test-fake-") + row.name;
  auto producer = std::make_unique<Child>(portal_test::ProducerCommand(node_name, "BGRx", "checkers-8", 48, 32));
  const auto node = portal_test::FindNode(node_name, 10s);
  ASSERT_TRUE(node);
  std::vector<std::string> args = {"--node", std::to_string(*node)};
  args.insert(args.end(), row.args.begin(), row.args.end());
  portal_test::FakePortal portal(args, log_);
  ASSERT_TRUE(portal.ok()) << "the stand-in portal did not start";

  PortalSource source(Options());
  const bool expect_frames = row.then != Then::kNothing || !*row.error;
  ASSERT_TRUE(WaitFor(source, [&] { return source.Latest().width > 0 || !source.Error().empty(); }, 10s))
      << "neither a frame nor an error within 10 s; the portal was asked:\n" << ReadFile(log_);
  if (expect_frames) {
    ASSERT_EQ(source.Error(), "") << ReadFile(log_);
    ASSERT_EQ(source.Latest().width, 48);
  }

  switch (row.then) {
    case Then::kNothing: break;
    case Then::kDesktopStops:
      ASSERT_EQ(portal_test::CallMethod("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                        "org.orvel.TestControl", "CloseSessions"),
                "");
      break;
    case Then::kProducerGone: producer.reset(); break;
    case Then::kProducerResizes: {
      ASSERT_EQ(kill(producer->pid(), SIGUSR1), 0);
      EXPECT_TRUE(WaitFor(source, [&] { return source.Latest().width == 80 || !source.Error().empty(); }, 10s))
          << "the new size never arrived";
      EXPECT_EQ(source.Latest().height, 24);
      break;
    }
  }
  if (*row.error) {
    EXPECT_TRUE(WaitFor(source, [&] { return !source.Error().empty(); }, 10s)) << "no error within 10 s";
    EXPECT_THAT(source.Error(), HasSubstr(row.error));
    if (!expect_frames) {
      EXPECT_EQ(source.Latest().width, 0) << "a frame from a failed handshake";
    }
  } else {
    EXPECT_EQ(source.Error(), "");
  }
  if (row.then == Then::kProducerGone) {
    // Closed while the source still exists, not at its end: the desktop stops sharing at once.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ReadFile(log_).find("Session.Close") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      WaitFor(source, [] { return false; }, 50ms);
    EXPECT_THAT(ReadFile(log_), HasSubstr("Session.Close")) << "the session stayed open after its stream ended";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PortalMisbehaves,
    ::testing::Values(
        // Every field is read only with its documented type.
        Misbehaviour{"PropertiesOfTheWrongType", {"--misbehave", "properties-type"}, Then::kNothing, kMalformed},
        Misbehaviour{"ResponseCodeOfTheWrongType", {"--misbehave", "response-code-type"}, Then::kNothing, kMalformed},
        Misbehaviour{"SessionHandleANumber", {"--misbehave", "session-handle-type"}, Then::kNothing, kMalformed},
        Misbehaviour{"StreamsOfTheWrongType", {"--misbehave", "streams-type"}, Then::kNothing, kMalformed},
        Misbehaviour{"RestoreTokenANumber", {"--misbehave", "token-type"}, Then::kNothing, kMalformed},
        Misbehaviour{"NoStreams", {"--misbehave", "no-streams"}, Then::kNothing, "offered no monitor"},
        // Only the portal's owner speaks for the desktop.
        Misbehaviour{"ForeignDeclineAndClosedIgnored", {"--misbehave", "foreign-sender"}, Then::kNothing, ""},
        // Each step has a deadline, but the user may take their time.
        Misbehaviour{"RequestNeverAnswered", {"--misbehave", "silent-reply"}, Then::kNothing, kNoAnswer, true},
        Misbehaviour{"ResponseNeverSent", {"--misbehave", "silent-response"}, Then::kNothing, kNoAnswer, true},
        Misbehaviour{"UserTakesLongerThanAStep", {"--start-delay-ms", "2500"}, Then::kNothing, "", true},
        // While frames flow.
        Misbehaviour{"DesktopStopsSharing", {}, Then::kDesktopStops, "stopped sharing the screen"},
        Misbehaviour{"NodeGoesAway", {}, Then::kProducerGone, "screen stream"},
        Misbehaviour{"SizeChangesMidStream", {}, Then::kProducerResizes, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A portal older than version 4 knows nothing of remembering: no persist fields are sent,
// even with a token kept from elsewhere.
TEST(PortalVersions, BeforeVersion4NoPersistFields) {
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string log = runtime + "/fake-portal-version3.txt";
  const std::string token_path = runtime + "/state-version3/orvel/screencast-restore-token";
  fs::create_directories(fs::path(token_path).parent_path());
  std::ofstream(token_path) << "orvel-fake-token-1\n";
  Child producer(portal_test::ProducerCommand("orvel-test-version3", "BGRx", "checkers-8", 16, 16));
  const auto node = portal_test::FindNode("orvel-test-version3", 10s);
  ASSERT_TRUE(node);
  portal_test::FakePortal portal({"--node", std::to_string(*node), "--version", "3"}, log);
  ASSERT_TRUE(portal.ok());
  PortalOptions options;
  options.token_path = token_path;
  PortalSource source(options);
  ASSERT_TRUE(WaitFor(source, [&] { return source.Latest().width > 0 || !source.Error().empty(); }, 10s));
  EXPECT_EQ(source.Error(), "");
  const std::string asked = ReadFile(log);
  EXPECT_THAT(asked, HasSubstr("SelectSources "));
  EXPECT_THAT(asked, ::testing::Not(HasSubstr("persist_mode")));
  EXPECT_THAT(asked, ::testing::Not(HasSubstr("restore_token")));
  EXPECT_EQ(ReadFile(token_path), "orvel-fake-token-1\n") << "a version 3 portal's start touched the token";
}

// Each start's new token replaces the file, and the next start sends exactly that one.
TEST(PortalVersions, EachNewTokenReplacesTheFile) {
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string log = runtime + "/fake-portal-tokens.txt";
  const std::string token_path = runtime + "/state-tokens/orvel/screencast-restore-token";
  Child producer(portal_test::ProducerCommand("orvel-test-tokens", "BGRx", "checkers-8", 16, 16));
  const auto node = portal_test::FindNode("orvel-test-tokens", 10s);
  ASSERT_TRUE(node);
  portal_test::FakePortal portal({"--node", std::to_string(*node)}, log);
  ASSERT_TRUE(portal.ok());
  for (int start = 1; start <= 3; ++start) {
    PortalOptions options;
    options.token_path = token_path;
    PortalSource source(options);
    ASSERT_TRUE(WaitFor(source, [&] { return source.Latest().width > 0 || !source.Error().empty(); }, 10s));
    ASSERT_EQ(source.Error(), "");
    EXPECT_EQ(ReadFile(token_path), "orvel-fake-token-" + std::to_string(start) + "\n") << "start " << start;
  }
  std::istringstream lines(ReadFile(log));
  std::vector<std::string> selects, starts;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("SelectSources ", 0) == 0) selects.push_back(line);
    if (line.rfind("Start ", 0) == 0) starts.push_back(line);
  }
  ASSERT_EQ(selects.size(), 3u);
  EXPECT_THAT(selects[0], ::testing::Not(HasSubstr("restore_token")));
  EXPECT_THAT(selects[1], HasSubstr("restore_token=orvel-fake-token-1"));
  EXPECT_THAT(selects[2], HasSubstr("restore_token=orvel-fake-token-2"));
  EXPECT_THAT(starts, ::testing::ElementsAre(HasSubstr(" dialog"), HasSubstr(" restored"), HasSubstr(" restored")));
}

// Whether the desktop may be showing its dialog, which the window keeps out of the way of:
// at once without a token; with one, only once the restore is slow in coming, since a
// restored start shows no dialog and the window would jump for nothing.
struct Prompt {
  const char* name;
  bool token;                     // a remembered choice the portal knows is sent
  std::vector<std::string> args;  // to the stand-in portal
  std::chrono::milliseconds grace;
  bool awaits;                    // AwaitingUser() is true before the first frame
};

void PrintTo(const Prompt& row, std::ostream* os) { *os << row.name; }

class PortalPrompt : public ::testing::TestWithParam<Prompt> {};

TEST_P(PortalPrompt, AwaitingUserOnlyWhileADialogMayBeUp) {
  const Prompt& row = GetParam();
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string log = runtime + "/fake-portal-prompt-" + row.name + ".txt";
  const std::string token_path = runtime + "/state-prompt-" + row.name + "/orvel/screencast-restore-token";
  const std::string node_name = std::string("orvel-test-prompt-") + row.name;
  Child producer(portal_test::ProducerCommand(node_name, "BGRx", "checkers-8", 16, 16));
  const auto node = portal_test::FindNode(node_name, 10s);
  ASSERT_TRUE(node);
  std::vector<std::string> args = {"--node", std::to_string(*node)};
  args.insert(args.end(), row.args.begin(), row.args.end());
  if (row.token) {
    fs::create_directories(fs::path(token_path).parent_path());
    std::ofstream(token_path) << "orvel-fake-token-known\n";
    args.insert(args.end(), {"--known-token", "orvel-fake-token-known"});
  }
  portal_test::FakePortal portal(args, log);
  ASSERT_TRUE(portal.ok());

  PortalOptions options;
  options.token_path = token_path;
  options.restore_grace = row.grace;
  const auto made = std::chrono::steady_clock::now();
  PortalSource source(options);
  std::optional<std::chrono::steady_clock::duration> first_awaiting;
  bool awaiting_with_frame = false;
  ASSERT_TRUE(WaitFor(source, [&] {
    if (source.AwaitingUser() && !first_awaiting) first_awaiting = std::chrono::steady_clock::now() - made;
    awaiting_with_frame = awaiting_with_frame || (source.AwaitingUser() && source.Latest().width > 0);
    return source.Latest().width > 0 || !source.Error().empty();
  }, 10s));
  ASSERT_EQ(source.Error(), "");
  EXPECT_EQ(first_awaiting.has_value(), row.awaits);
  // With a token the grace runs from the Start, which comes after the source was made.
  if (row.token && first_awaiting) {
    EXPECT_GE(*first_awaiting, row.grace);
  }
  EXPECT_FALSE(awaiting_with_frame) << "still awaiting the user once the frames came";
  EXPECT_THAT(ReadFile(log), HasSubstr(row.token ? " restored " : " dialog ")) << ReadFile(log);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PortalPrompt,
    ::testing::Values(
        // No token: the dialog comes, however long a grace a restore would have.
        Prompt{"NoTokenAwaitsAtOnce", false, {"--start-delay-ms", "500"}, 60s, true},
        // A restore answered within the grace (the desktops here answer in 20-40 ms).
        Prompt{"RestoredWithinTheGrace", true, {"--restore-delay-ms", "100"}, 1000ms, false},
        // A restore slow in coming: the desktop may be asking after all.
        Prompt{"RestoreSlowerThanTheGrace", true, {"--restore-delay-ms", "1500"}, 300ms, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
