// Process, path and file services, and the error type every platform failure raises.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// A failure inside a platform call. The application's default handler shows its message.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Step 1 of start-up: the backend keeps what it needs of the command line.
void StartUp(int argc, char** argv);

// Index 0 is the executable's own full path as the kernel/system knows it, not argv[0]; its
// bare file name, with no folder, where the system cannot say where it lies.
std::string ParamStr(int index);
int ParamCount();

// The folder part of a path, with its trailing separator ("" when there is none).
std::string ExtractFilePath(const std::string& path);

// Creates the folder and any missing parents; false when it could not.
bool ForceDirectories(const std::string& dir);

// True for an existing file, following links; false for a folder or a missing path.
bool FileExists(const std::string& path);

}  // namespace platform
