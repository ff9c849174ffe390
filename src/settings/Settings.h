// The videos folder and the window placement, both beside the executable.
#pragma once

#include <string>

namespace platform {
class TForm;
}

// The executable's folder, with its trailing separator; "" when the system cannot say where
// the executable lies.
std::string ExecutableFolder();

// Makes sure "ZELVideos" exists, then places the form from "Corvane.ini" or says it is missing;
// says so instead when the executable's folder is unknown.
void LoadPlacementSettings(platform::TForm& form);
