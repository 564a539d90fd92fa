#pragma once
// The program with its window and tray icon, the mode chosen when no other is named. It lives in
// a library of its own with Qt Gui and Widgets, loaded only for this mode (see ProgramPart).

#include "app/CycleMode.h"

// Its entry (a TCycleEntry) creates the application with argc and argv, the window and the cycle
// on the settings file, and runs until Exit, the close box, SIGINT/SIGTERM or the end of the
// desktop session.
constexpr TCyclePart WindowPart{"huz-window.so", "HuzWindow", "the window"};
