// The POSIX profile-string reader: an initialisation file read the way the Windows
// build's GetPrivateProfileStringW reads it, from the file's bytes alone (no display needed).
//
// Implements: section and key names matched ignoring ASCII letter case; blanks (tab to CR,
// space, ^Z) trimmed around names and values and inside "[ ]"; one pair of matching quotes
// removed from a value; lines ending CR LF, LF or CR; ";" lines never match; the first
// matching section and the first matching key win; a key line without "=" has no value;
// UTF-8 with or without a byte-order mark, UTF-16LE and UTF-16BE with one, and Windows-1252
// for files that are not UTF-8. The file is read once for all the keys asked together, in
// one pass and bounded memory (profile_scan.h), and only as far as Wine's reader reads it:
// the first (size mod 4 GiB) bytes.
// Does not: write or cache files, or consult the registry's IniFileMapping as Windows does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::posix {

// The value of key in section of a file's raw bytes, in UTF-8 and at most buffer_chars - 1
// UTF-16 units long, as the Windows reader would cut it; nullopt when the section or the key
// is missing, or the key's line has no "=".
std::optional<std::string> FindProfileValue(std::string_view file_bytes, std::string_view section,
                                            std::string_view key, std::size_t buffer_chars);

}  // namespace platform::posix
