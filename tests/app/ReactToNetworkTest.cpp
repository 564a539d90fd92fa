// The catch-up pass of the real program's --headless in a client network namespace of its own
// (tests/support/with-test-hosts), so that the only changes it sees are the test's: an address
// added or removed, a link down and up, a resume from a logind of the test's own on a private
// system bus. Entry 1 answers; the timer ticks once a minute, so a second serve of entry 1 within
// the test is the pass's.
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/TestHosts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

namespace {

const QByteArray Served = "1\tResolving host '198.18.2.2'\n";

void Ip(const QStringList& Arguments) {
  QProcess Command;
  Command.start(QStringLiteral("ip"), Arguments);
  ASSERT_TRUE(Command.waitForFinished());
  ASSERT_EQ(Command.exitCode(), 0)
      << Arguments.join(' ').toStdString() << Command.readAllStandardError().constData();
}

// The NETLINK_ROUTE sockets the process Id holds.
int RouteSockets(qint64 Id) {
  QSet<QByteArray> Route;
  QFile Netlink(QStringLiteral("/proc/net/netlink"));
  if (!Netlink.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& Line : Netlink.readAll().split('\n')) {
    const QList<QByteArray> Fields = Line.simplified().split(' ');
    if (Fields.size() >= 10 && Fields[1] == "0") Route.insert(Fields.last());
  }
  int Count = 0;
  const QString Fds = QStringLiteral("/proc/%1/fd").arg(Id);
  for (const QString& Fd : QDir(Fds).entryList(QDir::Files | QDir::System)) {
    const QString Target = QFile::symLinkTarget(Fds + '/' + Fd);
    if (Target.contains(QLatin1String("socket:[")) &&
        Route.contains(Target.section('[', 1).chopped(1).toLatin1()))
      ++Count;
  }
  return Count;
}

class ReactToNetwork : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
    // No sound server, session bus or machine's system bus: only what the test gives.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("config"))));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
    qputenv("PULSE_SERVER", "unix:/nonexistent");
    QFile Settings(Dir.filePath(QStringLiteral("huz.set")));
    ASSERT_TRUE(Settings.open(QIODevice::WriteOnly));
    Settings.write(TImage()
                       .Interval(60000)
                       .Status(1, 1)
                       .String(1, TImage::Address, TestHosts::Answer)
                       .String(1, TImage::RemoteName, "\\\\198.18.2.2\\share")
                       .Bytes);
  }
  void WriteConfig(const QByteArray& Text) {
    ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("config/huz"))));
    QFile Config(Dir.filePath(QStringLiteral("config/huz/huz.conf")));
    ASSERT_TRUE(Config.open(QIODevice::WriteOnly));
    Config.write(Text);
  }
  QByteArrayList Arguments(bool React) const {
    QByteArrayList List{"--headless", "--settings",
                        QFile::encodeName(Dir.filePath(QStringLiteral("huz.set")))};
    if (React) List << "--react-to-network";
    return List;
  }
  // Waits for the first serve to end (its connection fails: no GVfs here).
  static void Started(THuzProgram& Huz) {
    ASSERT_TRUE(Huz.WaitForOutput(Served)) << Huz.Out.constData() << Huz.Err.constData();
    ASSERT_TRUE(Huz.WaitForOutput("1\tReceived 56 bytes from 198.18.2.2")) << Huz.Out.constData();
    WaitFor([] { return false; }, 300);
  }
  // Passes ends with the settling (2 s), the serve and 2 s more in which no second pass may come.
  static void ExpectServes(THuzProgram& Huz, int Count) {
    if (Count > 1) {
      EXPECT_TRUE(Huz.WaitForOutput(Served, Count, 6000)) << Huz.Out.constData();
    }
    Huz.WaitForOutput(Served, Count + 1, Count > 1 ? 2000 : 4000);
    EXPECT_EQ(Huz.Out.count(Served), Count) << Huz.Out.constData();
  }

  QTemporaryDir Dir;
};

struct TChange {
  const char* Title;
  QStringList Before;  // ip arguments run before HUZ starts
  std::vector<QStringList> Change;
};

class ReactToNetworkChange : public ReactToNetwork, public testing::WithParamInterface<TChange> {};

// Each change, also a link going down and up within a moment, makes exactly one pass.
TEST_P(ReactToNetworkChange, MakesOnePass) {
  const TChange& Case = GetParam();
  if (!Case.Before.isEmpty()) Ip(Case.Before);
  THuzProgram Huz(Arguments(true));
  Started(Huz);
  for (const QStringList& Step : Case.Change) {
    Ip(Step);
    WaitFor([] { return false; }, 300);
  }
  ExpectServes(Huz, 2);
  EXPECT_EQ(Huz.End(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReactToNetworkChange,
    testing::Values(TChange{"AddressAdded", {}, {{"addr", "add", "198.18.1.77/24", "dev", "eth0"}}},
                    TChange{"AddressRemoved",
                            {"addr", "add", "198.18.1.78/24", "dev", "eth0"},
                            {{"addr", "del", "198.18.1.78/24", "dev", "eth0"}}},
                    // A link of the client's own, so that the test hosts' routes stay.
                    TChange{"LinkDownAndUp",
                            {"link", "add", "huzt0", "up", "type", "veth", "peer", "name", "huzt1"},
                            {{"link", "set", "huzt0", "down"}, {"link", "set", "huzt0", "up"}}}),
    [](const auto& Info) { return std::string(Info.param.Title); });

// Off (the default), nothing watches: no netlink socket, no serve after a change. huz.conf's
// switch turns it on as the option does; a value that is neither true nor false is said once
// and leaves it off.
TEST_F(ReactToNetwork, OffByDefaultOnByTheConfigFile) {
  struct TCase {
    const char* Config;
    bool Watches;
    const char* Failure;
  };
  const TCase Cases[] = {
      {nullptr, false, nullptr},
      {"; HUZ\n[Other]\nReactToNetworkChanges=true\n[Cycle]\n ReactToNetworkChanges = True \n",
       true, nullptr},
      {"[Cycle]\nReactToNetworkChanges=yes please\n", false, "is neither true nor false"},
      // A FIFO with no writer would hold the start up if it were opened to be read.
      {"fifo", false, "huz.conf: not a regular file"},
  };
  int Address = 80;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Config ? Case.Config : "no huz.conf");
    if (Case.Config && std::string(Case.Config) == "fifo") {
      QFile::remove(Dir.filePath(QStringLiteral("config/huz/huz.conf")));
      ASSERT_EQ(
          ::mkfifo(QFile::encodeName(Dir.filePath(QStringLiteral("config/huz/huz.conf"))), 0600),
          0);
    } else if (Case.Config) {
      WriteConfig(Case.Config);
    }
    THuzProgram Huz(Arguments(false));
    Started(Huz);
    const int Sockets = RouteSockets(Huz.Process.processId());
    EXPECT_TRUE(Case.Watches ? Sockets >= 1 : Sockets == 0) << Sockets;
    Ip({"addr", "add", QStringLiteral("198.18.1.%1/24").arg(Address++), "dev", "eth0"});
    ExpectServes(Huz, Case.Watches ? 2 : 1);
    EXPECT_EQ(Huz.End(), 0);
    if (Case.Failure) {
      EXPECT_EQ(Huz.Err.count(Case.Failure), 1) << Huz.Err.constData();
    }
  }
}

// logind's PrepareForSleep(false), a resume, makes one pass; going to sleep makes none.
TEST_F(ReactToNetwork, ResumeMakesOnePass) {
  QFile Config(Dir.filePath(QStringLiteral("system-bus.conf")));
  ASSERT_TRUE(Config.open(QIODevice::WriteOnly));
  Config.write(
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig><type>system</type><listen>unix:path=" +
      QFile::encodeName(Dir.filePath(QStringLiteral("system-bus"))) +
      "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
      "<allow own=\"*\"/>"
      "</policy></busconfig>\n");
  Config.close();
  QProcess Bus;
  Bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
             QStringLiteral("--config-file=") + Config.fileName()});
  ASSERT_TRUE(WaitFor([&] { return Bus.canReadLine(); }));
  const QByteArray Address = Bus.readLine().trimmed();
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", Address);
  QProcess Logind;
  Logind.start(qEnvironmentVariable("HUZ_FAKE_LOGIND"), QStringList());
  QByteArray Said;
  const auto Saw = [&](const QByteArray& Text) {
    return WaitFor([&] {
      Said += Logind.readAllStandardOutput();
      return Said.contains(Text);
    });
  };
  ASSERT_TRUE(Saw("\"ready\"")) << Logind.readAllStandardError().constData();
  THuzProgram Huz(Arguments(true));
  ASSERT_TRUE(Saw("\"joined\"")) << Said.constData();
  Started(Huz);
  Logind.write("sleep\n");
  ASSERT_TRUE(Saw("{\"sent\": true}"));
  ExpectServes(Huz, 1);
  Logind.write("wake\n");
  ASSERT_TRUE(Saw("{\"sent\": false}"));
  ExpectServes(Huz, 2);
  EXPECT_EQ(Huz.End(), 0);
  Logind.closeWriteChannel();
  Logind.waitForFinished();
  Bus.kill();
  Bus.waitForFinished();
}

}  // namespace
