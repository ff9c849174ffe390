// What a Linux program answers on its command line before it starts: --help and --version.
// StartUp asks first, and ends the program with the code the answer gives.
#pragma once

#include <optional>
#include <string>

namespace platform::posix {

// Text for standard output, after which the program ends with code 0, when argument 1 is
// exactly "--help" or "--version"; nothing when the program should go on and start. No
// capture size starts with "--", so the two words take no size away.
std::optional<std::string> CommandLineReply(int argc, const char* const* argv);

// Prints the reply, if there is one, on standard output, and gives the exit code: 0 once it
// is written, 1 with a line on stderr when it could not be (stdout full, broken or closed at
// start: stdout_closed), as ls does. Nothing when there was no request.
std::optional<int> AnswerCommandLineRequest(int argc, const char* const* argv, bool stdout_closed);

}  // namespace platform::posix
