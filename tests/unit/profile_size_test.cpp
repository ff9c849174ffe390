// Very large settings files, read as Wine's GetPrivateProfileStringW reads them: it takes the
// file's size as 32 bits, so it reads the first (size mod 4 GiB) bytes, and nothing when that
// is FFFFFFFF, its "unknown size". The files are sparse: the hole reads as NULs and costs no
// disk. On the Windows build the same table runs against Wine's reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/inifiles.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = 1ull << 30;

struct SizeCase {
  const char* name;
  std::string head;       // the file's first bytes
  std::uint64_t size;     // the whole file, a hole of NULs after the head
  std::string tail;       // written at the very end (after the hole), if any
  int x, y, width, height;  // what the four reads give (defaults 0, 0, 500, 300)
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

const std::string kAll = "[INFO2]\r\nScreenXPos=11\r\nScreenYPos=22\r\nScreenWidth=333\r\nScreenHeight=444\r\n";
const std::string kTwo = "[INFO2]\r\nScreenXPos=11\r\nScreenYPos=22\r\n";  // 39 bytes
const std::string kLastTwo = "\r\nScreenWidth=333\r\nScreenHeight=444\r\n";

const SizeCase kCases[] = {
    {"KeysAfterAHoleOf64MiBAreFound", kTwo, 64 << 20, kLastTwo, 11, 22, 333, 444},
    {"FourGiBAndABitReadsOnlyTheBit", kAll, 4 * kGiB + kAll.size(), "", 11, 22, 333, 444},
    {"KeysPastSizeModFourGiBAreNotSeen", kAll, 4 * kGiB + kTwo.size(), "", 11, 22, 500, 300},
    {"ExactlyFourGiBReadsAsEmpty", kAll, 4 * kGiB, "", 0, 0, 500, 300},
    {"EightGiBLessOneIsAnUnknownSize", kAll, 8 * kGiB - 1, "", 0, 0, 500, 300},
};

class ProfileSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ProfileSize, ReadsWhatWinesReaderReads) {
  const SizeCase& c = GetParam();
  const fs::path folder = fs::temp_directory_path() /
                          ("orvel-size-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const fs::path file = folder / "Corvane.ini";
  {
    // The last bytes are written past the hole (a NUL when there is no tail, as the hole reads).
    // Not resize_file: MinGW's ftruncate will not grow a file past the disk's free space,
    // sparse or not, and fails "File too large" when that is short or cannot be read.
    const std::string last = c.tail.empty() ? std::string(1, '\0') : c.tail;
    std::ofstream out(file, std::ios::binary);
    out << c.head;
    out.seekp(static_cast<std::streamoff>(c.size - last.size()));
    out << last;
    ASSERT_TRUE(out.flush()) << "could not write " << file;
  }
  ASSERT_EQ(fs::file_size(file), c.size);

  const std::u8string path8 = file.u8string();
  const platform::TIniFile ini(std::string(path8.begin(), path8.end()));
  const auto start = std::chrono::steady_clock::now();
  // As the program reads them: all four at once; and one by one, as ReadInteger reads.
  EXPECT_EQ(ini.ReadIntegers("INFO2", {{"ScreenXPos", 0}, {"ScreenYPos", 0}, {"ScreenWidth", 500},
                                       {"ScreenHeight", 300}}),
            (std::vector<int>{c.x, c.y, c.width, c.height}));
  EXPECT_EQ(ini.ReadInteger("INFO2", "ScreenWidth", 500), c.width);
  RecordProperty("seconds", std::to_string(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileSize, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
