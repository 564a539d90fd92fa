#pragma once
// The connection cycle against the Samba test host: the real ping component and real GVfs
// connections, entry 1 served from the host's share as "X:" and the other entries on hold.

#include <QDir>
#include <QString>

#include <memory>

#include "engine/MainForm.h"
#include "platform/linux/GvfsConnection.h"
#include "probe/Ping.h"
#include "tests/engine/CycleFixture.h"
#include "tests/support/SambaTest.h"

// Entry made active for the Samba test host's share, linked as "X:", with the host's user and
// password.
inline void ServedFromSambaHost(TConnectionEntry& Entry, const TSambaHost& Host) {
  Entry.Status = esActive;
  Entry.Address = Host.Address;
  Entry.LocalName = "X:";
  Entry.RemoteName = Host.Unc();
  Entry.UserName = Host.Domain + '\\' + Host.User;
  Entry.Password = Host.Password;
}

class TCycleSambaTest : public TSambaTest {
 protected:
  explicit TCycleSambaTest(const TGvfsDeadlines& Deadlines = {}) : Drive(Deadlines) {}

  void SetUp() override {
    TSambaTest::SetUp();
    ServedFromSambaHost(Settings.Block.Entry(1), Host);
  }

  // The cycle on the settings file, created as the window creates it; an echo that the host
  // leaves unanswered is given up after PingTimeout ms.
  TMain& Create(int PingTimeout) {
    auto Ping = std::make_unique<TPing>(nullptr);
    TPing* const Probe = Ping.get();
    Main =
        std::make_unique<TMain>(View, Store, Drive, Sound, Settings.Write(Store), std::move(Ping));
    Probe->SetTimeout(PingTimeout);  // after TMain, which gives Ping the window's settings
    View.Main = Main.get();
    Main->FormCreate();
    return *Main;
  }
  quint8 Status(int N = 1) const { return Main->Config().Entry(N).Status; }
  QByteArray LastLine(int N = 1) const { return Main->StatusText()[size_t(N - 1)]; }

  const QString Link = QDir::homePath() + "/Drives/X";
  TSettingsFile Settings;
  TFakeStore Store;
  TRecordingView View;
  TGvfsConnection Drive;
  TCountingSound Sound;
  std::unique_ptr<TMain> Main;
};
