#pragma once
// The two modes that run the connection cycle, the window and --headless, each live in a library
// of their own, loaded only for that mode (see ProgramPart) before any application object exists:
// each makes its own, Qt Gui's for the window.

#include <QByteArray>

// What the program entry hands either mode.
struct TCycleOptions {
  QByteArray SettingsFileName;
  bool Named = false;    // given with --settings: then it must be a settings file
  bool Verbose = false;  // --verbose, for --headless
  bool React = false;    // --react-to-network, for --headless (the window reads huz.conf only)
};

// A mode's library, its entry's name, and the mode as the line about a failed load names it.
struct TCyclePart {
  const char* Library;
  const char* Entry;
  const char* Name;
};

// The entry: makes the application object with argc and argv, runs the mode and returns the
// program's exit code.
using TCycleEntry = int(int& argc, char** argv, const TCycleOptions& Options);
