// The widget tests run inside one application object, on Qt's offscreen platform unless told
// otherwise, so that they need no display.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "ui/t_application.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
