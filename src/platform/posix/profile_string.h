// The POSIX profile-string reader: an initialisation file read the way the Windows
// build's GetPrivateProfileStringW reads it, from the file's bytes alone (no display needed),
// but for the non-ASCII text of files without a byte-order mark (below).
//
// Implements: section and key names matched ignoring ASCII letter case; blanks (tab to CR,
// space, ^Z) trimmed around names and values and inside "[ ]"; one pair of matching quotes
// removed from a value; lines ending CR LF, LF or CR; ";" lines never match; the first
// matching section and the first matching key win; a key line without "=" has no value;
// UTF-8, UTF-16LE and UTF-16BE with a byte-order mark. Without a mark: UTF-8 when the whole
// file is valid UTF-8, else Windows-1252. Wine 8 reads every mark-less file as 1252 (Windows,
// in its ANSI code page: 1252 on Western systems), so there a mark-less UTF-8 "Süß" reads as
// "SÃ¼ÃŸ"; the program's section, keys and digits are ASCII, so the integers it reads are the
// same on both builds (profile_test.cpp and inifiles_test.cpp run under Wine too). The file is
// read once for all the keys asked together, in one pass and bounded memory (profile_scan.h),
// and only as far as Wine's reader reads it: the first (size mod 4 GiB) bytes.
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
