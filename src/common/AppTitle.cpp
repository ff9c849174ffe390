/*
 * Derives a caption from a file name: MyApp.v2.exe gives Myapp, and without a dot npos keeps the
 * whole name.
 */
#include "common/AppTitle.h"

std::string ApplicationTitle(const std::string& file_name) {
  std::string title = file_name.substr(0, file_name.find('.'));
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
  }
  return title;
}
