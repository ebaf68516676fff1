#include <QGuiApplication>
#include <QIcon>

#include <iostream>
#include <optional>

#include "command_line.h"
#include "no_display.h"
#include "ui/form1.h"
#include "ui/t_application.h"

int main(int argc, char** argv) {
  // Before the toolkit, which needs a display, so that --help and --version answer in any terminal.
  if (const auto status = AnswerCommandLine(argc, argv, std::cout, std::cerr)) return *status;
  std::optional<TApplication> app;
  {
    // A platform that was named, or a display that is set, may still not open.
    const PlatformFailureExit no_platform_ends_cleanly;
    app.emplace(argc, argv);
  }
  // Lets the desktop match the window to its entry (Wayland's app id) and give it the installed
  // icon; where the icon is not installed the toolkit's default stays.
  QGuiApplication::setDesktopFileName(FILELIST_APP_ID);
  QGuiApplication::setWindowIcon(QIcon::fromTheme(FILELIST_APP_ID));
  app->CreateForm(Form1);
  return app->Run();
}
