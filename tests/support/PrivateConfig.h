#pragma once
// Points XDG_CONFIG_HOME and XDG_CONFIG_DIRS at folders of a temporary directory for as long as
// it lives: the tests run as root, and neither they nor the programs they start may write or
// remove the machine's configuration (its autostart entries above all). Every test program's
// main holds one.

#include <QFile>
#include <QTemporaryDir>

class TPrivateConfig {
 public:
  TPrivateConfig() {
    const QByteArray Root = QFile::encodeName(Dir.path());
    qputenv("XDG_CONFIG_HOME", Root + "/config");
    qputenv("XDG_CONFIG_DIRS", Root + "/xdg");
  }

 private:
  QTemporaryDir Dir;
};
