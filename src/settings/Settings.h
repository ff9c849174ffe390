// The videos folder and the window placement, both beside the executable.
#pragma once

#include <string>

namespace platform {
class TForm;
}

// The executable's folder, with its trailing separator.
std::string ExecutableFolder();

// Makes sure "ZELVideos" exists, then places the form from "Corvane.ini" or says it is missing.
void LoadPlacementSettings(platform::TForm& form);
