// The frame-rate rows' reader (tools/frame_reader.cpp), as the tests run it and read it.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace e2e {

// orvel_frame_reader's command line: the window titled `title`, read for `seconds` after half
// a second of warm-up.
inline std::vector<std::string> FrameReaderArgs(const std::string& tool, const std::string& title,
                                                int seconds) {
  return {tool, "--name", title, "--seconds", std::to_string(seconds), "--warmup-ms", "500"};
}

// The distinct pictures a second from its line, or nothing when it printed none.
inline std::optional<double> PicturesPerSecond(const std::string& line) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex("per_s=([0-9.]+)"))) return std::nullopt;
  return std::stod(m[1]);
}

}  // namespace e2e
