// The POSIX reader alone: rules the Windows build cannot share (where Wine and Windows differ,
// where Windows is not known, or where this reader chooses otherwise), that its time grows
// in step with the file, and bytes that are not text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "TempFolder.h"
#include "platform/backend.h"
#include "platform/posix/profile_string.h"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;

using orvel_test::TempFolder;
using platform::posix::FindProfileValue;

struct Case {
  const char* rule;
  std::string file;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
  std::size_t buffer_chars = 2048;
};

const Case kCases[] = {
    // Wine 8 reads these lines as a section named ""; Windows, by Wine's own conformance
    // tests, does not, and finds "[]" instead.
    {"lines before the first header are in no section", "ScreenXPos=1\n[INFO2]\n", "INFO2",
     "ScreenXPos", {}},
    {"empty section name finds []", "k=1\n[]\nk=2\n", "", "k", "2"},
    // As Wine reads them; how Windows reads them is not known.
    {"looked-up names are trimmed", "[INFO2]\nScreenXPos=12\n", " INFO2\t", " ScreenXPos ", "12"},
    {"letter case of non-ASCII letters counts", "\xEF\xBB\xBF[Größe]\nk=1\n", "GRÖßE", "k", {}},
    {"bad UTF-8 after a mark", "\xEF\xBB\xBF[s]\nk=a\xFF-\xC3\n", "s", "k", "a\uFFFD-\uFFFD"},
    {"UTF-16BE", "\xFE\xFF\0[\0s\0]\0\n\0k\0=\0\x31"s, "s", "k", "1"},
    {"UTF-16LE with an odd last byte", "\xFF\xFE[\0s\0]\0\n\0k\0=\0\x31\0\x32"s, "s", "k", "1"},
    {"a mark and nothing else", "\xFF\xFE", "s", "k", {}},
    {"NUL ends a value", "[s]\nk=ab\0cd\n"s, "s", "k", "ab"},
    {"NUL ends a section name", "[t\0x]\nk=1\n"s, "t", "k", "1"},
    // Half a surrogate pair becomes U+FFFD, as the Windows build's UTF-8 conversion makes it.
    {"UTF-16LE half a surrogate pair", "\xFF\xFE[\0s\0]\0\n\0k\0=\0\x3D\xD8"s, "s", "k", "\uFFFD"},
    {"cut between a surrogate pair", "\xEF\xBB\xBF[s]\nk=😀😀\n", "s", "k", "😀\uFFFD", 4},
    {"no room at all", "[s]\nk=abcd\n", "s", "k", "", 1},
    // Found by profile_fuzz: the one-pass scan cut a quoted value it had kept no room for.
    {"quoted value and no room at all", "[s]\nk=\"ab\"\n", "s", "k", "", 0},
    // Chosen here, unlike Wine: Wine finds ";ScreenXPos" and cuts the quoted value to "abc".
    {"a comment is never a key", "[INFO2]\n;ScreenXPos=1\n", "INFO2", ";ScreenXPos", {}},
    {"quoted value that just fits", "[s]\nk=\"abcd\"\n", "s", "k", "abcd", 5},
    // Windows reads a file without a mark in its ANSI code page; this reader takes UTF-8, and
    // 1252 (what Wine and Western Windows use) only for bytes that are not UTF-8. Wine 8 finds
    // no [Größe] here, and reads k's value as "SÃ¼ÃŸ"; the 1252 rows are in profile_test.cpp.
    {"UTF-8 without a mark", "[Größe]\nBreite=Süß\n", "Größe", "Breite", "Süß"},
    {"UTF-8 value without a mark", "[s]\nk=Süß\n", "s", "k", "Süß"},
};

TEST(PosixProfileRule, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(FindProfileValue(c.file, c.section, c.key, c.buffer_chars), c.expected) << c.rule;
  }
}

// The CPU time this thread has used. Wall time would count the time the scheduler gives other
// work: on a busy machine the large read, many time slices long, is preempted where the small
// one is not, and the ratio of the two once reached 40.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds that GetProfileString takes (the best of three), and its answer.
std::pair<double, std::string> TimedRead(const std::string& path, const char* section,
                                         const char* key) {
  double best = 1e9;
  std::string value;
  for (int run = 0; run < 3; ++run) {
    const double start = ThreadSeconds();
    value = platform::detail::GetProfileString(path, section, key, "<fallback>", 2048);
    best = std::min(best, ThreadSeconds() - start);
  }
  return {best, std::move(value)};
}

// A reader whose time grows with the square of the file takes 64 times as long for 8 times
// the bytes; one in step with it, 8 times. The ratio stands whatever the machine's speed.
constexpr double kEightTimesTheBytesAtMost = 24.0;

TEST(PosixProfileFile, FifoGivesTheFallbackWithoutWaiting) {
  const TempFolder folder("posix-profile");
  const fs::path fifo = folder.path() / "Corvane.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(platform::detail::GetProfileString(fifo, "INFO2", "ScreenXPos", "<fallback>", 2048),
            "<fallback>");
}

std::string ManySections(int count) {
  std::string file;
  for (int i = 0; i < count; ++i) {
    file += "[Section" + std::to_string(i) + "]\r\nScreenXPos=" + std::to_string(i) +
            "\r\n; a comment line\r\nName=\"quoted value\"\r\n";
  }
  return file + "[INFO2]\r\nScreenXPos=700\r\n";
}

TEST(PosixProfileFile, ManySectionsReadInLinearTime) {
  const TempFolder folder("posix-profile");
  const std::string large = ManySections(80000);
  ASSERT_GT(large.size(), 4u << 20);
  const auto [small_s, small_value] = TimedRead(folder.Write("small.ini", ManySections(10000)),
                                                "INFO2", "ScreenXPos");
  const auto [large_s, large_value] = TimedRead(folder.Write("large.ini", large), "INFO2",
                                                "ScreenXPos");
  EXPECT_EQ(small_value, "700");
  EXPECT_EQ(large_value, "700");
  EXPECT_LT(large_s, small_s * kEightTimesTheBytesAtMost) << small_s << " s, then " << large_s;
}

// A header of n "]", then in INFO2 a line of 4n "a" that opens a header and never closes it.
std::string HugeLines(std::size_t n) {
  const std::u16string text = u"[" + std::u16string(n, u']') + u"\r\n[INFO2]\r\n[" +
                              std::u16string(4 * n, u'a') + u"\r\nScreenXPos=700\r\n";
  std::string file = "\xFF\xFE";
  for (const char16_t unit : text) {
    file.push_back(static_cast<char>(unit & 0xFF));
    file.push_back(static_cast<char>(unit >> 8));
  }
  return file;
}

TEST(PosixProfileFile, HugeLinesReadInLinearTime) {
  const TempFolder folder("posix-profile");
  const auto [small_s, small_value] =
      TimedRead(folder.Write("small.ini", HugeLines(1u << 16)), "INFO2", "ScreenXPos");
  const auto [large_s, large_value] =
      TimedRead(folder.Write("large.ini", HugeLines(1u << 19)), "INFO2", "ScreenXPos");
  EXPECT_EQ(small_value, "700");
  EXPECT_EQ(large_value, "700");
  EXPECT_LT(large_s, small_s * kEightTimesTheBytesAtMost) << small_s << " s, then " << large_s;
}

// UTF-16 units that well-formed UTF-8 text stands for, or -1 when it is not well formed.
long Utf16Length(std::string_view text) {
  long units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) return -1;
    for (std::size_t n = 1; n < length; ++n) {
      if ((static_cast<unsigned char>(text[i + n]) & 0xC0) != 0x80) return -1;
    }
    const auto second = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0x80;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
      return -1;  // overlong, a surrogate, or past U+10FFFF
    }
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

// Pieces of ini syntax, marks and broken encodings, so that random files reach every branch.
const std::string_view kPieces[] = {
    "\n[s]\n", "[S ]", "\nk=", "\r k = 'v'", "[", "]", "k", " K ", "=", "\"", "'", ";", "\r",
    "\n", "\r\n", " ", "\t", "\x1A", "\0"sv, "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "\xC3", "\xA9",
    "\xED\xA0\x80", "😀", "\xF4\x90\x80\x80", "\x80", "\0[\0s\0]\0\n\0k\0=\0"sv, "\x3D\xD8"};

TEST(PosixProfileGarbage, NeverCrashesAndAnswersWellFormedText) {
  std::mt19937 random(20240611);
  int answers = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string file;
    const std::size_t pieces = random() % 200;
    for (std::size_t i = 0; i < pieces; ++i) {
      if (round % 3 == 0) {
        file.push_back(static_cast<char>(random()));
      } else {
        file += kPieces[random() % std::size(kPieces)];
      }
    }
    for (const std::size_t buffer_chars : {0u, 1u, 2u, 5u, 2048u}) {
      const auto value = FindProfileValue(file, "s", "k", buffer_chars);
      if (!value) continue;
      ++answers;
      const long units = Utf16Length(*value);
      ASSERT_GE(units, 0) << "round " << round;
      ASSERT_LE(units, static_cast<long>(buffer_chars > 0 ? buffer_chars - 1 : 0))
          << "round " << round;
    }
  }
  EXPECT_GT(answers, 1000);  // the pieces do make sections and keys that match
}

}  // namespace
