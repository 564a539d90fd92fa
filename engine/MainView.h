#pragma once

#include <QByteArray>
#include <QCoreApplication>

// What the connection cycle needs of its window: the main window implements it with widgets, the
// headless runner with a terminal, tests with a recording. Texts are Windows-1252 bytes.
class TMainView {
 public:
  virtual ~TMainView() = default;

  // Status panel Panel (0 entry number, 1 cycle status, 2 message) := Text. Entry is the entry a
  // message in panel 2 belongs to, 0 for a line without one (and for panels 0 and 1).
  virtual void SetPanelText(int Panel, const QByteArray& Text, int Entry) = 0;
  // Repaints the status bar at once, before the thread blocks in an echo or a connection.
  virtual void RepaintStatusBar() = 0;
  virtual void SetStartCaption(const QByteArray& Caption) = 0;
  virtual void SetMaintEnabled(bool Enabled) = 0;
  virtual void SetStartMenuEnabled(bool Enabled) = 0;
  virtual void SetStopMenuEnabled(bool Enabled) = 0;
  virtual void SetSoundChecked(bool Checked) = 0;
  virtual void SetTrayToolTip(const QByteArray& Text) = 0;
  virtual void SetTrayActive(bool Active) = 0;
  virtual void HideWindow() = 0;
  virtual void SetCaption(const QByteArray& Caption) = 0;
  // Rebuilds the list of entries from the cycle's Config and StatusText.
  virtual void RefreshList() = 0;
  // Handles all pending events and returns.
  virtual void ProcessMessages() = 0;
  // The application's error display: an exception that left a handler.
  virtual void ShowError(const QByteArray& Text) = 0;
  // A part that failed and the program goes on without (the password store): said where the
  // status is, not in an entry's StatusText.
  virtual void ShowFailure(const QByteArray& Text) = 0;
};

// A view with no window: it shows nothing and only keeps the event loop turning. The headless
// runner and the benchmarks build on it.
class TNullMainView : public TMainView {
 public:
  void SetPanelText(int, const QByteArray&, int) override {}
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
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  void ShowError(const QByteArray&) override {}
  void ShowFailure(const QByteArray&) override {}
};
