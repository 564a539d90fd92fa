#pragma once
// What the connection cycle's tests share: a view that records what the cycle shows, a drive
// connection that records what it is asked, a sound that counts its plays, and a settings file
// written for the test.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <vector>

#include "engine/MainForm.h"
#include "engine/MainView.h"
#include "engine/Settings.h"
#include "platform/DriveConnection.h"
#include "platform/ServeSound.h"
#include "tests/engine/SettingsFixture.h"
#include "tests/support/QtPrint.h"
#include "tests/support/WaitFor.h"

class TRecordingView : public TMainView {
 public:
  struct TLine {
    int Entry;  // as the cycle gave it for the line
    QByteArray Text;
    int CurrentEntry;  // where the cycle stood when the line came, -1 without Main
  };

  void SetPanelText(int Panel, const QByteArray& Text, int Entry) override {
    Touch();
    if (Panel == 0) {
      NotWaiting("a tick");
      EntryPanels.push_back(Text);
    }
    Panels[Panel] = Text;
    if (Panel == 2) Lines.push_back({Entry, Text, Main ? Main->CurrentEntry() : -1});
  }
  void RepaintStatusBar() override { Touch(); }
  void SetStartCaption(const QByteArray& Caption) override {
    Touch();
    NotWaiting("the start/stop command");
    StartCaption = Caption;
    StartCaptions.push_back(Caption);
  }
  void SetMaintEnabled(bool Enabled) override {
    Touch();
    MaintEnabled = Enabled;
  }
  void SetStartMenuEnabled(bool Enabled) override {
    Touch();
    StartMenuEnabled = Enabled;
  }
  void SetStopMenuEnabled(bool Enabled) override {
    Touch();
    StopMenuEnabled = Enabled;
  }
  void SetSoundChecked(bool Checked) override {
    Touch();
    SoundChecked = Checked;
  }
  void SetTrayToolTip(const QByteArray& Text) override {
    Touch();
    ToolTip = Text;
  }
  void SetTrayActive(bool Active) override {
    Touch();
    TrayActive = Active;
  }
  void HideWindow() override {
    Touch();
    ++Hides;
  }
  void SetCaption(const QByteArray& Text) override {
    Touch();
    Caption = Text;
  }
  void RefreshList() override {
    Touch();
    ++Refreshes;
  }
  void ProcessMessages() override {
    Touch();
    QCoreApplication::processEvents();
  }
  void ShowError(const QByteArray& Text) override {
    Touch();
    Errors.push_back(Text);
  }
  void ShowFailure(const QByteArray& Text) override {
    Touch();
    Failures.push_back(Text);
  }

  // The texts of the panel-2 lines that came for Entry.
  std::vector<QByteArray> LinesOf(int Entry) const {
    std::vector<QByteArray> Texts;
    for (const TLine& Line : Lines)
      if (Line.Entry == Entry) Texts.push_back(Line.Text);
    return Texts;
  }
  bool Saw(const QByteArray& Text) const {
    for (const TLine& Line : Lines)
      if (Line.Text == Text) return true;
    return false;
  }

  const TMain* Main = nullptr;
  bool Closed = false;  // the window is gone: nothing may reach it any more
  QByteArray Panels[3];
  std::vector<TLine> Lines;
  QByteArray StartCaption, ToolTip, Caption;
  std::vector<QByteArray> StartCaptions;  // every caption the start/stop button was given
  std::vector<QByteArray> EntryPanels;    // every text of panel 0: one a tick
  bool MaintEnabled = false, StartMenuEnabled = false, StopMenuEnabled = false;
  bool SoundChecked = false, TrayActive = false;
  int Hides = 0;
  int Refreshes = 0;
  std::vector<QByteArray> Errors;    // exceptions that left a handler
  std::vector<QByteArray> Failures;  // parts that failed, the program going on

 private:
  void Touch() {
    if (Closed) ADD_FAILURE() << "the cycle reached its window after the window was gone";
  }
  // The cycle's own ticks and commands never start while it waits for an echo or a connection.
  void NotWaiting(const char* What) {
    if (Main && Main->Waiting()) ADD_FAILURE() << What << " ran inside a wait of the cycle";
  }
};

class TRecordingDrive : public TDriveConnection {
 public:
  struct TAdd {
    QByteArray LocalName, RemoteName, UserName, Password;
  };

  TConnectResult AddConnection(const QByteArray& LocalName, const QByteArray& RemoteName,
                               const QByteArray& UserName, const QByteArray& Password) override {
    Adds.push_back({LocalName, RemoteName, UserName, Password});
    if (Result.Code == 0) Existing.insert(RemoteName);
    return Result;
  }
  qint32 CancelConnection(const QByteArray& Name,
                          const std::vector<QByteArray>& OtherLocalNames) override {
    Cancels.push_back(Name);
    OthersAtCancel.push_back(OtherLocalNames);
    return 0;
  }
  bool ConnectionExists(const QByteArray&, const QByteArray& RemoteName) override {
    return Existing.contains(RemoteName);
  }

  TConnectResult Result{0, "The operation completed successfully."};
  std::vector<TAdd> Adds;
  std::vector<QByteArray> Cancels;
  std::vector<std::vector<QByteArray>> OthersAtCancel;
  QSet<QByteArray> Existing;  // remote names whose connection exists
};

class TCountingSound : public TServeSound {
 public:
  void Play() override { ++Plays; }

  int Plays = 0;
};

// Ticks Main round to entry N again, as the timer would, serving the entries between.
inline void TickRoundTo(TMain& Main, qint32 N) {
  for (int Tick = 0; Tick < EntryCount; ++Tick) {
    Main.TmrTimer();
    if (Main.CurrentEntry() == N) return;
  }
  ADD_FAILURE() << "the cycle did not come round to entry " << N;
}

// What the entry dialog's OK hands over for entry N as Main holds it, to be changed.
inline TEntryEdit Unedited(const TMain& Main, qint32 N) {
  const TConnectionEntry& Entry = Main.Config().Entry(N);
  TEntryEdit Edit;
  Edit.Name = Entry.Name;
  Edit.Address = Entry.Address;
  Edit.LocalName = Entry.LocalName;
  Edit.RemoteName = Entry.RemoteName;
  Edit.UserName = Entry.UserName;
  Edit.Password = Entry.Password;
  Edit.TimerInterval = Main.Config().TimerInterval;
  Edit.SoundEnabled = Main.Config().SoundEnabled != 0;
  Edit.AutoRunEnabled = Main.Config().AutoRunEnabled == 1;
  return Edit;
}

// A settings block with every entry on hold, named Name 1 to Name 10, written where TMain's
// FormCreate will find it, its passwords in a store as SaveSettings keeps them.
class TSettingsFile {
 public:
  TSettingsFile() {
    SetDefaults(Block);
    Block.TimerInterval = 0;  // tests tick by hand unless they ask for the timer
  }
  QByteArray Write(TFakeStore& Store) {
    TSettingsBlock Image = Block;
    for (int N = 1; N <= EntryCount; ++N) {
      if (!Image.Entry(N).Password.isEmpty())
        Store.Stored[PasswordKey(N)] = Image.Entry(N).Password;
      Image.Entry(N).Password.clear();
    }
    const QString Name = Dir.filePath("huz.set");
    QFile File(Name);
    if (!File.open(QIODevice::WriteOnly) ||
        File.write(EncodeSettings(Image, SettingsFileSize)) != SettingsFileSize)
      ADD_FAILURE() << "cannot write " << Name.toStdString();
    return QFile::encodeName(Name);
  }

  TSettingsBlock Block;
  QTemporaryDir Dir;
};
