// The entry dialog on Qt's offscreen platform, opened by the main window with the real cycle
// behind it: what it shows, what it stores and when, its limits, and the save that follows it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "platform/CodePage.h"
#include "tests/support/PrivateMounts.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/Settings.h"
#include "ui/ValuePanel.h"

namespace {

QByteArray ReadFile(const QByteArray& Name) {
  QFile File(QFile::decodeName(Name));
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Types Text into Widget one character at a time, as a keyboard with every character would.
void Type(QWidget* Widget, const QString& Text) {
  for (const QChar Char : Text) {
    QKeyEvent Press(QEvent::KeyPress, 0, Qt::NoModifier, QString(Char));
    QCoreApplication::sendEvent(Widget, &Press);
  }
}

QString AccessibleName(QObject* Object) {
  QAccessibleInterface* Interface = QAccessible::queryAccessibleInterface(Object);
  return Interface ? Interface->text(QAccessible::Name) : QString();
}

// What a screen reader reads as the object's text; null without a text interface.
QString AccessibleText(QObject* Object) {
  QAccessibleInterface* Interface = QAccessible::queryAccessibleInterface(Object);
  QAccessibleTextInterface* Text = Interface ? Interface->textInterface() : nullptr;
  return Text ? Text->text(0, Text->characterCount()) : QString();
}

// Gives the message Text for the entry it is asked to resolve, and no lookup ends.
class TDisplayingPing : public TPing {
 public:
  explicit TDisplayingPing(QByteArray Text) : TPing(nullptr), Text(std::move(Text)) {}
  void ResolveHost(const QByteArray&) override { OnDisplay(this, nullptr, Text); }

 private:
  const QByteArray Text;
};

class SettingsTest : public TMainWindowFixture {
 protected:
  // The dialog for list row Row, shown without a modal loop of its own.
  std::unique_ptr<TFrmSettings> Show(int Row) {
    auto Dialog = std::make_unique<TFrmSettings>(&Window);
    Dialog->FrmMain = Main.get();
    Dialog->EntryNo = Row;
    Dialog->show();
    return Dialog;
  }

  // Selects Row, presses Maintenance and runs Inside on the open dialog, which Inside must end.
  void Maintenance(int Row, const std::function<void(TFrmSettings&)>& Inside) {
    Window.lv->setCurrentItem(Window.lv->topLevelItem(Row));
    bool Opened = false;
    QTimer::singleShot(0, &Window, [&] {
      auto* Dialog = Window.findChild<TFrmSettings*>();
      if (!Dialog) return;
      Opened = true;
      Inside(*Dialog);
      if (Dialog->isVisible()) {
        ADD_FAILURE() << "the dialog is still open";
        Dialog->done(mrCancel);
      }
    });
    Window.btnMaintClick();
    EXPECT_TRUE(Opened);
  }

  std::vector<TEdit*> SevenEdits(const TFrmSettings& Dialog) const {
    return {Dialog.invName,     Dialog.invAddress,  Dialog.invLocalName, Dialog.invRemoteName,
            Dialog.invUserName, Dialog.invPassword, Dialog.invTimer};
  }
};

TEST_F(SettingsTest, ScreenReadersHearTheControlsByTheirLabelsInFocusOrder) {
  Start();
  const auto Dialog = Show(0);
  EXPECT_EQ(Dialog->windowTitle(), "Settings");
  EXPECT_EQ(Dialog->minimumSize(), QSize(577, 284));
  EXPECT_EQ(Dialog->maximumSize(), QSize(577, 284));
  EXPECT_EQ(Dialog->font().pixelSize(), 11);

  // The focus chain from the first edit round to it again, as the Tab key walks it.
  QStringList Heard;
  QWidget* Widget = Dialog->invName;
  do {
    if (Widget->focusPolicy() & Qt::TabFocus) Heard << AccessibleName(Widget);
    Widget = Widget->nextInFocusChain();
  } while (Widget != Dialog->invName);
  // The buttons last, so that the keyboard alone can end the dialog.
  EXPECT_EQ(Heard,
            (QStringList{"Name", "Address", "Local Name", "Remote Name", "User Name", "Password",
                         "Hold", "Timer", "Sound", "AutoRun", "OK", "OK/Save", "Cancel"}));

  // The read-only values are named by the captions beside them and read as their text; no
  // other control is named after its internal name, and labels keep their own text.
  const std::pair<QLabel*, QString> Values[] = {{Dialog->invNo, "No"},
                                                {Dialog->invStatus, "Status"},
                                                {Dialog->invLastPing, "Last Ping"},
                                                {Dialog->invDescription, "Description"}};
  for (const auto& [Value, Name] : Values) {
    SCOPED_TRACE(Name.toStdString());
    EXPECT_EQ(AccessibleName(Value), Name);
    EXPECT_EQ(AccessibleText(Value), Value->text());
  }
  EXPECT_EQ(AccessibleText(Dialog->invStatus), "Hold");
  for (QWidget* Child : Dialog->findChildren<QWidget*>()) {
    SCOPED_TRACE(Child->metaObject()->className());
    if (!qobject_cast<TValuePanel*>(Child)) {
      EXPECT_TRUE(Child->accessibleName().isEmpty());
    }
  }
  EXPECT_EQ(AccessibleName(Dialog->Panel5), "Description");

  Dialog->invPassword->SetText(QStringLiteral("secret"));
  EXPECT_EQ(Dialog->invPassword->echoMode(), QLineEdit::Password);
  EXPECT_NE(Dialog->invPassword->displayText(), "secret");
}

TEST_F(SettingsTest, ShowsTheEntryAndTheSettings) {
  TConnectionEntry& Entry = Settings.Block.Entry(3);
  Entry.Status = esConnected;
  Entry.Name = "Caf\xE9";
  Entry.Address = "files.example";
  Entry.LocalName = "X:";
  Entry.RemoteName = "\\\\198.18.3.2\\share";
  Entry.UserName = "anna";
  Entry.Password = "secret";
  Settings.Block.Entry(4).LastPing = 45000.75;  // entry 3's is stamped when it is served
  Settings.Block.TimerInterval = 2500;
  Settings.Block.SoundEnabled = 7;  // on when nonzero
  Settings.Block.AutoRunEnabled = 1;
  Start({}, std::make_unique<TDisplayingPing>("<b>Received</b> 1"));
  TickRoundTo(*Main, 3);  // the first show started the cycle
  ASSERT_EQ(Main->StatusText()[2], "<b>Received</b> 1");
  QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
  const auto Dialog = Show(2);
  const auto Unserved = Show(3);
  QLocale::setDefault(QLocale::system());

  EXPECT_EQ(Dialog->EntryNo, 3);
  EXPECT_EQ(Dialog->invNo->text(), "3");
  EXPECT_FALSE(Dialog->chkHold->isChecked());
  EXPECT_EQ(Dialog->invStatus->text(), "Connected");
  const QStringList Shown{Dialog->invName->text(),      Dialog->invAddress->text(),
                          Dialog->invLocalName->text(), Dialog->invRemoteName->text(),
                          Dialog->invUserName->text(),  Dialog->invPassword->text()};
  EXPECT_EQ(Shown, (QStringList{QString::fromUtf8("Caf\u00e9"), "files.example",
                                "X:", "\\\\198.18.3.2\\share", "anna", "secret"}));
  EXPECT_EQ(Unserved->invLastPing->text(), "15.03.23 18:00:00");
  EXPECT_EQ(Dialog->invDescription->text(), "<b>Received</b> 1");
  EXPECT_EQ(Dialog->invDescription->textFormat(), Qt::PlainText);
  EXPECT_EQ(Dialog->invTimer->text(), "2500");
  EXPECT_TRUE(Dialog->chkSound->isChecked());
  EXPECT_TRUE(Dialog->chkAutoRun->isChecked());
  for (TEdit* Edit : SevenEdits(*Dialog)) EXPECT_TRUE(Edit->isEnabled());
}

TEST_F(SettingsTest, AnEntryOnHoldOpensWithTheSevenEditsDisabledAndOkKeepsItsStrings) {
  Settings.Block.Entry(1).Address = "host";
  Start();
  const TConnectionEntry Before = Main->Config().Entry(1);
  const auto Dialog = Show(0);
  EXPECT_TRUE(Dialog->chkHold->isChecked());
  EXPECT_EQ(Dialog->invStatus->text(), "Hold");
  for (TEdit* Edit : SevenEdits(*Dialog)) EXPECT_FALSE(Edit->isEnabled());
  EXPECT_TRUE(Dialog->chkHold->isEnabled());
  EXPECT_TRUE(Dialog->chkSound->isEnabled());
  Dialog->btnOK->click();
  EXPECT_EQ(Dialog->result(), mrOk);
  const TConnectionEntry& After = Main->Config().Entry(1);
  EXPECT_EQ(After.Status, esHold);
  EXPECT_EQ(After.Name, Before.Name);
  EXPECT_EQ(After.Address, "host");
}

TEST_F(SettingsTest, UncheckingHoldGivesActiveWhateverTheStatusWas) {
  // Entries 2 to 6.
  const quint8 Statuses[] = {esActive, esPinging, esStopped, esConnected, 7};
  for (int N = 2; N <= 6; ++N) Settings.Block.Entry(N).Status = Statuses[N - 2];
  Start();
  for (int N = 2; N <= 6; ++N) {
    const quint8 Status = Statuses[N - 2];
    SCOPED_TRACE(int(Status));
    const auto Dialog = Show(N - 1);
    EXPECT_FALSE(Dialog->chkHold->isChecked());
    EXPECT_EQ(Dialog->invStatus->text(), QString::fromLatin1(StatusName(Status)));
    Dialog->chkHold->click();
    EXPECT_EQ(Main->Config().Entry(N).Status, esHold);  // at once, not at OK
    EXPECT_EQ(Dialog->invStatus->text(), "Hold");
    for (TEdit* Edit : SevenEdits(*Dialog)) EXPECT_FALSE(Edit->isEnabled());
    Dialog->chkHold->click();
    EXPECT_EQ(Main->Config().Entry(N).Status, esActive);
    EXPECT_EQ(Dialog->invStatus->text(), "Active");
    for (TEdit* Edit : SevenEdits(*Dialog)) EXPECT_TRUE(Edit->isEnabled());
  }
}

TEST_F(SettingsTest, CancelAndTheCloseBoxKeepAHoldChangeAndStoreNothingElse) {
  Settings.Block.Entry(1).Status = esActive;
  Start();
  const std::pair<const char*, std::function<void(TFrmSettings&)>> Ways[] = {
      {"Cancel", [](TFrmSettings& Dialog) { Dialog.btnCancel->click(); }},
      {"close box", [](TFrmSettings& Dialog) { Dialog.close(); }},
      {"Space on Cancel",
       [](TFrmSettings& Dialog) { QTest::keyClick(Dialog.btnCancel, Qt::Key_Space); }},
  };
  for (const auto& [Way, Leave] : Ways) {
    SCOPED_TRACE(Way);
    const bool WasHold = Main->Config().Entry(1).Status == esHold;
    TFrmSettings Dialog(&Window);
    Dialog.FrmMain = Main.get();
    QTimer::singleShot(0, &Dialog, [&, Leave = Leave] {
      Dialog.chkHold->click();
      Dialog.invName->SetText(QStringLiteral("changed"));
      Dialog.invTimer->SetText(QStringLiteral("1"));
      Dialog.chkSound->click();
      Leave(Dialog);
    });
    EXPECT_EQ(Dialog.ShowModal(), mrCancel);
    EXPECT_EQ(Main->Config().Entry(1).Status, WasHold ? esActive : esHold);
    EXPECT_EQ(Main->Config().Entry(1).Name, "Name 1");
    EXPECT_EQ(Main->Config().TimerInterval, 0);
    EXPECT_EQ(Main->Config().SoundEnabled, 0);
  }
}

// No key is bound to OK or Cancel: Escape and Return, wherever the focus is, leave the dialog
// open with what was typed; Space presses the button that has the focus.
TEST_F(SettingsTest, TheKeyboardEndsTheDialogOnlyWithSpaceOnAButton) {
  Settings.Block.Entry(1).Status = esActive;
  Start();
  // The window is active when the dialog opens, as the window manager makes a new window, with
  // the focus on its first button.
  Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &Window; }));
  const std::pair<QToolButton * TFrmSettings::*, int> Buttons[] = {
      {&TFrmSettings::btnOK, mrOk}, {&TFrmSettings::bntOKandSAVE, mrYes}};
  for (const auto& [Button, Result] : Buttons) {
    SCOPED_TRACE(Result);
    TFrmSettings Dialog(&Window);
    Dialog.FrmMain = Main.get();
    const QString Typed = QStringLiteral("typed %1").arg(Result);
    QTimer::singleShot(0, &Dialog, [&, Button = Button] {
      // The keyboard starts on the first edit once the dialog's own window is active, which the
      // window system tells after the show. (qWaitForWindowActive does not wait for that: a
      // window counts as active while its transient parent is.)
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &Dialog; }));
      EXPECT_EQ(QApplication::focusWidget(), Dialog.invName);
      Dialog.invName->SetText(Typed);
      QWidget* const Focuses[] = {Dialog.invName, Dialog.*Button};
      for (QWidget* Focus : Focuses) {
        for (const Qt::Key Key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
          QTest::keyClick(Focus, Key);
          EXPECT_TRUE(Dialog.isVisible()) << Key;
        }
      }
      QTest::keyClick(Dialog.*Button, Qt::Key_Space);
      if (Dialog.isVisible()) Dialog.done(mrCancel);
    });
    EXPECT_EQ(Dialog.ShowModal(), Result);
    EXPECT_EQ(Main->Config().Entry(1).Name, Typed.toLatin1());
  }
}

// The tray menu's Sound mark follows the switch the dialog stores, so that the next click on
// Sound turns it over.
TEST_F(SettingsTest, TheSoundMarkFollowsTheDialog) {
  Start();
  const std::pair<QToolButton * TFrmSettings::*, bool> Buttons[] = {
      {&TFrmSettings::btnOK, true},
      {&TFrmSettings::bntOKandSAVE, true},
      {&TFrmSettings::btnCancel, false},
      {&TFrmSettings::btnOK, true}};
  for (const auto& [Button, Stores] : Buttons) {
    const bool Before = Main->Config().SoundEnabled != 0;
    SCOPED_TRACE(std::string(Stores ? "stored " : "cancelled ") + (Before ? "on" : "off"));
    Maintenance(0, [Button = Button](TFrmSettings& Dialog) {
      Dialog.chkSound->click();
      (Dialog.*Button)->click();
    });
    const bool After = Stores ? !Before : Before;
    EXPECT_EQ(Main->Config().SoundEnabled != 0, After);
    EXPECT_EQ(Window.mnuSound->isChecked(), After);
    Window.mnuSound->trigger();
    EXPECT_EQ(Main->Config().SoundEnabled != 0, !After);
    EXPECT_EQ(Window.mnuSound->isChecked(), !After);
  }
}

TEST_F(SettingsTest, TheTimerTextBecomesTheIntervalByTheRuntimesRules) {
  Settings.Block.Entry(1).Status = esActive;
  Start();
  const std::pair<const char*, qint32> Cases[] = {
      {"", 5000},   {"abc", 5000}, {"12a", 5000}, {"  10000", 10000}, {"$1F4", 500},
      {"0x10", 16}, {"x1F", 31},   {"-5", -5},    {"0", 0},           {"2147483648", 5000},
  };
  for (const auto& [Text, Interval] : Cases) {
    SCOPED_TRACE(Text);
    const auto Dialog = Show(0);
    Dialog->invTimer->SetText(QString::fromLatin1(Text));
    Dialog->btnOK->click();
    EXPECT_EQ(Main->Config().TimerInterval, Interval);
  }
}

// Every byte but 0 in a name of 255 characters, and an interval of seven digits.
TEST_F(SettingsTest, LongerStoredValuesSurviveOkWhole) {
  QByteArray Name;
  for (int Byte = 1; Byte < 256; ++Byte) Name.append(char(Byte));
  Settings.Block.Entry(1).Status = esActive;
  Settings.Block.Entry(1).Name = Name;
  Settings.Block.TimerInterval = 1000000;
  Start();
  const auto Dialog = Show(0);
  EXPECT_EQ(Dialog->invName->text().size(), 255);
  EXPECT_EQ(Dialog->invTimer->text(), "1000000");
  Dialog->btnOK->click();
  EXPECT_EQ(Main->Config().Entry(1).Name, Name);
  EXPECT_EQ(Main->Config().TimerInterval, 1000000);
}

TEST_F(SettingsTest, TypingAndPastingStopAtTheLimitButKeepALongerStoredText) {
  Settings.Block.Entry(1).Status = esActive;
  Start();
  const QString Stored(255, u's');
  struct Case {
    const char* What;
    bool Timer;
    QString Shown;
    std::function<void(TEdit&)> Edit;
    QString Expected;
  };
  const Case Cases[] = {
      {"typing 251", false, "", [](TEdit& E) { Type(&E, QString(251, u'a')); }, QString(250, u'a')},
      {"pasting past 250", false, QString(249, u'a'), [](TEdit& E) { E.insert("bc"); },
       QString(249, u'a') + "b"},
      {"pasting up to 250", false, QString(248, u'a'), [](TEdit& E) { E.insert("bc"); },
       QString(248, u'a') + "bc"},
      {"typing into 255", false, Stored, [](TEdit& E) { Type(&E, "x"); }, Stored},
      {"retyping within 255", false, Stored,
       [](TEdit& E) {
         E.backspace();
         Type(&E, "xy");
       },
       QString(254, u's') + "x"},
      // Undo brings the longer text back; typing still cannot add to it.
      {"undo, then typing", false, Stored,
       [](TEdit& E) {
         E.backspace();
         E.undo();
         Type(&E, "xy");
       },
       Stored},
      {"replacing 255", false, Stored,
       [](TEdit& E) {
         E.selectAll();
         Type(&E, "new");
       },
       "new"},
      {"typing 7 digits", true, "", [](TEdit& E) { Type(&E, "1234567"); }, "123456"},
      {"typing into 7 digits", true, "1000000", [](TEdit& E) { Type(&E, "1"); }, "1000000"},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    const auto Dialog = Show(0);
    TEdit& Edit = c.Timer ? *Dialog->invTimer : *Dialog->invName;
    Edit.SetText(c.Shown);
    Edit.setFocus();
    c.Edit(Edit);
    EXPECT_EQ(Edit.text(), c.Expected);
    Dialog->btnOK->click();
    if (!c.Timer) {
      EXPECT_EQ(Main->Config().Entry(1).Name, ToCp1252(c.Expected));
    }
  }
}

// Puts Text on the clipboard: on an X server through another client (xclip), so that the paste
// crosses the X selection as one from another program does; offscreen through Qt's own.
class TClipboard {
 public:
  explicit TClipboard(const QString& Text) {
    if (QGuiApplication::platformName() == "xcb") {
      Owner.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                            QStringLiteral("clipboard"), QStringLiteral("-i")});
      Owner.write(Text.toUtf8());
      Owner.closeWriteChannel();
    } else {
      QGuiApplication::clipboard()->setText(Text);
    }
    for (QDeadlineTimer Deadline(10000);
         !Deadline.hasExpired() && QGuiApplication::clipboard()->text() != Text;)
      QTest::qWait(20);
  }
  ~TClipboard() {
    Owner.kill();
    Owner.waitForFinished();
  }

 private:
  QProcess Owner;
};

// A paste longer than the room left keeps the part that fits, wherever it goes.
TEST_F(SettingsTest, APasteKeepsThePartThatFits) {
  Settings.Block.Entry(1).Status = esActive;
  Start();
  struct Case {
    const char* What;
    QString Shown;
    int Cursor;  // -1: everything selected
    QString Pasted;
    QString Expected;
  };
  const QString Long(300, u'p');
  const Case Cases[] = {
      {"over an emptied field", "old", -1, Long, QString(250, u'p')},
      {"at the end", QString(248, u'a'), 248, "xyz", QString(248, u'a') + "xy"},
      {"in the middle", QString(248, u'a'), 10, "xyz",
       QString(10, u'a') + "xy" + QString(238, u'a')},
      {"into a full field", QString(250, u'a'), 0, "xyz", QString(250, u'a')},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    const auto Dialog = Show(0);
    TEdit& Edit = *Dialog->invName;
    Edit.SetText(c.Shown);
    Edit.setFocus();
    if (c.Cursor < 0)
      Edit.selectAll();
    else
      Edit.setCursorPosition(c.Cursor);
    {
      const TClipboard Clipboard(c.Pasted);
      ASSERT_EQ(QGuiApplication::clipboard()->text(), c.Pasted);
      QTest::keySequence(&Edit, QKeySequence::Paste);
    }
    EXPECT_EQ(Edit.text(), c.Expected);
    Dialog->btnOK->click();
    EXPECT_EQ(Main->Config().Entry(1).Name, ToCp1252(c.Expected));
  }
}

TEST_F(SettingsTest, ANameOfTwoHundredFiftyTypedCharactersIsStoredWhole) {
  Settings.Block.Entry(1).Status = esActive;
  Start();
  const QByteArray Name = QByteArray("\xC4\x80").repeated(125);  // Ä and €
  const auto Dialog = Show(0);
  Dialog->invName->clear();
  Type(Dialog->invName, FromCp1252(Name));
  Dialog->btnOK->click();
  EXPECT_EQ(Main->Config().Entry(1).Name, Name);
}

// The same edits through OK and OK/Save; only OK/Save writes the file and the store.
class SettingsButtonTest : public SettingsTest, public testing::WithParamInterface<bool> {};

TEST_P(SettingsButtonTest, OkAndOkSaveStoreTheSameValues) {
  const bool Save = GetParam();
  Settings.Block.Entry(4).Status = esConnected;
  Settings.Block.Entry(4).LastPing = 45000.5;
  Settings.Block.TimerInterval = 10000;
  Start();
  const QByteArray Before = ReadFile(Main->SettingsFileName());
  Maintenance(3, [&](TFrmSettings& Dialog) {
    Dialog.invName->SetText(QString::fromUtf8("B\u00fcro"));
    Dialog.invAddress->SetText(QStringLiteral("files.example"));
    Dialog.invLocalName->SetText(QStringLiteral("Y:"));
    Dialog.invRemoteName->SetText(QStringLiteral("\\\\198.18.3.2\\office"));
    Dialog.invUserName->SetText(QStringLiteral("anna"));
    Dialog.invPassword->clear();
    Type(Dialog.invPassword, QStringLiteral("pa ss\u20ac"));
    Dialog.invTimer->SetText(QStringLiteral("2500"));
    Dialog.chkSound->click();
    Dialog.chkAutoRun->click();
    (Save ? Dialog.bntOKandSAVE : Dialog.btnOK)->click();
    EXPECT_EQ(Dialog.result(), Save ? mrYes : mrOk);
  });

  const TConnectionEntry& Entry = Main->Config().Entry(4);
  EXPECT_EQ(Entry.Name, "B\xFCro");
  EXPECT_EQ(Entry.Address, "files.example");
  EXPECT_EQ(Entry.LocalName, "Y:");
  EXPECT_EQ(Entry.RemoteName, "\\\\198.18.3.2\\office");
  EXPECT_EQ(Entry.UserName, "anna");
  EXPECT_EQ(Entry.Password, "pa ss\x80");
  EXPECT_EQ(Entry.Status, esConnected);  // the dialog never writes these
  EXPECT_EQ(Entry.LastPing, 45000.5);
  EXPECT_EQ(Main->Config().TimerInterval, 2500);
  EXPECT_EQ(Main->Config().SoundEnabled, 1);
  EXPECT_EQ(Main->Config().AutoRunEnabled, 1);
  EXPECT_EQ(Row(3)[2], QString::fromUtf8("B\u00fcro"));  // the list was refreshed

  if (!Save) {
    EXPECT_EQ(ReadFile(Main->SettingsFileName()), Before);
    EXPECT_FALSE(Store.Stored.contains(PasswordKey(4)));
    return;
  }
  TSettingsBlock Expected = Main->Config();
  for (TConnectionEntry& Each : Expected.Entries) Each.Password.clear();
  EXPECT_EQ(ReadFile(Main->SettingsFileName()), EncodeSettings(Expected, SettingsFileSize));
  EXPECT_EQ(Store.Stored.value(PasswordKey(4)), "pa ss\x80");
  EXPECT_EQ(Window.Panels[2]->text(), "");
}

INSTANTIATE_TEST_SUITE_P(Buttons, SettingsButtonTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "OkSave" : "Ok";
                         });

// The failure goes to panel 2 only; what stands at the file's name stays as it was.
class SettingsSaveFailureTest : public SettingsTest, public testing::WithParamInterface<bool> {};

TEST_P(SettingsSaveFailureTest, AFailedSaveIsShownInTheStatusBar) {
  // The settings file's name is a directory, or lies below a file.
  const bool Directory = GetParam();
  QTemporaryDir Dir;
  const QByteArray Root = QFile::encodeName(Dir.path());
  const QByteArray FileName = Directory ? Root + "/folder" : Root + "/file/huz.set";
  const QByteArray Kept = Directory ? Root + "/folder/inside" : Root + "/file";
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder")));
  QFile File(QFile::decodeName(Kept));
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write("old bytes");
  File.close();

  Start(FileName);
  Maintenance(0, [](TFrmSettings& Dialog) {
    Dialog.chkHold->click();
    Dialog.invName->SetText(QStringLiteral("kept in memory"));
    Dialog.bntOKandSAVE->click();
  });
  EXPECT_TRUE(Window.Panels[2]->text().startsWith(
      QStringLiteral("Cannot save the settings to \"%1\": ").arg(QFile::decodeName(FileName))))
      << qPrintable(Window.Panels[2]->text());
  EXPECT_EQ(Main->StatusText()[0], "");
  EXPECT_EQ(Main->Config().Entry(1).Name, "kept in memory");
  EXPECT_EQ(Row(0)[2], "kept in memory");
  EXPECT_EQ(ReadFile(Kept), "old bytes");
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{"file", "folder"}).mid(Directory ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Names, SettingsSaveFailureTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Directory" : "BelowAFile";
                         });

// OK/Save onto a full filesystem (a tmpfs of the test's own in a private mount namespace): the old
// file stays whole, nothing is left beside it, and panel 2 says why.
struct TFullCase {
  const char* Title;
  QString More;      // options of the tmpfs
  qint64 LeftBytes;  // the room a filler leaves; -1: no filler
};

class FullFilesystemTest : public SettingsTest, public testing::WithParamInterface<TFullCase> {};

TEST_P(FullFilesystemTest, KeepsTheOldFileAndShowsTheFailure) {
  const TFullCase& Case = GetParam();
  ASSERT_EQ(PrivateMountsForThisThread(), QString());
  QTemporaryDir Dir;
  ASSERT_EQ(MountTmpfs(Dir.path(), QStringLiteral("64k"), Case.More), QString());
  const QByteArray FileName = QFile::encodeName(Dir.path()) + "/huz.set";
  TFakeStore Unused;
  ASSERT_TRUE(QFile::copy(QFile::decodeName(Settings.Write(Unused)), QFile::decodeName(FileName)));
  const QByteArray Old = ReadFile(FileName);
  ASSERT_EQ(Old.size(), SettingsFileSize);
  if (Case.LeftBytes >= 0) {
    // Written until the filesystem refuses, then cut back by the room to leave.
    QFile Filler(Dir.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(Filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray Page(4096, 'f');
    while (Filler.write(Page) == Page.size()) {
    }
    Filler.close();
    ASSERT_TRUE(Filler.resize(qMax<qint64>(0, Filler.size() - Case.LeftBytes)));
  }
  const QStringList Files = QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden);

  Start(FileName);
  Maintenance(0, [](TFrmSettings& Dialog) {
    Dialog.chkHold->click();
    Dialog.invName->SetText(QStringLiteral("kept in memory"));
    Dialog.bntOKandSAVE->click();
  });
  EXPECT_EQ(Window.Panels[2]->text(),
            QStringLiteral("Cannot save the settings to \"%1\": No space left on device")
                .arg(QFile::decodeName(FileName)));
  EXPECT_EQ(Main->Config().Entry(1).Name, "kept in memory");
  EXPECT_EQ(ReadFile(FileName), Old);
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), Files);
  EXPECT_EQ(Unmount(Dir.path()), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullFilesystemTest,
    testing::Values(TFullCase{"NoByteLeft", {}, 0}, TFullCase{"RoomForPartOfTheFile", {}, 8192},
                    TFullCase{"NoFileLeftToMake", QStringLiteral("nr_inodes=2"), -1}),
    [](const testing::TestParamInfo<TFullCase>& Info) { return std::string(Info.param.Title); });

// After a load that could not ask the store, an untouched empty password must not remove the
// stored one; a typed one replaces it and a cleared one removes it.
TEST_F(SettingsTest, OnlyAChangedPasswordCountsAsKnown) {
  Settings.Block.Entry(1).Status = esActive;
  Settings.Block.Entry(1).Password = "stored";
  Store.FailWith = QStringLiteral("the keyring is locked");
  Start();
  ASSERT_EQ(Main->Config().Entry(1).Password, "");
  Store.FailWith.clear();
  const auto Save = [&](const std::function<void(TFrmSettings&)>& Edit) {
    Window.Panels[2]->clear();  // the store's failure at the load
    Maintenance(0, [&](TFrmSettings& Dialog) {
      Edit(Dialog);
      Dialog.bntOKandSAVE->click();
    });
    EXPECT_EQ(Window.Panels[2]->text(), "");
  };

  Save([](TFrmSettings& Dialog) { Dialog.invName->SetText(QStringLiteral("renamed")); });
  EXPECT_EQ(Store.Stored.value(PasswordKey(1)), "stored");
  Save([](TFrmSettings& Dialog) {
    Type(Dialog.invPassword, QStringLiteral("ab"));
    Dialog.invPassword->backspace();
    Dialog.invPassword->backspace();
  });
  EXPECT_EQ(Store.Stored.value(PasswordKey(1)), "stored");
  Save([](TFrmSettings& Dialog) { Type(Dialog.invPassword, QStringLiteral("new")); });
  EXPECT_EQ(Store.Stored.value(PasswordKey(1)), "new");
  Save([](TFrmSettings& Dialog) { Dialog.invPassword->clear(); });
  EXPECT_FALSE(Store.Stored.contains(PasswordKey(1)));
  // The file's password slot stays empty throughout.
  EXPECT_EQ(ReadFile(Main->SettingsFileName()).mid(8 + 1281, 256), QByteArray(256, '\0'));
}

// Exit from the tray while the dialog is open: the dialog ends as Cancel, nothing is stored or
// saved, and the program's loop ends.
TEST_F(SettingsTest, ExitDuringTheDialogActsAsCancel) {
  Settings.Block.Entry(1).Status = esActive;
  Start();
  const QByteArray File = ReadFile(Main->SettingsFileName());
  const int StoreCalls = Store.Calls;

  // The dialog's own result.
  int Result = -1;
  QTimer::singleShot(0, &Window, [&] {
    TFrmSettings Dialog(&Window);
    Dialog.FrmMain = Main.get();
    QTimer::singleShot(0, &Dialog, [] { QCoreApplication::exit(0); });
    Result = Dialog.ShowModal();
  });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(Result, mrCancel);

  // The whole road: Maintenance, edits, Exit from the tray menu.
  QTimer::singleShot(0, &Window, [&] {
    Maintenance(0, [&](TFrmSettings& Dialog) {
      Dialog.invName->SetText(QStringLiteral("changed"));
      Type(Dialog.invPassword, QStringLiteral("typed"));
      Dialog.chkSound->click();
      Window.mnuExit->trigger();
      // The dialog's loop ends once this handler returns; hidden here only for the helper's
      // check that the dialog was ended.
      Dialog.hide();
    });
  });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(Main->Config().Entry(1).Name, "Name 1");
  EXPECT_EQ(Main->Config().Entry(1).Password, "");
  EXPECT_EQ(Main->Config().SoundEnabled, 0);
  EXPECT_EQ(ReadFile(Main->SettingsFileName()), File);
  EXPECT_EQ(Store.Calls, StoreCalls);
  EXPECT_EQ(Window.findChild<TFrmSettings*>(), nullptr);
}

// The tray menu stays usable while the dialog is open: a cycle started from it stamps and
// serves entries meanwhile, and OK afterwards writes only the dialog's fields.
TEST_F(SettingsTest, ACycleStartedDuringTheDialogKeepsWhatItWrote) {
  Start();
  Maintenance(0, [&](TFrmSettings& Dialog) {
    Window.mnuStart->trigger();
    EXPECT_EQ(Main->CycleStatus(), esActive);
    EXPECT_GT(Main->Config().Entry(1).LastPing, 40000);
    Dialog.chkHold->click();
    Dialog.invName->SetText(QStringLiteral("edited"));
    Dialog.btnOK->click();
  });
  const TConnectionEntry& Entry = Main->Config().Entry(1);
  EXPECT_EQ(Entry.Name, "edited");
  EXPECT_EQ(Entry.Status, esActive);
  EXPECT_GT(Entry.LastPing, 40000);
  EXPECT_EQ(Main->StatusText()[0], "Status entry: Hold");
  EXPECT_EQ(Row(0)[6], "Status entry: Hold");
  EXPECT_FALSE(Window.btnMaint->isEnabled());
}

// A click in the dialog while the cycle waits for a connection is held back until the wait has
// ended, as every command is: the Hold set meanwhile is not overwritten by the serve's result,
// and the save that follows the dialog comes after what the dialog stored.
TEST_F(SettingsTest, DialogClicksDuringAWaitOfTheCycleApplyAfterIt) {
  Settings.Block.Entry(1).Status = esActive;
  Settings.Block.Entry(1).Address = "127.0.0.1";
  Settings.Block.Entry(1).RemoteName = "\\\\198.18.3.2\\share";
  Start();
  Maintenance(0, [&](TFrmSettings& Dialog) {
    Drive.During = [&] {
      ASSERT_TRUE(Main->Waiting());
      Dialog.chkHold->click();
      Dialog.invName->SetText(QStringLiteral("edited"));
      Dialog.bntOKandSAVE->click();
      EXPECT_EQ(Main->Config().Entry(1).Status, esActive);
      EXPECT_EQ(Main->Config().Entry(1).Name, "Name 1");
    };
    Window.mnuStart->trigger();
  });
  ASSERT_EQ(Drive.Adds.size(), 1u) << qPrintable(Window.Panels[2]->text());
  TSettingsBlock Saved;
  ASSERT_TRUE(WaitFor([&] {
    DecodeSettings(ReadFile(Main->SettingsFileName()), SettingsFileSize, Saved);
    return Saved.Entry(1).Name == "edited";
  }));
  EXPECT_EQ(Saved.Entry(1).Status, esHold);
  EXPECT_EQ(Main->Config().Entry(1).Status, esHold);
}

// The save waits for the store with the event loop running: a tick and a command that come
// meanwhile run after it.
TEST_F(SettingsTest, TicksAndCommandsDuringTheSaveRunAfterIt) {
  Settings.Block.Entry(1).Password = "pw";
  Start();
  const qint32 Entry = Main->CurrentEntry();
  Store.During = [&] {
    ASSERT_TRUE(Main->Waiting());
    Main->TmrTimer();
    Window.btnStart->click();
    EXPECT_EQ(Main->CurrentEntry(), Entry);
    EXPECT_EQ(Window.btnStart->text(), "Start");
  };
  Maintenance(0, [](TFrmSettings& Dialog) { Dialog.bntOKandSAVE->click(); });
  EXPECT_EQ(Store.Stored.value(PasswordKey(1)), "pw");
  ASSERT_TRUE(WaitFor([&] { return Main->CurrentEntry() == Entry + 2; }));
  EXPECT_EQ(Window.btnStart->text(), "Stop");
}

}  // namespace
