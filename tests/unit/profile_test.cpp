// The profile-string reader's rules, each case a small file. On the Windows build the reader is
// the system's own, so this one table passing on both builds shows that they read alike.
// Rules the Windows build cannot share are checked in posix_profile_test.cpp.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "TempFolder.h"
#include "platform/backend.h"

namespace {

namespace fs = std::filesystem;

// The count includes the terminator, so the longest value that can come back has 2047 characters.
constexpr std::size_t kBufferChars = 2048;  // what TIniFile reads with
// None of the case files contains this text, so getting it back means that nothing was found,
// which an empty string would not show.
const std::string kFallback = "<fallback>";

using orvel_test::TempFolder;

// Writes the mark FF FE, then each 16-bit unit with its low byte first: u'[' becomes 5B 00. Units
// are copied one at a time without being interpreted, so a surrogate pair would simply take four
// bytes.
std::string Utf16LeWithBom(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Appends the piece as bytes, so a multi-byte character such as "é" stays intact and 3000 repeats
// of it make 6000 bytes. Zero or negative times give an empty string.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// An expected value of nullopt and one of "" are different claims: the first says the key is not
// found, the second that it is found with nothing after the equals sign or between its quotes.
struct Case {
  const char* rule;
  std::string file;
  const char* section;
  const char* key;
  std::optional<std::string> expected;  // nullopt: the fallback
  std::size_t buffer_chars = kBufferChars;
};

// This string and the next must stay above the table. Objects with dynamic initialization in one
// source file are set up in order of definition, and the rows below build their file contents from
// these two.
const std::string kBom = "\xEF\xBB\xBF";
// 3000 is well past the 2047 characters that fit, so a reader that did not cut the value would
// fail the rows that use it.
const std::string kLongX = Repeat("x", 3000);

// Rows that leave out the last member read with kBufferChars. The short rows show the limit:
// "abcd" fits a buffer of 5, while a buffer of 4 leaves room for "abc". In the quoted long row the
// opening quote takes up none of the 2047 characters. A literal such as "\xDF" "e" is split
// because a hex escape takes every hex digit that follows, and the e would become part of the
// number.
const Case kCases[] = {
    // Line ends, as Notepad, Unix editors and old Mac editors write them.
    {"CR LF lines", "[INFO2]\r\nScreenXPos=12\r\nScreenYPos=34\r\n", "INFO2", "ScreenYPos", "34"},
    {"LF lines", "[INFO2]\nScreenXPos=12\nScreenYPos=34\n", "INFO2", "ScreenYPos", "34"},
    {"CR lines", "[INFO2]\rScreenXPos=12\rScreenYPos=34\r", "INFO2", "ScreenYPos", "34"},
    {"no line end at the end", "[INFO2]\r\nScreenYPos=34", "INFO2", "ScreenYPos", "34"},
    {"empty lines", "\r\n\n[INFO2]\r\n\r\n\r\rScreenYPos=34\n\n", "INFO2", "ScreenYPos", "34"},
    // Names.
    {"section case ignored", "[info2]\nScreenXPos=12\n", "INFO2", "ScreenXPos", "12"},
    {"key case ignored", "[INFO2]\nSCREENxPOS=12\n", "INFO2", "ScreenXPos", "12"},
    {"blanks around name and value", "[INFO2]\n \t ScreenXPos \t=\t 12 \t\n", "INFO2",
     "ScreenXPos", "12"},
    {"blanks inside brackets", "[ \tINFO2  ]\nScreenXPos=12\n", "INFO2", "ScreenXPos", "12"},
    {"blank inside a section name", "[INFO 2]\nScreenXPos=12\n", "INFO2", "ScreenXPos", {}},
    {"blank inside a key name", "[INFO2]\nScreen XPos=12\n", "INFO2", "ScreenXPos", {}},
    {"text after the bracket", "[INFO2] ; placement\nScreenXPos=12\n", "INFO2", "ScreenXPos",
     "12"},
    {"header without closing bracket is a key line", "[INFO2]\n[INFO3\nScreenXPos=12\n", "INFO2",
     "ScreenXPos", "12"},
    // Quotes: one matching pair around the value goes.
    {"double quotes", "[INFO2]\nScreenXPos=\"12\"\n", "INFO2", "ScreenXPos", "12"},
    {"single quotes", "[INFO2]\nScreenXPos='12'\n", "INFO2", "ScreenXPos", "12"},
    {"blanks inside quotes kept", "[INFO2]\nScreenXPos= \" 12 \" \n", "INFO2", "ScreenXPos",
     " 12 "},
    {"quotes that do not match kept", "[INFO2]\nScreenXPos=\"12'\n", "INFO2", "ScreenXPos",
     "\"12'"},
    {"a lone quote kept", "[INFO2]\nScreenXPos=\"\n", "INFO2", "ScreenXPos", "\""},
    {"empty quotes", "[INFO2]\nScreenXPos=\"\"\n", "INFO2", "ScreenXPos", ""},
    {"only the outer pair goes", "[INFO2]\nScreenXPos=\"1\"2\"\n", "INFO2", "ScreenXPos",
     "1\"2"},
    // Comments, repeats, odd lines.
    {"comment line skipped", "[INFO2]\n;ScreenXPos=1\nScreenXPos=2\n", "INFO2", "ScreenXPos", "2"},
    {"commented-out header", "[Other]\n ;[INFO2]\nScreenXPos=1\n", "INFO2", "ScreenXPos", {}},
    {"first key wins", "[INFO2]\nScreenXPos=1\nscreenxpos=2\n", "INFO2", "ScreenXPos", "1"},
    {"first section wins", "[INFO2]\nScreenXPos=1\n[info2]\nScreenXPos=2\n", "INFO2",
     "ScreenXPos", "1"},
    {"a repeated section is not searched", "[INFO2]\nScreenYPos=1\n[INFO2]\nScreenXPos=2\n",
     "INFO2", "ScreenXPos", {}},
    {"key line without = hides later ones", "[INFO2]\nScreenXPos\nScreenXPos=2\n", "INFO2",
     "ScreenXPos", {}},
    {"empty value", "[INFO2]\nScreenXPos =\n", "INFO2", "ScreenXPos", ""},
    {"missing section", "[INFO3]\nScreenXPos=1\n", "INFO2", "ScreenXPos", {}},
    {"missing key", "[INFO2]\nScreenYPos=1\n", "INFO2", "ScreenXPos", {}},
    {"key of a later section", "[INFO2]\n[Other]\nScreenXPos=1\n", "INFO2", "ScreenXPos", {}},
    {"empty file", "", "INFO2", "ScreenXPos", {}},
    // Length: buffer_chars - 1 characters at most.
    {"long value cut", "[INFO2]\nScreenXPos=" + kLongX + "\n", "INFO2", "ScreenXPos",
     kLongX.substr(0, 2047)},
    {"quoted long value cut", "[INFO2]\nScreenXPos=\"" + kLongX + "\"\n", "INFO2", "ScreenXPos",
     kLongX.substr(0, 2047)},
    {"value just fits", "[s]\nk=abcd\n", "s", "k", "abcd", 5},
    {"value one too long", "[s]\nk=abcd\n", "s", "k", "abc", 4},
    {"cut counts characters, not bytes", kBom + "[s]\nk=" + Repeat("é", 3000) + "\n", "s", "k",
     Repeat("é", 2047)},
    // Encodings.
    {"UTF-8 with a mark", kBom + "[INFO2]\r\nScreenXPos=12\r\n", "INFO2", "ScreenXPos", "12"},
    {"UTF-8 names and value", kBom + "[Größe]\r\nBreite=Süß\r\n", "Größe", "Breite", "Süß"},
    {"UTF-16LE", Utf16LeWithBom(u"[INFO2]\r\nScreenXPos=12\r\n"), "INFO2", "ScreenXPos", "12"},
    {"UTF-16LE names and value", Utf16LeWithBom(u"[Größe]\r\nBreite=Süß\r\n"), "Größe",
     "Breite", "Süß"},
    // Without a mark. Wine reads these as Windows-1252 (its ANSI code page in a C or Western
    // locale), this reader as UTF-8 where the whole file is valid UTF-8, else as 1252: the two
    // differ only on non-ASCII text of a valid UTF-8 file (posix_profile_test.cpp).
    {"UTF-8 text without a mark beside ASCII keys",
     "; Größe\r\n[INFO2]\r\n; Süß\r\nScreenXPos=12\r\n", "INFO2", "ScreenXPos", "12"},
    {"1252 text without a mark beside ASCII keys",
     "[INFO2]\r\n; caf\xE9 \x80\r\nScreenXPos=12\r\n", "INFO2", "ScreenXPos", "12"},
    {"1252 names and value without a mark", "[Gr\xF6\xDF" "e]\r\nBreite=S\xFC\xDF\r\n",
     "Größe", "Breite", "Süß"},
    {"1252 without a mark: 80-9F", "[s]\nk=\x80\x9F a\xE9\n", "s", "k", "€Ÿ aé"},
    {"1252 without a mark: the five bytes 1252 leaves unassigned", "[s]\nk=\x81\x8D\x8F\x90\x9D\n",
     "s", "k", "\u0081\u008D\u008F\u0090\u009D"},
};

// Carries one row as the test parameter, so each rule is reported and can be filtered as a test of
// its own. It holds no state, and each run makes its own folder.
class ProfileRule : public ::testing::TestWithParam<Case> {};

TEST_P(ProfileRule, ReadsAsWindowsDoes) {
  const Case& c = GetParam();
  const TempFolder folder("profile");
  const std::string path = folder.Write("case.ini", c.file);
  // The reader returns a plain string, with no separate sign of failure, so a nullopt row is
  // compared with the fallback passed in. A row expecting "" still fails if the key is not found,
  // because the fallback would come back instead.
  EXPECT_EQ(platform::detail::GetProfileString(path, c.section, c.key, kFallback, c.buffer_chars),
            c.expected.value_or(kFallback))
      << c.rule;
}

// The rule text becomes the test's name. GoogleTest accepts only letters, digits and underscores
// there, so everything else is dropped: "CR LF lines" becomes "CRLFlines". Names must also be
// unique within the suite, so two rules may not differ only in blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, ProfileRule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.rule; *p; ++p) {
                             // The cast matters where char is signed: a byte above 7F would be
                             // negative, and passing a negative value other than EOF to isalnum is
                             // undefined.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// The folder exists but nothing is written to it, so only the last part of the path is missing.
// The caller gets the fallback as an ordinary answer, just as for a missing key.
TEST(ProfileFile, MissingFileGivesTheFallback) {
  const TempFolder folder("profile");
  EXPECT_EQ(platform::detail::GetProfileString(folder.PathOf("absent.ini"), "INFO2", "ScreenXPos",
                                               kFallback, kBufferChars),
            kFallback);
}

// On POSIX systems a folder can be opened for reading and fails only when it is read, so a
// successful open does not prove there is a file to parse. A failed read has to end in the
// fallback as well.
TEST(ProfileFile, FolderOfThatNameGivesTheFallback) {
  const TempFolder folder("profile");
  fs::create_directory(folder.path() / "Corvane.ini");
  EXPECT_EQ(platform::detail::GetProfileString(folder.PathOf("Corvane.ini"), "INFO2", "ScreenXPos",
                                               kFallback, kBufferChars),
            kFallback);
}

}  // namespace
