#pragma once
// A settings file for a benchmark's run.

#include "engine/Settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

// Writes Block as Dir's huz.set and returns its name.
inline QString WriteSettings(const QTemporaryDir& Dir, const TSettingsBlock& Block) {
  const QString Name = Dir.filePath("huz.set");
  QFile File(Name);
  if (!File.open(QIODevice::WriteOnly)) std::fprintf(stderr, "cannot write %s\n", qPrintable(Name));
  File.write(EncodeSettings(Block, SettingsFileSize));
  return Name;
}
