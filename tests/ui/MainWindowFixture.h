#pragma once
// The main window with the real cycle behind it (fake store, drive and sound) on Qt's offscreen
// platform; the store and the drive can hold the cycle in a wait of their own.

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <memory>

#include "engine/MainForm.h"
#include "platform/LocalWait.h"
#include "probe/Ping.h"
#include "tests/engine/CycleFixture.h"
#include "tests/support/WaitFor.h"
#include "ui/MainForm.h"

// A notification area that is there or not, and the tip and icon requests it got.
class TAreaShell : public TTrayShell {
 public:
  void NotifyIcon(quint32 Message, const TNotifyIconData& Data) override {
    if (Message == NIM_ADD) ++Adds;
    if (Data.uFlags & NIF_TIP) Tip = QByteArray(Data.szTip.data());
  }
  void SetContextMenu(QMenu* Value) override { Menu = Value; }
  bool HasNotificationArea() const override { return Present; }
  void ShowMessage(const QString&, const QString& Text) override { Messages << Text; }

  bool Present = true;
  QStringList Messages;
  int Adds = 0;
  QByteArray Tip;
  QMenu* Menu = nullptr;
};

// Runs During, when set, inside a wait with the event loop running, as the real parts wait.
inline void WaitRunning(const std::function<void()>& During) {
  if (!During) return;
  TLocalWait Wait;
  QTimer::singleShot(0, [&] {
    During();
    Wait.Finish();
  });
  Wait.Run(10000);
}

class TWaitingStore : public TFakeStore {
 public:
  QString Write(const QString& Key, const QByteArray& Password) override {
    WaitRunning(During);
    return TFakeStore::Write(Key, Password);
  }
  std::function<void()> During;
};

class TWaitingDrive : public TRecordingDrive {
 public:
  TConnectResult AddConnection(const QByteArray& LocalName, const QByteArray& RemoteName,
                               const QByteArray& UserName, const QByteArray& Password) override {
    WaitRunning(During);
    return TRecordingDrive::AddConnection(LocalName, RemoteName, UserName, Password);
  }
  std::function<void()> During;
};

class TMainWindowFixture : public testing::Test {
 protected:
  void TearDown() override { Window.hide(); }

  // Creates the cycle on Settings (or on FileName) with Ping (a real one when null), loads it
  // and shows the window.
  void Show(const QByteArray& FileName = {}, std::unique_ptr<TPing> Ping = nullptr) {
    if (!Ping) Ping = std::make_unique<TPing>(nullptr);
    Main = std::make_unique<TMain>(Window, Store, Drive, Sound,
                                   FileName.isEmpty() ? Settings.Write(Store) : FileName,
                                   std::move(Ping));
    Window.Attach(*Main);
    Main->FormCreate();
    Window.show();
  }
  // Show, then the passwords from the store, which the program's first turn of the event loop
  // asks for (a queued call); no other event is delivered.
  void Start(const QByteArray& FileName = {}, std::unique_ptr<TPing> Ping = nullptr) {
    Show(FileName, std::move(Ping));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  }

  QStringList Row(int Index) const {
    QStringList Texts;
    for (int Column = 0; Column < 7; ++Column)
      Texts << Window.lv->topLevelItem(Index)->text(Column);
    return Texts;
  }

  TSettingsFile Settings;
  TWaitingStore Store;
  TWaitingDrive Drive;
  TCountingSound Sound;
  TApplication Application;
  TAreaShell Shell;
  TMainWindow Window{Application, Shell};
  std::unique_ptr<TMain> Main;
};
