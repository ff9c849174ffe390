// Entry point: bring up the application, create the main window, run until asked to quit.
#include "app/MainUnit1.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  platform::StartUp(argc, argv);
  platform::TApplication application;
  platform::Application = &application;
  application.Initialize();
  application.SetMainFormOnTaskBar(true);
  application.CreateForm(OrvelForm);
  application.Run();
  application.DestroyForms();
  platform::Application = nullptr;
  return 0;
}
