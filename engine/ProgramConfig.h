#pragma once
// The program's own switches, outside the settings file (whose layout is the Windows program's):
// an INI file, $XDG_CONFIG_HOME/huz/huz.conf. Only [Cycle] ReactToNetworkChanges is read.

#include <QByteArray>

struct TProgramConfig {
  bool ReactToNetworkChanges = false;
  QByteArray Error;  // one line of why the file, or a value in it, was not taken; empty when it was
};

QByteArray ProgramConfigFileName();
// The switches in FileName; a missing file leaves them all off, without an error.
TProgramConfig ReadProgramConfig(const QByteArray& FileName);
