// Requests a program answers on its command line, by its system's conventions, before it starts.
#pragma once

namespace platform {

// True when argument 1 was such a request and its answer has been given; the program then
// ends with code 0 without starting. On Linux: --help and --version, on standard output.
// Orvel.exe has no console to answer on and takes its two numbers only, so never there.
bool AnswerCommandLineRequest(int argc, char** argv);

}  // namespace platform
