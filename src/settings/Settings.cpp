#include "settings/Settings.h"

#include "platform/forms.h"
#include "platform/inifiles.h"
#include "platform/system.h"

using namespace platform;

std::string ExecutableFolder() { return ExtractFilePath(ParamStr(0)); }

void LoadPlacementSettings(TForm& form) {
  const std::string dir = ExecutableFolder();
  if (dir.empty()) {
    // The working folder's files are not the program's: nothing is read or made there.
    ShowMessagePos("ERROR:  the folder of this program cannot be found, so Corvane.ini is not "
                   "read and ZELVideos is not made",
                   -1, -1);
    return;
  }
  ForceDirectories(dir + "ZELVideos");

  const std::string ini_path = dir + "Corvane.ini";
  if (!FileExists(ini_path)) {
    ShowMessagePos("ERROR:  no CorVnae.ini found", -1, -1);
    return;
  }
  const std::string section = "INFO2";
  // The reader holds no system resource, so leaving scope closes it on every path.
  const TIniFile ini(ini_path);
  // All four from one read of the file, then applied one after the other.
  const std::vector<int> placement = ini.ReadIntegers(
      section, {{"ScreenXPos", 0}, {"ScreenYPos", 0}, {"ScreenWidth", 500}, {"ScreenHeight", 300}});
  form.SetLeft(placement[0]);
  form.SetTop(placement[1]);
  form.SetWidth(placement[2]);
  form.SetHeight(placement[3]);
}
