// gtest's main with a QApplication, for tests of widgets and of the tray icon. They run offscreen,
// so that no window opens on the desktop of whoever runs them, unless QT_QPA_PLATFORM names a
// platform (tests/support/with-desktop.sh names xcb).
#include "tests/support/PrivateConfig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const TPrivateConfig Config;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // HUZ_QT6CT_COLORS: qt6ct's palette from that colour scheme, set up in the private
  // configuration, where qt6ct reads it when the application starts.
  if (const QByteArray Scheme = qgetenv("HUZ_QT6CT_COLORS"); !Scheme.isEmpty()) {
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + "/qt6ct");
    QFile Conf(qEnvironmentVariable("XDG_CONFIG_HOME") + "/qt6ct/qt6ct.conf");
    if (!Conf.open(QIODevice::WriteOnly) ||
        Conf.write("[Appearance]\ncustom_palette=true\nstyle=Fusion\ncolor_scheme_path=" + Scheme +
                   "\n") < 0)
      return 1;
    Conf.close();
    qputenv("QT_QPA_PLATFORMTHEME", "qt6ct");
  }
  QApplication App(argc, argv);
  return RUN_ALL_TESTS();
}
