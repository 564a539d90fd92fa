#pragma once

#include "engine/MainView.h"

#include <QByteArray>
#include <QString>

// `huz --headless`: the connection cycle with no window or tray. Every line that reaches the
// status bar's message panel goes to standard output as "entry<TAB>text" (0 for a line without an
// entry), one line per message, flushed at once; errors go to standard error.
class THeadless : public TMainView {
 public:
  // Loads the settings, starts the cycle once whatever AutoRunEnabled holds, and runs until
  // SIGINT or SIGTERM, which end it with 0: nothing saved, no connection cancelled, autostart
  // untouched. 3 when no ICMP socket can be had.
  static int Run(const QString& SettingsFileName);

  void SetPanelText(int Panel, const QByteArray& Text, int Entry) override;
  void RepaintStatusBar() override {}
  void SetStartCaption(const QByteArray&) override {}
  void SetMaintEnabled(bool) override {}
  void SetStartMenuEnabled(bool) override {}
  void SetStopMenuEnabled(bool) override {}
  void SetSoundChecked(bool) override {}
  void SetTrayToolTip(const QByteArray&) override {}
  void SetTrayActive(bool) override {}
  void HideWindow() override {}
  void SetCaption(const QByteArray&) override {}
  void RefreshList() override {}
  void ProcessMessages() override;
  void ShowError(const QString& Text) override;

 private:
  // "entry<TAB>text\n": the Windows-1252 text in UTF-8, with backslashes, tabs and line breaks
  // escaped (\\, \t, \n, \r) so that a message stays one line.
  static QByteArray Line(int Entry, const QByteArray& Text);
};
