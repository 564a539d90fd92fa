#pragma once

#include <QByteArray>

struct TSettingsBlock;

// The block as one line of JSON, passwords only as "set" or "".
QByteArray SettingsJson(const TSettingsBlock& Block);

// Prints the settings file as JSON on standard output, passwords only as "set" or "", without
// asking the password store. Returns the exit code: 0, or 2 when the file is missing, short, not a
// regular file or unreadable (one line on standard error says which).
int DumpSettings(const QByteArray& FileName);
