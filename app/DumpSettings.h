#pragma once

#include <QString>

// Prints the settings file as JSON on standard output, passwords only as "set" or "", without
// asking the password store. Returns the exit code: 0, or 2 when the file is missing or short.
int DumpSettings(const QString& FileName);
