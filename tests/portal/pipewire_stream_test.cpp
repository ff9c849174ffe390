// The PipeWire consumer against a real PipeWire daemon (with WirePlumber linking the nodes)
// and our own producer (orvel_pw_producer), whose pixels are known exactly: checkers-8 is
// 8 x 8 squares of pure red and pure green starting with red, solid-color is one colour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "platform/capture/portal/pipewire_stream.h"
#include "services.h"

namespace {

using platform::FrameView;
using platform::portal::PipeWireStream;
using portal_test::Child;
using namespace std::chrono_literals;

std::uint32_t PixelAt(const FrameView& f, int x, int y) { return f.pixels[y * f.stride_px + x] & 0xFFFFFF; }

std::uint32_t Checker(int x, int y) { return ((x / 8 + y / 8) % 2 == 0) ? 0xFF0000 : 0x00FF00; }

// Counts the pixels that differ from expected(x, y), and says where the first one is.
int Mismatches(const FrameView& f, const std::function<std::uint32_t(int, int)>& expected, std::string* first) {
  int bad = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (PixelAt(f, x, y) != expected(x, y) && bad++ == 0) {
        char text[80];
        std::snprintf(text, sizeof text, "(%d,%d) is %06x, not %06x", x, y, PixelAt(f, x, y), expected(x, y));
        *first = text;
      }
  return bad;
}

bool WaitForFrame(PipeWireStream& s, std::chrono::milliseconds timeout) {
  return portal_test::PollUntil([&] { return std::vector<int>{s.Fd()}; }, [&] { s.Dispatch(); },
                                [&] { return s.Latest().width > 0 || !s.Error().empty(); }, timeout);
}

struct FormatCase {
  const char* format;  // PipeWire's name: bytes in memory order
};

class PipeWireFormats : public ::testing::TestWithParam<FormatCase> {};

// Every 32-bit order the consumer offers arrives as 0xXXRRGGBB, rows and columns in place: a
// swapped channel, a wrong stride or a flipped frame each break one of the two patterns.
TEST_P(PipeWireFormats, ProducerPixelsArriveAsTheyWereMade) {
  const std::string format = GetParam().format;
  struct Pattern {
    const char* name;
    std::function<std::uint32_t(int, int)> expected;
  };
  const Pattern patterns[] = {
      {"checkers-8", Checker},
      {"solid-color foreground-color=0xff123456", [](int, int) { return 0x123456u; }},
  };
  for (const Pattern& pattern : patterns) {
    SCOPED_TRACE(format + " " + pattern.name);
    const std::string node = "orvel-test-" + format;
    Child producer(portal_test::ProducerCommand(node, format, pattern.name, 52, 36));
    const auto id = portal_test::FindNode(node, 10s);
    ASSERT_TRUE(id) << "the producer's node did not appear";

    PipeWireStream stream;
    stream.Connect(-1, *id);
    ASSERT_TRUE(WaitForFrame(stream, 10s)) << "no frame within 10 s";
    ASSERT_EQ(stream.Error(), "");
    const FrameView frame = stream.Latest();
    ASSERT_EQ(frame.width, 52);
    ASSERT_EQ(frame.height, 36);
    ASSERT_GE(frame.stride_px, 52);
    std::string first;
    EXPECT_EQ(Mismatches(frame, pattern.expected, &first), 0) << "first wrong pixel " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(All, PipeWireFormats,
                         ::testing::Values(FormatCase{"BGRx"}, FormatCase{"BGRA"}, FormatCase{"RGBx"},
                                           FormatCase{"RGBA"}, FormatCase{"xRGB"}, FormatCase{"ARGB"},
                                           FormatCase{"xBGR"}, FormatCase{"ABGR"}),
                         [](const auto& info) { return std::string(info.param.format); });

// The frame shown is the newest: with a producer that alternates black and white every frame,
// both appear within a second instead of the first frame staying.
TEST(PipeWireStream, LatestFollowsTheProducer) {
  Child producer(portal_test::ProducerCommand("orvel-test-blink", "BGRx", "blink", 32, 16));
  const auto id = portal_test::FindNode("orvel-test-blink", 10s);
  ASSERT_TRUE(id);
  PipeWireStream stream;
  stream.Connect(-1, *id);
  bool black = false, white = false;
  portal_test::PollUntil([&] { return std::vector<int>{stream.Fd()}; },
                         [&] {
                           stream.Dispatch();
                           const FrameView f = stream.Latest();
                           if (f.width == 0) return;
                           black |= PixelAt(f, 5, 5) == 0x000000;
                           white |= PixelAt(f, 5, 5) == 0xFFFFFF;
                         },
                         [&] { return (black && white) || !stream.Error().empty(); }, 10s);
  EXPECT_EQ(stream.Error(), "");
  EXPECT_TRUE(black && white) << "black seen: " << black << ", white seen: " << white;
}

// A frame in a MemFd buffer names its memory, so the X server can read the pixels there (no
// pixel of it goes through the X connection); while the X server may read a buffer (held), it
// never goes back to the producer, and once released it is filled again.
TEST(PipeWireStream, AMemFdFrameNamesItsMemoryAndAHeldBufferWaitsForItsRelease) {
  std::vector<std::string> command = portal_test::ProducerCommand("orvel-test-held", "BGRx", "blink", 32, 16);
  command.insert(command.end(), {"--data", "memfd"});
  Child producer(command);
  const auto id = portal_test::FindNode("orvel-test-held", 10s);
  ASSERT_TRUE(id);
  PipeWireStream stream;
  stream.Connect(-1, *id);
  ASSERT_TRUE(WaitForFrame(stream, 10s));
  ASSERT_EQ(stream.Error(), "");
  const platform::FrameInfo info = stream.LatestInfo();
  ASSERT_GE(info.memory.fd, 0) << "the frame names no shared memory";
  ASSERT_NE(info.memory.id, 0u);
  ASSERT_NE(info.serial, 0u);
  // The same pixels through the descriptor as in our own mapping.
  void* map = mmap(nullptr, info.memory.size, PROT_READ, MAP_SHARED, info.memory.fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  const FrameView frame = stream.Latest();
  const auto* through_fd = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(map) + info.memory.offset);
  EXPECT_EQ(through_fd[5 * frame.stride_px + 5] & 0xFFFFFF, PixelAt(frame, 5, 5));
  munmap(map, info.memory.size);

  const std::uint64_t held = info.memory.id;
  stream.Hold(held);
  std::set<std::uint64_t> serials, ids;
  bool reused = false;
  portal_test::PollUntil([&] { return std::vector<int>{stream.Fd()}; },
                         [&] {
                           stream.Dispatch();
                           const platform::FrameInfo now = stream.LatestInfo();
                           if (now.serial == info.serial || now.serial == 0) return;
                           serials.insert(now.serial);
                           ids.insert(now.memory.id);
                           reused |= now.memory.id == held;
                         },
                         [&] { return serials.size() >= 12 || !stream.Error().empty(); }, 10s);
  EXPECT_EQ(stream.Error(), "");
  EXPECT_GE(serials.size(), 12u) << "frames stopped while one buffer was held";
  EXPECT_FALSE(reused) << "a held buffer went back to the producer";

  stream.Release(held);
  EXPECT_TRUE(portal_test::PollUntil([&] { return std::vector<int>{stream.Fd()}; }, [&] { stream.Dispatch(); },
                                     [&] { return stream.LatestInfo().memory.id == held; }, 10s))
      << "the released buffer never came back; buffers seen: " << ids.size();
}

// A producer whose memfds do not hold the frames they announce is the stream's error, never a
// fault in this process: one that cuts them to nothing after 40 frames (unsealed, so its
// frames until then are read with pread, arrive whole and are never handed to the X server)
// and one whose memfds are a page long from the start (sealed). Beside them the producer that
// behaves (sealed, as mutter's) runs past the 40th frame with no error, its memory named.
struct Fault {
  const char* name;
  const char* fault;  // orvel_pw_producer --fault, nullptr for none
  bool frames;        // whole frames come before the error
  bool memory_named;  // a frame may be read by the X server where it is
};

class PipeWireProducerFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(PipeWireProducerFaults, AreTheStreamsErrorAndNeverReadPastTheMemory) {
  const Fault& row = GetParam();
  const std::string node = std::string("orvel-test-fault-") + row.name;
  std::vector<std::string> command = portal_test::ProducerCommand(node, "BGRx", "checkers-8", 640, 480);
  command.insert(command.end(), {"--data", "memfd"});
  if (row.fault) command.insert(command.end(), {"--fault", row.fault});
  Child producer(command);
  const auto id = portal_test::FindNode(node, 10s);
  ASSERT_TRUE(id);
  PipeWireStream stream;
  stream.Connect(-1, *id);
  std::set<std::uint64_t> serials;
  bool named = false;
  std::string wrong;
  const auto started = std::chrono::steady_clock::now();
  portal_test::PollUntil([&] { return std::vector<int>{stream.Fd()}; },
                         [&] {
                           stream.Dispatch();
                           const FrameView f = stream.Latest();
                           if (f.width == 0 || !serials.insert(stream.LatestInfo().serial).second) return;
                           named |= stream.LatestInfo().memory.fd >= 0;
                           std::string first;
                           if (wrong.empty() && Mismatches(f, Checker, &first) > 0) wrong = first;
                         },
                         [&] {
                           // 40 frames at 25 a second, and a second more.
                           return !stream.Error().empty() || std::chrono::steady_clock::now() - started > 2600ms;
                         },
                         10s);
  EXPECT_EQ(wrong, "") << "a frame arrived wrong";
  EXPECT_EQ(!serials.empty(), row.frames) << serials.size() << " frames";
  EXPECT_EQ(named, row.memory_named);
  if (!row.fault) {
    EXPECT_EQ(stream.Error(), "");
    return;
  }
  EXPECT_TRUE(portal_test::PollUntil([&] { return std::vector<int>{stream.Fd()}; }, [&] { stream.Dispatch(); },
                                     [&] { return !stream.Error().empty(); }, 10s));
  EXPECT_THAT(stream.Error(), ::testing::HasSubstr("frame its memory does not hold"));
  EXPECT_THAT(stream.Error(), ::testing::HasSubstr("its file at byte " + std::to_string(row.frames ? 0 : sysconf(_SC_PAGESIZE)) + ")"));
}

INSTANTIATE_TEST_SUITE_P(Producers, PipeWireProducerFaults,
                         ::testing::Values(Fault{"Behaves", nullptr, true, true},
                                           Fault{"ShrinksAfter40Frames", "shrink-after-40", true, false},
                                           Fault{"ShortFromTheStart", "short", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// When the producer goes away (the desktop stops sharing, the compositor ends), the stream
// says so instead of showing its last frame for ever.
TEST(PipeWireStream, ProducerGoneIsAnError) {
  auto producer =
      std::make_unique<Child>(portal_test::ProducerCommand("orvel-test-gone", "BGRx", "checkers-8", 32, 16));
  const auto id = portal_test::FindNode("orvel-test-gone", 10s);
  ASSERT_TRUE(id);
  PipeWireStream stream;
  stream.Connect(-1, *id);
  ASSERT_TRUE(WaitForFrame(stream, 10s));
  ASSERT_EQ(stream.Error(), "");
  producer.reset();
  EXPECT_TRUE(portal_test::PollUntil([&] { return std::vector<int>{stream.Fd()}; }, [&] { stream.Dispatch(); },
                                     [&] { return !stream.Error().empty(); }, 10s));
  EXPECT_NE(stream.Error().find("screen stream"), std::string::npos) << stream.Error();
}

// Without a PipeWire daemon to talk to, the error says which service is missing.
TEST(PipeWireStream, NoDaemonIsAnError) {
  setenv("PIPEWIRE_REMOTE", "orvel-test-no-such-daemon", 1);
  PipeWireStream stream;
  stream.Connect(-1, 1);
  unsetenv("PIPEWIRE_REMOTE");
  EXPECT_NE(stream.Error().find("Could not connect to PipeWire"), std::string::npos) << stream.Error();
  EXPECT_EQ(stream.Latest().width, 0);
}

}  // namespace
