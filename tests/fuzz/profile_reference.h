// The settings reader's rules on a whole file's bytes, one key at a time, the plain way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace profile_reference {

std::optional<std::string> FindProfileValue(std::string_view file_bytes, std::string_view section,
                                            std::string_view key, std::size_t buffer_chars);

}  // namespace profile_reference
