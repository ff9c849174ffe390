// The caption of every message box the program shows.
#pragma once

#include <string>

// The file name cut at its first dot, every character after the first in lower case.
std::string ApplicationTitle(const std::string& file_name);
