#pragma once
// The program with its window and tray icon, the mode chosen when no other is named. It lives in
// a library of its own with Qt Gui and Widgets, loaded only for this mode (see ProgramPart).

#include <QByteArray>

constexpr const char* WindowLibrary = "huz-window.so";
constexpr const char* WindowEntry = "HuzWindow";
// Creates the application with argc and argv, the window and the cycle on SettingsFileName
// (Named: given with --settings), and runs until Exit, the close box, SIGINT/SIGTERM or the end
// of the desktop session.
using TWindowEntry = int(int& argc, char** argv, const QByteArray& SettingsFileName, bool Named);
