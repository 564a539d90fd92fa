// The main window's widgets with the real cycle behind them (fake store, drive and sound), on
// Qt's offscreen platform: the list, the captions and enabled states, the status panels, the menu.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

#include "tests/ui/MainWindowFixture.h"
#include "ui/Settings.h"

namespace {

class MainWindowTest : public TMainWindowFixture {
 protected:
  void SetUp() override { Start(); }

  QStringList Menu() const {
    QStringList Texts;
    for (const QAction* Action : Window.mu.actions())
      Texts << (Action->isSeparator() ? QStringLiteral("-") : Action->text());
    return Texts;
  }
};

TEST_F(MainWindowTest, AfterStartUpTheListShowsTenEntriesOnHold) {
  ASSERT_EQ(Window.lv->topLevelItemCount(), 10);
  EXPECT_EQ(Row(0), (QStringList{"Hold", "1", "Name 1", "", "", "", ""}));
  EXPECT_EQ(Row(9), (QStringList{"Hold", "10", "Name 10", "", "", "", ""}));
  const QTreeWidgetItem* Header = Window.lv->headerItem();
  QStringList Captions;
  for (int Column = 0; Column < 7; ++Column) Captions << Header->text(Column);
  EXPECT_EQ(Captions, (QStringList{"Status", "No", "Name", "Adress", "Local Name", "Remote Name",
                                   "Status Text"}));
  // All ten rows fit: no scrolling needed.
  EXPECT_FALSE(Window.lv->verticalScrollBar()->isVisible());
  EXPECT_LE(Window.lv->visualItemRect(Window.lv->topLevelItem(9)).bottom(),
            Window.lv->viewport()->height());
}

TEST_F(MainWindowTest, StartAndStopSetCaptionsEnabledStatesAndPanels) {
  // Start-up leaves the cycle stopped.
  EXPECT_EQ(Window.btnStart->text(), "Start");
  EXPECT_TRUE(Window.btnMaint->isEnabled());
  EXPECT_TRUE(Window.mnuStart->isEnabled());
  EXPECT_FALSE(Window.mnuStop->isEnabled());
  EXPECT_EQ(Window.Panels[1]->text(), "Stopped");

  Window.btnStart->click();
  EXPECT_EQ(Window.btnStart->text(), "Stop");
  EXPECT_FALSE(Window.btnMaint->isEnabled());
  EXPECT_FALSE(Window.mnuStart->isEnabled());
  EXPECT_TRUE(Window.mnuStop->isEnabled());
  EXPECT_EQ(Window.Panels[0]->text(), "1");
  EXPECT_EQ(Window.Panels[2]->text(), "Status entry: Hold");
  EXPECT_EQ(Row(0)[6], "Status entry: Hold");

  Window.mnuStop->trigger();
  EXPECT_EQ(Window.btnStart->text(), "Start");
  EXPECT_TRUE(Window.btnMaint->isEnabled());
}

TEST_F(MainWindowTest, MenuHoldsItsTwelveItemsAndTheSoundFollowsItsCheck) {
  EXPECT_EQ(Menu(), (QStringList{"Velmora Automatic Connection", "-", "Minimize", "Maximize", "-",
                                 "Start Pinging", "Stop Pinging", "-", "Sound", "-", "-", "Exit"}));
  EXPECT_FALSE(Window.mnuSound->isChecked());
  Window.mnuSound->trigger();
  EXPECT_TRUE(Window.mnuSound->isChecked());
  EXPECT_EQ(Main->Config().SoundEnabled, 1);
  Window.mnuSound->trigger();
  EXPECT_EQ(Main->Config().SoundEnabled, 0);
}

TEST_F(MainWindowTest, MaintenanceOpensTheDialogOnlyWhenStoppedWithARowSelected) {
  // The entry each dialog shows; each is cancelled.
  QStringList Opened;
  const auto Maintenance = [&](const std::function<void()>& Press) {
    QTimer::singleShot(0, &Window, [&] {
      if (auto* Dialog = Window.findChild<TFrmSettings*>()) {
        Opened << Dialog->invNo->text();
        Dialog->btnCancel->click();
      }
    });
    Press();
    QCoreApplication::processEvents();  // the check above, when no dialog ran it
  };
  Maintenance([&] { Window.btnMaintClick(); });  // nothing selected
  Window.lv->setCurrentItem(Window.lv->topLevelItem(9));
  Maintenance([&] { Window.btnMaintClick(); });
  Window.lv->setCurrentItem(Window.lv->topLevelItem(0));
  Maintenance([&] { Window.lvDblClick(); });
  EXPECT_EQ(Opened, (QStringList{"10", "1"}));

  Window.btnStart->click();
  Window.lv->setCurrentItem(Window.lv->topLevelItem(0));
  Maintenance([&] { Window.btnMaintClick(); });
  Maintenance([&] { Window.lvDblClick(); });
  EXPECT_EQ(Opened, (QStringList{"10", "1"}));
  EXPECT_EQ(Window.findChild<TFrmSettings*>(), nullptr);
}

// The dialog shows the passwords from the store: Maintenance pressed before they have come opens
// it once they are there, and only once.
class MaintenanceBeforeThePasswords : public TMainWindowFixture {};

TEST_F(MaintenanceBeforeThePasswords, OpensTheDialogOnceTheyAreThere) {
  Store.Stored[PasswordKey(1)] = "stored";
  Show();
  EXPECT_EQ(Store.Calls, 0);
  QStringList Shown;
  const auto Maintenance = [&] {
    QTimer::singleShot(0, &Window, [&] {
      if (auto* Dialog = Window.findChild<TFrmSettings*>()) {
        Shown << Dialog->invPassword->text();
        Dialog->btnCancel->click();
      }
    });
    Window.btnMaintClick();
  };
  Window.lv->setCurrentItem(Window.lv->topLevelItem(0));
  Maintenance();
  EXPECT_EQ(Shown, QStringList{"stored"});
  WaitFor([] { return false; }, 50);
  EXPECT_EQ(Shown, QStringList{"stored"});
}

// Presses that were queued before the first dialog opened (a program that was slow to run them)
// and a double click on a row while a dialog is open open no second dialog; each visible dialog
// is cancelled after a few turns of its loop.
TEST_F(MainWindowTest, OneDialogAtATimeHoweverFastMaintenanceIsPressed) {
  Window.lv->setCurrentItem(Window.lv->topLevelItem(0));
  int Most = 0, Turns = 0;
  QTimer Watch;
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    QList<TFrmSettings*> Open;
    for (TFrmSettings* Dialog : Window.findChildren<TFrmSettings*>())
      if (Dialog->isVisible()) Open << Dialog;
    Most = std::max<int>(Most, Open.size());
    if (Open.isEmpty()) return;
    if (++Turns == 1) QTimer::singleShot(0, &Window, [&] { Window.lvDblClick(); });
    if (Turns >= 3) Open.last()->done(mrCancel);
  });
  Watch.start(0);
  for (int Press = 0; Press < 3; ++Press) Window.btnMaint->click();
  for (QDeadlineTimer Deadline(10000); !Deadline.hasExpired() && Turns < 3;)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::processEvents();
  EXPECT_GE(Turns, 3);
  EXPECT_EQ(Most, 1);
}

// A store that fails at start: its line stays in panel 2 through the ticks (the cycle's own lines
// go to the list) until the next user command. With AutoRun the window hides at the second tick;
// a hide while the line is held sends it as a desktop notification too, once.
class StartFailureTest : public TMainWindowFixture, public testing::WithParamInterface<bool> {};

TEST_P(StartFailureTest, StaysInPanelTwoUntilTheNextCommandAndIsNotifiedWhenHidden) {
  const bool AutoRun = GetParam();
  Settings.Block.AutoRunEnabled = AutoRun ? 1 : 0;
  Settings.Block.Entry(1).Status = esActive;
  Store.FailWith = QStringLiteral("locked");
  Show();
  // The window shows before the store is asked, unless its first show starts the cycle; the
  // first turn of the event loop asks it.
  EXPECT_EQ(Store.Calls, AutoRun ? 1 : 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(Store.Calls, 1);
  const QString Failure = "Cannot read the passwords from the password store: locked";
  EXPECT_EQ(Window.Panels[2]->text(), Failure);
  for (int Tick = 0; Tick < 4; ++Tick) Main->TmrTimer();
  EXPECT_EQ(Window.Panels[2]->text(), Failure);
  if (AutoRun) {
    EXPECT_NE(Main->StatusText()[0], QByteArray());  // the cycle went on
  }
  EXPECT_EQ(Window.isVisible(), !AutoRun);
  EXPECT_EQ(Shell.Messages, AutoRun ? QStringList{Failure} : QStringList());

  Window.TrayClick();
  Window.btnTrayClick();
  Window.TrayClick();
  Window.btnTrayClick();
  EXPECT_EQ(Shell.Messages, QStringList{Failure});
  Window.show();
  Window.btnStart->click();
  EXPECT_NE(Window.Panels[2]->text(), Failure);
  Main->TmrTimer();
  EXPECT_NE(Window.Panels[2]->text(), Failure);
}

INSTANTIATE_TEST_SUITE_P(AutoRun, StartFailureTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "On" : "Off";
                         });

// Messages carry host names from the settings file: never taken as markup.
TEST_F(MainWindowTest, StatusPanelsShowTextAsItIs) {
  Window.SetPanelText(2, "Resolving host '<b>x</b>'", 0);
  EXPECT_EQ(Window.Panels[2]->text(), "Resolving host '<b>x</b>'");
  EXPECT_EQ(Window.Panels[2]->textFormat(), Qt::PlainText);
}

TEST_F(MainWindowTest, ARefreshClearsTheSelectionAndChangesRowsInPlace) {
  QTreeWidgetItem* First = Window.lv->topLevelItem(0);
  First->setSelected(true);
  TEntryEdit Edit = Unedited(*Main, 1);
  Edit.Name = "Caf\xE9";
  Main->ApplyEntry(1, Edit);
  Window.RefreshList();
  EXPECT_EQ(Window.lv->topLevelItem(0), First);
  EXPECT_EQ(First->text(2), QString::fromUtf8("Caf\u00e9"));
  EXPECT_TRUE(Window.lv->selectedItems().isEmpty());
}

TEST_F(MainWindowTest, TheTrayIconShowsTheCycleAndOpensTheMenu) {
  EXPECT_TRUE(Window.Tray.Active());
  EXPECT_EQ(Shell.Adds, 1);
  EXPECT_EQ(Shell.Menu, &Window.mu);
  Window.btnStart->click();  // entry 1 is on hold: the tip names the stopped or active cycle
  EXPECT_EQ(Shell.Tip, QByteArray(Window.Tray.ToolTip().toLatin1()));
  EXPECT_FALSE(Shell.Tip.isEmpty());
}

// Hidden into the notification area where there is one; minimised where there is none, since a
// hidden window could not be reached again, with one line about it in panel 2 and nothing else.
TEST_F(MainWindowTest, SendingToTheTrayHidesOrMinimisesByTheNotificationArea) {
  for (const bool Present : {true, false}) {
    SCOPED_TRACE(Present);
    Shell.Present = Present;
    Window.showNormal();
    const QStringList Before = Row(0);
    Window.btnTrayClick();
    EXPECT_TRUE(Window.Tray.Active());
    EXPECT_EQ(Window.isVisible(), !Present);
    if (!Present) {
      EXPECT_TRUE(Window.isMinimized());
      EXPECT_EQ(Window.Panels[2]->text(), "No notification area: the window is minimised instead.");
      EXPECT_EQ(Row(0), Before);
      Window.Panels[2]->clear();
      Window.showNormal();
      Window.HideWindow();  // the first tick of an autostarted cycle: the line only once
      EXPECT_TRUE(Window.isMinimized());
      EXPECT_EQ(Window.Panels[2]->text(), "");
    }
    Window.TrayClick();
    EXPECT_TRUE(Window.isVisible());
    EXPECT_FALSE(Window.isMinimized());
  }
}

// Both product boxes show their five lines one under the other, whether the text separates them
// with line feeds (About) or carriage returns (the menu's first item), as the system's message box
// did.
TEST_F(MainWindowTest, TheProductBoxesShowTheirTextsAsLines) {
  const std::function<void()> Clicks[] = {[&] { Window.btnAboutClick(); },
                                          [&] { Window.MnuHUZClick(); }};
  std::vector<int> Heights;
  for (const std::function<void()>& Click : Clicks) {
    QString Text;
    QTimer::singleShot(0, [&] {
      QWidget* Box = QApplication::activeModalWidget();
      ASSERT_TRUE(Box);
      const auto* Label = Box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      ASSERT_TRUE(Label);
      Text = Label->text();
      Heights.push_back(Label->sizeHint().height());
      EXPECT_GE(Heights.back(), 5 * QFontMetrics(Label->font()).height());
      Box->close();
    });
    Click();
    const QStringList Lines = Text.split(QRegularExpression(QStringLiteral("[\r\n]")));
    ASSERT_EQ(Lines.size(), 5) << Text.toStdString();
    EXPECT_EQ(Lines[2], "");
  }
  ASSERT_EQ(Heights.size(), 2u);
  EXPECT_EQ(Heights[0], Heights[1]);
}

}  // namespace
