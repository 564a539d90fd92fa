// gtest's main with a QApplication, for tests of widgets and of the tray icon. They run offscreen,
// so that no window opens on the desktop of whoever runs them, unless QT_QPA_PLATFORM names a
// platform (tests/support/with-desktop.sh names xcb).
#include "tests/support/PrivateConfig.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const TPrivateConfig Config;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  return RUN_ALL_TESTS();
}
