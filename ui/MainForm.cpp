#include "ui/MainForm.h"

#include "engine/MainForm.h"
#include "platform/CodePage.h"
#include "ui/Settings.h"
#include "ui/TrayGlyph.h"
#include "ui/ValuePanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QShowEvent>

namespace {

QToolButton* SpeedButton(QWidget* Parent, const QString& Caption, int Left) {
  auto* Button = new QToolButton(Parent);
  Button->setText(Caption);
  Button->setAutoRaise(true);  // flat
  Button->setGeometry(Left, 1, 84, 22);
  return Button;
}

}  // namespace

TMainWindow::TMainWindow(TApplication& Application, TTrayShell& Shell)
    : Tray(this, Application, Shell), btnTray(this), Application(Application), Shell(Shell) {
  // "MS Sans Serif" 8 points at 96 pixels per inch: 11 pixels, which fits ten rows in the list.
  QFont Font = font();
  Font.setPixelSize(11);
  setFont(Font);
  SetClientSize(QSize(ClientWidth, ClientHeight));
  setWindowTitle(QStringLiteral("Velmora Works Automatic Connection"));
  setWindowIcon(Application.Icon);

  QWidget* Client = ClientArea();
  btnStart = SpeedButton(Client, QStringLiteral("Stop"), 2);
  btnMaint = SpeedButton(Client, QStringLiteral("Maintenance"), 91);
  btnAbout = SpeedButton(Client, QStringLiteral("About"), 179);
  BuildList();
  QWidget* Status = BuildStatusBar();
  Status->setGeometry(0, 189, ClientWidth, 18);
  BuildMenu();

  Tray.MinimizeApp = true;
  Tray.SetPopupMenu(&mu);
  Tray.OnClick = [this](QObject*) { TrayClick(); };
  btnTray.SetGlyph(TrayGlyph());
  btnTray.SetRightMargin(70);
  btnTray.SetAccessibleName(QStringLiteral("Send to tray"));
  btnTray.OnClick = [this](QObject*) { btnTrayClick(); };
  // The user's own autostart: the machine's (rlLocalMachine) is root's alone to write.
  AutoRun.SetRegistryLocation(rlCurrentUser);
  AutoRun.SetRun(ruRun);
  AutoRun.SetAction(acDelete);
  AutoRun.SetKeyValue("HUZ");

  // Queued: the dialog's modal loop must not run inside the click, or a press that comes over the
  // accessibility bus would get its answer only once the dialog has closed.
  connect(
      btnMaint, &QToolButton::clicked, this, [this] { btnMaintClick(); }, Qt::QueuedConnection);
  connect(btnAbout, &QToolButton::clicked, this, [this] { btnAboutClick(); });
  connect(lv, &QTreeWidget::itemDoubleClicked, this, [this] { lvDblClick(); });
}

void TMainWindow::BuildList() {
  lv = new QTreeWidget(ClientArea());
  lv->setGeometry(0, 26, ClientWidth, 163);
  lv->setAccessibleName(QStringLiteral("Entries"));
  lv->setRootIsDecorated(false);
  lv->setUniformRowHeights(true);
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);  // RowSelect
  lv->setSelectionMode(QAbstractItemView::SingleSelection);
  lv->setColumnCount(7);
  const QStringList Captions{"Status",     "No",          "Name",       "Adress",
                             "Local Name", "Remote Name", "Status Text"};
  lv->setHeaderLabels(Captions);
  const int Widths[] = {75, 26, 125, 125, 125, 125, 250};
  lv->header()->setStretchLastSection(false);
  for (int Column = 0; Column < 7; ++Column) lv->setColumnWidth(Column, Widths[Column]);
  lv->headerItem()->setTextAlignment(1, Qt::AlignCenter);
  for (int N = 1; N <= EntryCount; ++N) {
    auto* Row = new QTreeWidgetItem(lv);
    Row->setTextAlignment(1, Qt::AlignCenter);
  }
}

QWidget* TMainWindow::BuildStatusBar() {
  auto* Bar = new QWidget(ClientArea());
  auto* Layout = new QHBoxLayout(Bar);
  Layout->setContentsMargins(0, 2, 0, 0);
  Layout->setSpacing(2);
  const int Widths[] = {25, 100, 50};
  // What each panel shows, as screen readers name it.
  const QString Names[] = {QStringLiteral("Current entry"), QStringLiteral("Cycle status"),
                           QStringLiteral("Message")};
  for (int Panel = 0; Panel < 3; ++Panel) {
    auto* Label = new TValuePanel(Names[Panel], Bar);
    Label->setAlignment(Panel < 2 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    Label->setMinimumWidth(Widths[Panel]);
    if (Panel < 2) Label->setFixedWidth(Widths[Panel]);
    Layout->addWidget(Label, Panel == 2 ? 1 : 0);  // the last panel reaches to the right edge
    Panels[Panel] = Label;
  }
  return Bar;
}

void TMainWindow::BuildMenu() {
  MnuHUZ = mu.addAction(QStringLiteral("Velmora Automatic Connection"));
  mu.addSeparator();  // N1
  mnuMin = mu.addAction(QStringLiteral("Minimize"));
  mnuMax = mu.addAction(QStringLiteral("Maximize"));
  mu.addSeparator();  // N3
  mnuStart = mu.addAction(QStringLiteral("Start Pinging"));
  mnuStop = mu.addAction(QStringLiteral("Stop Pinging"));
  mu.addSeparator();  // N5
  mnuSound = mu.addAction(QStringLiteral("Sound"));
  mnuSound->setCheckable(true);
  mu.addSeparator();  // N2
  mu.addSeparator();  // N4
  mnuExit = mu.addAction(QStringLiteral("Exit"));
  // Two separators in a row stay two, as the menu was designed.
  mu.setSeparatorsCollapsible(false);

  connect(MnuHUZ, &QAction::triggered, this, [this] { MnuHUZClick(); });
  connect(mnuMin, &QAction::triggered, this, [this] { mnuMinClick(); });
  connect(mnuMax, &QAction::triggered, this, [this] { mnuMaxClick(); });
  connect(mnuSound, &QAction::triggered, this, [this] { mnuSoundClick(); });
  connect(mnuExit, &QAction::triggered, this, [this] { mnuExitClick(); });
}

void TMainWindow::Attach(TMain& Main) {
  Cycle = &Main;
  connect(btnStart, &QToolButton::clicked, this, [this] {
    UserCommand();
    Cycle->btnStartClick();
  });
  connect(mnuStart, &QAction::triggered, this, [this] {
    UserCommand();
    Cycle->mnuStartClick();
  });
  connect(mnuStop, &QAction::triggered, this, [this] {
    UserCommand();
    Cycle->mnuStopClick();
  });
}

void TMainWindow::SetPanelText(int Panel, const QByteArray& Text, int) {
  if (Panel == 2 && !HeldFailure.isEmpty()) return;
  if (Panel >= 0 && Panel < 3) Panels[size_t(Panel)]->setText(FromCp1252(Text));
}

void TMainWindow::RepaintStatusBar() {
  for (QLabel* Panel : Panels) Panel->repaint();
}

void TMainWindow::SetStartCaption(const QByteArray& Caption) {
  btnStart->setText(FromCp1252(Caption));
}

void TMainWindow::SetMaintEnabled(bool Enabled) {
  btnMaint->setEnabled(Enabled);
}

void TMainWindow::SetStartMenuEnabled(bool Enabled) {
  mnuStart->setEnabled(Enabled);
}

void TMainWindow::SetStopMenuEnabled(bool Enabled) {
  mnuStop->setEnabled(Enabled);
}

void TMainWindow::SetSoundChecked(bool Checked) {
  mnuSound->setChecked(Checked);
}

void TMainWindow::SetTrayToolTip(const QByteArray& Text) {
  Tray.SetToolTip(FromCp1252(Text));
}

void TMainWindow::SetTrayActive(bool Active) {
  Tray.SetActive(Active);
}

void TMainWindow::HideWindow() {
  SendToTray();
}

void TMainWindow::SendToTray() {
  if (Tray.HasNotificationArea()) {
    hide();
    NotifyFailure();
    return;
  }
  setWindowState(windowState() | Qt::WindowMinimized);
  NotifyFailure();
  if (NoAreaShown || !HeldFailure.isEmpty()) return;
  NoAreaShown = true;
  Panels[2]->setText(QStringLiteral("No notification area: the window is minimised instead."));
}

void TMainWindow::SetCaption(const QByteArray& Caption) {
  setWindowTitle(FromCp1252(Caption));
}

// Runs several times a tick: rows change in place, and only what differs is set. As the list's
// rebuild did, the selection goes and the list starts at its top row.
void TMainWindow::RefreshList() {
  if (!Cycle) return;
  for (int N = 1; N <= EntryCount; ++N) {
    const TConnectionEntry& Entry = Cycle->Config().Entry(N);
    const QString Texts[] = {FromCp1252(StatusName(Entry.Status)),
                             QString::number(N),
                             FromCp1252(Entry.Name),
                             FromCp1252(Entry.Address),
                             FromCp1252(Entry.LocalName),
                             FromCp1252(Entry.RemoteName),
                             FromCp1252(Cycle->StatusText()[size_t(N - 1)])};
    QTreeWidgetItem* Row = lv->topLevelItem(N - 1);
    for (int Column = 0; Column < 7; ++Column)
      if (Row->text(Column) != Texts[Column]) Row->setText(Column, Texts[Column]);
  }
  lv->clearSelection();
  lv->setCurrentItem(nullptr);
  lv->scrollToTop();
}

void TMainWindow::ProcessMessages() {
  QCoreApplication::processEvents();
}

void TMainWindow::ShowError(const QByteArray& Text) {
  QMessageBox::information(this, QCoreApplication::applicationName(), FromCp1252(Text));
}

// Before the first show the window is about to appear (with AutoRun, to be hidden then: that
// hide notifies).
void TMainWindow::ShowFailure(const QByteArray& Text) {
  HeldFailure = FromCp1252(Text);
  Panels[2]->setText(HeldFailure);
  FailureNotified = false;
  if (EverShown && (!isVisible() || isMinimized())) NotifyFailure();
}

void TMainWindow::NotifyFailure() {
  if (HeldFailure.isEmpty() || FailureNotified) return;
  FailureNotified = true;
  Shell.ShowMessage(windowTitle(), HeldFailure);
}

void TMainWindow::UserCommand() {
  HeldFailure.clear();
}

void TMainWindow::btnMaintClick() {
  if (!Cycle) return;
  // The dialog shows the passwords: a press before they have come from the store opens it once
  // they are there, and presses meanwhile add nothing.
  if (!Cycle->PasswordsRead()) {
    if (!MaintenanceDue) {
      MaintenanceDue = true;
      Cycle->WithPasswords([this] {
        MaintenanceDue = false;
        btnMaintClick();
      });
    }
    return;
  }
  if (!Cycle->MaintenanceAllowed()) return;
  // One dialog at a time: clicks that were queued before a dialog opened (a program that was
  // slow to run, a double click) reach this in the dialog's own loop, and a second dialog would
  // write its stale values over what the first one saved.
  if (QApplication::activeModalWidget()) return;
  const QList<QTreeWidgetItem*> Selected = lv->selectedItems();
  if (Selected.isEmpty()) return;
  UserCommand();
  TFrmSettings FrmSettings(this);
  FrmSettings.FrmMain = Cycle;
  FrmSettings.EntryNo = lv->indexOfTopLevelItem(Selected.first());
  const int Result = FrmSettings.ShowModal();
  if (Result == mrCancel) return;
  // After what the dialog stored, which a wait of the cycle under way may still hold back.
  Cycle->EntryDialogDone(Result == mrYes);
}

void TMainWindow::btnAboutClick() {
  QMessageBox::information(this, windowTitle(),
                           QStringLiteral("Velmora Automatic Connection\nVersion 1.1\n\n"
                                          "Velmora Works\nhttps://velmora.example/huz"));
}

void TMainWindow::MnuHUZClick() {
  // The lines are separated by carriage returns here, as they always were.
  QMessageBox::information(this, windowTitle(),
                           QStringLiteral("Velmora Works Automatic Connection\rVersion 1.0 Beta\r\r"
                                          "Velmora Works\rhttps://velmora.example/huz"));
}

void TMainWindow::btnTrayClick() {
  Tray.SetActive(true);
  SendToTray();
}

void TMainWindow::TrayClick() {
  BringToFront();
}

void TMainWindow::BringToFront() {
  // Wayland tells a client nothing of a minimise (xdg-shell has no such state and no request to
  // undo it), so Qt's state and show() change nothing there; a window mapped anew comes back.
  // Not while a dialog is open over it: hiding the window would close the dialog too.
  if (isVisible() && !QApplication::activeModalWidget() &&
      QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    Remapping = true;
    hide();
    Remapping = false;
  }
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  show();
  raise();
  activateWindow();
}

void TMainWindow::mnuMinClick() {
  setWindowState(Qt::WindowMinimized);
  show();
}

void TMainWindow::mnuMaxClick() {
  // Restores the normal state: the item never maximised.
  setWindowState(Qt::WindowNoState);
  BringToFront();
}

void TMainWindow::mnuSoundClick() {
  // The action has inverted its check mark already.
  if (Cycle) Cycle->SetSoundEnabled(mnuSound->isChecked());
}

void TMainWindow::mnuExitClick() {
  if (Cycle) Cycle->EndProgram();
}

void TMainWindow::BeforeDestruction() {
  if (!Cycle) return;
  AutoRun.SetAction(Cycle->Config().AutoRunEnabled == 1 ? acAdd : acDelete);
  AutoRun.SetActive(true);
}

void TMainWindow::showEvent(QShowEvent* Event) {
  TForm::showEvent(Event);
  // A restore from minimised, or a show the system makes by itself, keeps the window shown.
  if (Event->spontaneous() || Shown) return;
  Shown = true;
  EverShown = true;
  if (Cycle) Cycle->FormShow();
}

void TMainWindow::changeEvent(QEvent* Event) {
  TForm::changeEvent(Event);
  if (Event->type() == QEvent::WindowStateChange && isMinimized()) Application.Minimized(this);
}

// The close box ends the program as Exit does.
void TMainWindow::closeEvent(QCloseEvent* Event) {
  TForm::closeEvent(Event);
  mnuExitClick();
}

void TMainWindow::hideEvent(QHideEvent* Event) {
  TForm::hideEvent(Event);
  if (!Event->spontaneous() && !Remapping) Shown = false;
}
