// What each window-system backend provides to the shared platform code.
#pragma once

#include <cstddef>
#include <string>

namespace platform::detail {

// Modal box: the text with an error icon and one OK button, centred on the screen.
void ShowErrorBox(const std::string& text, const std::string& caption);

// Modal box: the text and one OK button at x, y; -1, -1 centres it on the screen.
void ShowMessageBox(const std::string& text, const std::string& caption, int x, int y);

// The profile-string read: the value of key in section, at most buffer_chars - 1 characters,
// or fallback when the file, section or key is missing.
std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& fallback,
                             std::size_t buffer_chars);

}  // namespace platform::detail
