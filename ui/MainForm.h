#pragma once
// The window half of the main window: its controls, its handlers and the view that the
// connection cycle (TMain) talks to. It holds no cycle logic; texts from the cycle are
// Windows-1252 bytes, converted here.

#include "autostart/LW_AutoRun.h"
#include "engine/MainView.h"
#include "ui/CaptBtn.h"
#include "ui/Form.h"
#include "ui/TrayIcon.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>

#include <array>

class QAction;
class TMain;

class TMainWindow : public TForm, public TMainView {
 public:
  // The client area's design size; the window's outer size is 863 × 234.
  static constexpr int ClientWidth = 855;
  static constexpr int ClientHeight = 207;

  // Application and Shell must outlive the window.
  TMainWindow(TApplication& Application, TTrayShell& Shell);

  // The cycle whose state the list shows and whose commands the controls give. Set once, before
  // the window is shown.
  void Attach(TMain& Cycle);

  // TMainView.
  void SetPanelText(int Panel, const QByteArray& Text, int Entry) override;
  void RepaintStatusBar() override;
  void SetStartCaption(const QByteArray& Caption) override;
  void SetMaintEnabled(bool Enabled) override;
  void SetStartMenuEnabled(bool Enabled) override;
  void SetStopMenuEnabled(bool Enabled) override;
  void SetSoundChecked(bool Checked) override;
  void SetTrayToolTip(const QByteArray& Text) override;
  void SetTrayActive(bool Active) override;
  void HideWindow() override;
  void SetCaption(const QByteArray& Caption) override;
  void RefreshList() override;
  void ProcessMessages() override;
  void ShowError(const QByteArray& Text) override;
  void ShowFailure(const QByteArray& Text) override;

  // The handlers of the window's controls.
  // The entry dialog for the selected row, only while the cycle is stopped and not waiting.
  void btnMaintClick();
  void lvDblClick() { btnMaintClick(); }
  void btnAboutClick();
  void MnuHUZClick();
  void btnTrayClick();
  void TrayClick();
  // Shown, restored from minimised, raised and activated: a tray click, or a second start of the
  // program on the same settings file.
  void BringToFront();
  void mnuMinClick();
  void mnuMaxClick();
  void mnuSoundClick();
  void mnuExitClick();

  // At the end of the program, while the cycle still exists and before the window goes: the
  // AutoRun switch takes effect, the session's entry that starts HUZ written or removed.
  void BeforeDestruction();

  QToolButton* btnStart;
  QToolButton* btnMaint;
  QToolButton* btnAbout;
  QTreeWidget* lv;
  std::array<QLabel*, 3> Panels;  // sts
  QMenu mu;
  QAction* MnuHUZ;
  QAction* mnuMin;
  QAction* mnuMax;
  QAction* mnuStart;
  QAction* mnuStop;
  QAction* mnuSound;
  QAction* mnuExit;
  TTrayIcon Tray;
  TCaptionButton btnTray;
  LWAutoRun AutoRun;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  QWidget* BuildStatusBar();
  void BuildList();
  void BuildMenu();

  // Hides the window into the notification area; where the desktop has none, the window is
  // minimised instead, since a hidden window could not be reached again.
  void SendToTray();

  // The next user command (Start, Stop, Maintenance) lets the cycle's lines into panel 2 again.
  void UserCommand();
  // The failure held in panel 2 as a desktop notification, once.
  void NotifyFailure();

  TApplication& Application;
  TTrayShell& Shell;
  TMain* Cycle = nullptr;
  // A failure stays in panel 2 until the next user command: the cycle's lines go on in the list.
  QString HeldFailure;
  bool FailureNotified = false;
  bool MaintenanceDue = false;  // a Maintenance press waits for the passwords
  bool EverShown = false;
  bool NoAreaShown = false;  // the line about a missing notification area was shown
  bool Shown = false;        // shown in the Windows sense: from a show to the next hide
  bool Remapping = false;    // hidden only to be shown again at once, which is no hide
};
