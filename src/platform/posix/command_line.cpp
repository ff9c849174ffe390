// Implements: CommandLineReply and AnswerCommandLineRequest, --help and --version on
// standard output, and a write error on stderr when the answer cannot be written there.
// Does not: short options, or any word after argument 1.
#include "platform/posix/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace platform::posix {

namespace {

// A raw literal, so line breaks, indentation and quotes are printed exactly as they stand here.
// The sizes, defaults and key names in it are plain text that nothing in this file ties to the
// code using them, so a change there has to be repeated here.
constexpr const char* kUsage = R"(Usage: orvel [WIDTH [HEIGHT]]
       orvel --help | --version

Mirrors the WIDTH x HEIGHT pixels at the top-left corner of the primary display into an
always-on-top window, stretched to fill it, 25 times a second. "Close App" ends it.

  WIDTH, HEIGHT  the size of the mirrored rectangle, 600 and 200 unless given; one
                 number sets the width only. Decimal (800) or hexadecimal after $, x
                 or 0x (0x320, $1C2). Anything else (800px) gives the default.
  --help         print this text and exit
  --version      print the version and exit

Examples: orvel 800 450    orvel 0x320 '$1C2'    (both mirror 800 x 450)

The window's place and outer size come from Corvane.ini beside this program, which
it only reads:
  [INFO2]
  ScreenXPos=100
  ScreenYPos=300
  ScreenWidth=640
  ScreenHeight=260
ScreenXPos, ScreenYPos: the left and top edges of the window's frame on the desktop
(default 0); ScreenWidth, ScreenHeight: its outer size, frame included (defaults 500
and 300). Without the file a box says "ERROR:  no CorVnae.ini found"; after OK the
window opens where the window manager puts new windows, at its designed size.
At every start a folder ZELVideos is made beside the program.
)";

}  // namespace

std::optional<std::string> CommandLineReply(int argc, const char* const* argv) {
  // The count is tested first, so argv is not read when there is no argument 1; the null test must
  // come before the string_view, which cannot be built from a null pointer.
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view first = argv[1];
  // The whole word has to match, case included: "--help=1" or "--HELP" falls through to nullopt.
  if (first == "--help") return std::string(kUsage);
  if (first == "--version") return std::string("orvel ") + ORVEL_VERSION + "\n";
  return std::nullopt;
}

std::optional<int> AnswerCommandLineRequest(int argc, const char* const* argv, bool stdout_closed) {
  const auto reply = CommandLineReply(argc, argv);
  if (!reply) return std::nullopt;
  // A closed stdout was put on /dev/null at start, where the answer would vanish unread.
  int error = stdout_closed ? EBADF : 0;
  if (error == 0) {
    errno = 0;
    const bool written = std::fputs(reply->c_str(), stdout) != EOF;
    if (std::fflush(stdout) == EOF || !written || std::ferror(stdout)) error = errno ? errno : EIO;
  }
  if (error == 0) return 0;
  std::fprintf(stderr, "orvel: write error: %s\n", std::strerror(error));
  return 1;
}

}  // namespace platform::posix
