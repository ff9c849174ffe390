// Implements: AnswerCommandLineRequest, which answers nothing: Orvel.exe is a windowed program
// with no console to print on, and every argument it gets is a capture size.
#include "platform/command_line.h"

namespace platform {

bool AnswerCommandLineRequest(int, char**) { return false; }

}  // namespace platform
