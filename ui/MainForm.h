#pragma once
// The window half of the main window: its controls, its handlers and the view that the
// connection cycle (TMain) talks to. It holds no cycle logic; texts from the cycle are
// Windows-1252 bytes, converted here.

#include "engine/MainView.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class TMain;

class TMainWindow : public QWidget, public TMainView {
 public:
  // The client area's design size.
  static constexpr int ClientWidth = 855;
  static constexpr int ClientHeight = 207;

  explicit TMainWindow(QWidget* Parent = nullptr);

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

  // The handlers of the window's controls.
  void btnMaintClick();
  void lvDblClick() { btnMaintClick(); }
  void btnAboutClick();
  void MnuHUZClick();
  void mnuMinClick();
  void mnuMaxClick();
  void mnuSoundClick();
  void mnuExitClick();

  // The entry dialog for the entry at the list's row Index (0 for entry 1); the dialog is built
  // with it.
  std::function<void(int Index)> OpenEntryDialog;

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

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  QWidget* BuildStatusBar();
  void BuildList();
  void BuildMenu();

  TMain* Cycle = nullptr;
  bool Shown = false;  // shown in the Windows sense: from a show to the next hide
};
