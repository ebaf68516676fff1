#include "no_display.h"

#include <QtGlobal>

#include <cstdlib>
#include <iostream>

namespace {

QtMessageHandler previous_handler = nullptr;

void EndOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    previous_handler(type, context, message);
    return;
  }
  // Qt's own lines before this one name the plugin and what it could not reach.
  std::cerr << "filelist: cannot open the window: Qt's platform plugin could not start (the lines above say "
               "why); the window needs a display, X11 or Wayland\n";
  // Straight out: the application is half made, and nothing was written that needs flushing.
  std::_Exit(kNoDisplayStatus);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool EnvironmentNamesDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

PlatformFailureExit::PlatformFailureExit() { previous_handler = qInstallMessageHandler(EndOnFatal); }

PlatformFailureExit::~PlatformFailureExit() { qInstallMessageHandler(previous_handler); }
