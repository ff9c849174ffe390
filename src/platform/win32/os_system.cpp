// Process, path and file services over kernel32 and shell32.
// Implements: StartUp, ParamStr, ParamCount, ExtractFilePath, ForceDirectories, FileExists.
#include "platform/win32/internal.h"

#include <shellapi.h>  // after windows.h, which it needs

namespace platform {

namespace {

// Arguments 1.. as the system splits the command line; index 0 comes from the module instead.
const std::vector<std::string>& CommandLineArguments() {
  static const std::vector<std::string> arguments = [] {
    std::vector<std::string> result;
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!argv) return result;
    for (int i = 1; i < count; ++i) result.push_back(win32::Narrow(argv[i]));
    ::LocalFree(argv);
    return result;
  }();
  return arguments;
}

std::string ModuleFileName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return win32::Narrow(path);
    }
    path.resize(path.size() * 2);  // truncated: long paths exceed MAX_PATH
  }
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectoryChain(const std::wstring& path) {
  if (IsDirectory(path)) return true;
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut != std::wstring::npos && cut > 0) {
    const std::wstring parent = path.substr(0, cut);
    // A drive ("C:") or the start of a UNC name is never created, only what lies below it.
    const bool is_drive = parent.size() == 2 && parent[1] == L':';
    if (!is_drive && !IsSeparator(parent.back())) CreateDirectoryChain(parent);
  }
  return ::CreateDirectoryW(path.c_str(), nullptr) || IsDirectory(path);
}

}  // namespace

void StartUp(int, char**) {
  // argv is in the ANSI code page; the wide command line keeps every character.
  CommandLineArguments();
}

std::string ParamStr(int index) {
  if (index == 0) return ModuleFileName();
  const auto& arguments = CommandLineArguments();
  if (index < 0 || static_cast<std::size_t>(index) > arguments.size()) return {};
  return arguments[static_cast<std::size_t>(index) - 1];
}

int ParamCount() { return static_cast<int>(CommandLineArguments().size()); }

std::string ExtractFilePath(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool ForceDirectories(const std::string& dir) {
  std::wstring path = win32::Widen(dir);
  while (!path.empty() && IsSeparator(path.back())) path.pop_back();
  if (path.empty()) return false;
  return CreateDirectoryChain(path);
}

bool FileExists(const std::string& path) {
  const std::wstring wide = win32::Widen(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A link: opening it reaches what it points to, and a dangling one does not open.
  const HANDLE target =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(target, &info);
  ::CloseHandle(target);
  return ok && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace platform
