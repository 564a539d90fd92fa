#pragma once

#include "app/CycleMode.h"
#include "engine/MainView.h"

#include <QByteArray>
#include <QSet>

#include <map>

// `huz --headless`: the connection cycle with no window or tray, its output a service's log. A
// line that reaches the status bar's message panel goes to standard output as "entry<TAB>text"
// (0 for a line without an entry), flushed at once, when it differs from the last line printed
// for its entry (Verbose: every line). HUZ's errors go to standard error, each text once; the
// libraries' warnings only when Verbose.
class THeadless : public TNullMainView {
 public:
  // Loads the settings, starts the cycle once whatever AutoRunEnabled holds, and runs until
  // SIGINT or SIGTERM, which end it with 0: nothing saved, no connection cancelled, autostart
  // untouched. Named: the file was named on the command line, so it must be a settings file;
  // the default file may be missing or short, and the defaults apply. 2 when the file is refused
  // or another HUZ process runs on it, 3 when no ICMP socket can be had. React (or [Cycle]
  // ReactToNetworkChanges in huz.conf): a catch-up pass after the network changes or the machine
  // wakes (TMain::NetworkChanged).
  static int Run(const QByteArray& SettingsFileName, bool Named, bool Verbose, bool React);

  explicit THeadless(bool Verbose) : Verbose(Verbose) {}

  void SetPanelText(int Panel, const QByteArray& Text, int Entry) override;
  void ShowError(const QByteArray& Text) override;
  void ShowFailure(const QByteArray& Text) override { ShowError(Text); }

 private:
  // "entry<TAB>text\n": the Windows-1252 text in UTF-8, escaped to stay one line.
  static QByteArray Line(int Entry, const QByteArray& Text);

  const bool Verbose;
  std::map<int, QByteArray> LastText;  // per entry, the text of the last line printed
  QSet<QByteArray> ErrorsShown;
};

// --headless lives in a library of its own, loaded only for that mode (see ProgramPart). Its
// entry (a TCycleEntry) makes a QCoreApplication with argc and argv and runs THeadless::Run.
constexpr TCyclePart HeadlessPart{"huz-headless.so", "HuzHeadless", "the headless mode"};
