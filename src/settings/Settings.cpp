#include "settings/Settings.h"

#include "platform/forms.h"
#include "platform/inifiles.h"
#include "platform/system.h"

using namespace platform;

std::string ExecutableFolder() { return ExtractFilePath(ParamStr(0)); }

void LoadPlacementSettings(TForm& form) {
  const std::string dir = ExecutableFolder();
  ForceDirectories(dir + "ZELVideos");

  const std::string ini_path = dir + "Corvane.ini";
  if (!FileExists(ini_path)) {
    ShowMessagePos("ERROR:  no CorVnae.ini found", -1, -1);
    return;
  }
  const std::string section = "INFO2";
  // The reader holds no system resource, so leaving scope closes it on every path.
  const TIniFile ini(ini_path);
  form.SetLeft(ini.ReadInteger(section, "ScreenXPos", 0));
  form.SetTop(ini.ReadInteger(section, "ScreenYPos", 0));
  form.SetWidth(ini.ReadInteger(section, "ScreenWidth", 500));
  form.SetHeight(ini.ReadInteger(section, "ScreenHeight", 300));
}
