// TGvfsConnection against a real Samba server in a test-host namespace, mounted through a real
// GVfs session (tests/support/with-session.sh and with-samba.sh start both around this program).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <functional>
#include <future>

#include "platform/GvfsConnection.h"
#include "tests/support/QtPrint.h"
#include "tests/support/SambaHost.h"
#include "tests/support/WaitFor.h"

namespace {

int OpenThrough(const QString& Path) {
  int Fd = -1;
  WaitFor(
      [&] {
        Fd = open(QFile::encodeName(Path).constData(), O_RDONLY);
        return Fd >= 0;
      },
      3000);
  return Fd;
}

bool IsLink(const QString& Path) {
  return QFileInfo(Path).isSymLink();
}

int RunProgram(const QString& Program, const QStringList& Arguments) {
  return QProcess::execute(Program, Arguments);
}

class GvfsConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TSambaHost::Inside()) << "run inside tests/support/with-session.sh with-samba.sh";
    Host = TSambaHost::FromEnvironment();
    ASSERT_FALSE(Host.Password.isEmpty());
    Home = QDir::homePath();
  }

  void TearDown() override {
    // Leave no mount and no link for the next test.
    Connection.CancelConnection(Host.Unc(), {});
    EXPECT_TRUE(MountGone(40000));
    QDir(Home + "/Drives").removeRecursively();
    QDir(Home + "/mnt").removeRecursively();
  }

  bool MountGone(int Milliseconds = 10000) {
    return WaitFor([&] { return !Connection.ConnectionExists("", Host.Unc()); }, Milliseconds);
  }

  TDriveConnection::TConnectResult Connect(const QByteArray& Local, const QByteArray& Remote) {
    return Connection.AddConnection(Local, Remote, Host.User, Host.Password);
  }

  TSambaHost Host;
  QString Home;
  TGvfsConnection Connection;
};

struct TConnectCase {
  const char* Title;
  QByteArray Local;
  QByteArray Rest;      // after \\server\share
  bool WithDomain;      // DOMAIN\user
  QString LinkPath;     // relative to home; empty: deviceless
  QString File;         // read through the link
  QByteArray CancelBy;  // empty: the local name
};

class GvfsConnectCycle : public GvfsConnectionTest,
                         public testing::WithParamInterface<TConnectCase> {};

TEST_P(GvfsConnectCycle, ConnectsReadsThroughTheLinkAndCancels) {
  const TConnectCase& Case = GetParam();
  const QByteArray Remote = Host.Unc(Case.Rest);
  const QByteArray User = Case.WithDomain ? Host.Domain + '\\' + Host.User : Host.User;

  // The wait for the mount runs none of the program's own events.
  int Ticks = 0;
  QTimer Timer;
  QObject::connect(&Timer, &QTimer::timeout, [&] { ++Ticks; });
  Timer.start(5);
  const auto Result = Connection.AddConnection(Case.Local, Remote, User, Host.Password);
  Timer.stop();
  ASSERT_EQ(Result.Code, 0) << Result.Message.constData();
  EXPECT_EQ(Result.Message, "The operation completed successfully.");
  EXPECT_EQ(Ticks, 0);
  EXPECT_TRUE(Connection.ConnectionExists(Case.Local, Remote));

  QString Link;
  if (!Case.LinkPath.isEmpty()) {
    Link = Home + '/' + Case.LinkPath;
    ASSERT_TRUE(IsLink(Link));
    QByteArray Folder = Case.Rest;
    QFile Original(QString::fromLocal8Bit(Host.ShareDir + Folder.replace('\\', '/')) + '/' +
                   Case.File);
    ASSERT_TRUE(Original.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadThrough(Link + '/' + Case.File), Original.readAll());
  }

  QByteArray CancelBy = Case.CancelBy.isEmpty() ? Case.Local : Case.CancelBy;
  CancelBy.replace("ADDRESS", Host.Address);
  EXPECT_EQ(Connection.CancelConnection(CancelBy, {}), 0);
  if (!Link.isEmpty()) {
    EXPECT_FALSE(IsLink(Link));
  }
  EXPECT_TRUE(MountGone());
  EXPECT_FALSE(Connection.ConnectionExists(Case.Local, Remote));
  EXPECT_EQ(Connection.CancelConnection(CancelBy, {}), 2250);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GvfsConnectCycle,
    testing::Values(TConnectCase{"DriveLetter", "X:", "", false, "Drives/X", "hello.txt", ""},
                    TConnectCase{"LowerCaseLetter", "q:", "", true, "Drives/Q", "hello.txt", ""},
                    TConnectCase{"PathIntoFolder", "mnt/inner", "\\sub", false, "mnt/inner",
                                 "inner.txt", ""},
                    TConnectCase{"DevicelessCancelledByRemoteNameInOtherCase", "", "", true, "", "",
                                 "\\\\ADDRESS\\DATA"}),
    [](const testing::TestParamInfo<TConnectCase>& Info) { return Info.param.Title; });

struct TFailureCase {
  const char* Title;
  QByteArray Local;
  QByteArray Remote;  // ADDRESS and REFUSED stand for the test host's addresses
  bool RightPassword;
  qint32 Code;
  QByteArray Text;
};

class GvfsConnectFailure : public GvfsConnectionTest,
                           public testing::WithParamInterface<TFailureCase> {};

TEST_P(GvfsConnectFailure, GivesTheWindowsCodeAndText) {
  const TFailureCase& Case = GetParam();
  QByteArray Remote = Case.Remote;
  Remote.replace("ADDRESS", Host.Address).replace("REFUSED", Host.Refused);
  const auto Result = Connection.AddConnection(
      Case.Local, Remote, Host.User, Case.RightPassword ? Host.Password : Host.Password + "x");
  EXPECT_EQ(Result.Code, Case.Code) << Result.Message.constData();
  EXPECT_TRUE(Result.Message.startsWith(Case.Text)) << Result.Message.constData();
  EXPECT_FALSE(Result.Message.contains(Host.Password));
  EXPECT_FALSE(Connection.ConnectionExists(Case.Local, Remote));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GvfsConnectFailure,
    testing::Values(TFailureCase{"WrongPassword", "X:", "\\\\ADDRESS\\data", false, 1326,
                                 "The user name or password is incorrect."},
                    TFailureCase{"MissingShare", "X:", "\\\\ADDRESS\\nosuch", true, 67,
                                 "The network name cannot be found."},
                    TFailureCase{"MissingFolder", "", "\\\\ADDRESS\\data\\nosuch", true, 67,
                                 "The network name cannot be found."},
                    TFailureCase{"NotUnc", "X:", "ADDRESS\\data", true, 67,
                                 "The network name cannot be found."},
                    TFailureCase{"ConnectionRefused", "X:", "\\\\REFUSED\\data", true, 53,
                                 "The network path was not found."},
                    TFailureCase{"BlanksOnly", "  ", "\\\\ADDRESS\\data", true, 1200,
                                 "The specified device name is invalid."},
                    TFailureCase{"LeadingBlank", " X:", "\\\\ADDRESS\\data", true, 1200,
                                 "The specified device name is invalid."},
                    TFailureCase{"TrailingBlank", "X: ", "\\\\ADDRESS\\data", true, 1200,
                                 "The specified device name is invalid."}),
    [](const testing::TestParamInfo<TFailureCase>& Info) { return Info.param.Title; });

TEST_F(GvfsConnectionTest, LocalNameHoldingSomethingElseIsInUse) {
  const QString Drives = Home + "/Drives";
  ASSERT_TRUE(QDir().mkpath(Drives + "/D"));  // a folder
  QFile Plain(Drives + "/F");
  ASSERT_TRUE(Plain.open(QIODevice::WriteOnly));
  Plain.close();
  ASSERT_TRUE(QFile::link(Drives + "/F", Drives + "/L"));  // a link to something real

  for (const QByteArray Local : {"D:", "F:", "L:"}) {
    const auto Result = Connect(Local, Host.Unc());
    EXPECT_EQ(Result.Code, 85) << Local.constData();
    EXPECT_EQ(Result.Message, "The local device name is already in use.");
  }
  EXPECT_TRUE(QFileInfo(Drives + "/D").isDir());
  EXPECT_TRUE(QFileInfo(Drives + "/F").isFile());
  EXPECT_EQ(QFileInfo(Drives + "/L").symLinkTarget(), Drives + "/F");
  // Cancelling by such a name never removes what the name reaches.
  EXPECT_EQ(Connection.CancelConnection("F:", {}), 2250);
  EXPECT_EQ(Connection.CancelConnection("L:", {}), 2250);
  EXPECT_TRUE(QFileInfo(Drives + "/F").isFile());
  EXPECT_TRUE(IsLink(Drives + "/L"));
}

TEST_F(GvfsConnectionTest, StaleLinksOfOursAreReplaced) {
  const QString Drives = Home + "/Drives";
  ASSERT_TRUE(QDir().mkpath(Drives));
  // One into the GVfs folder of a mount that is gone (left from an earlier session), one dangling.
  const QString Fuse = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + "/gvfs";
  ASSERT_TRUE(QFile::link(Fuse + "/smb-share:server=gone,share=old", Drives + "/S"));
  ASSERT_TRUE(QFile::link(Home + "/nothing/here", Drives + "/T"));

  for (const QByteArray Local : {"S:", "T:"}) {
    const auto Result = Connect(Local, Host.Unc());
    ASSERT_EQ(Result.Code, 0) << Local.constData() << ": " << Result.Message.constData();
    EXPECT_EQ(ReadThrough(Drives + '/' + Local.left(1) + "/hello.txt"),
              "hello from the test host\n");
  }
}

TEST_F(GvfsConnectionTest, ExistingMountOfTheShareIsSuccess) {
  // The second connection finds the share mounted by the first.
  ASSERT_EQ(Connect("", Host.Unc()).Code, 0);
  const auto Result = Connect("Y:", Host.Unc());
  EXPECT_EQ(Result.Code, 0) << Result.Message.constData();
  EXPECT_EQ(ReadThrough(Home + "/Drives/Y/hello.txt"), "hello from the test host\n");
}

TEST_F(GvfsConnectionTest, CancelIsRefusedWhileFilesAreOpen) {
  ASSERT_EQ(Connect("X:", Host.Unc()).Code, 0);
  const QString Link = Home + "/Drives/X";

  const int Fd = OpenThrough(Link + "/hello.txt");
  ASSERT_GE(Fd, 0);
  EXPECT_EQ(Connection.CancelConnection("X:", {}), 2401);
  EXPECT_EQ(Connection.CancelConnection(Host.Unc(), {}), 2401);
  close(Fd);
  EXPECT_TRUE(IsLink(Link));
  EXPECT_TRUE(Connection.ConnectionExists("X:", Host.Unc()));

  // Another process's working directory counts as well.
  QProcess Child;
  Child.setWorkingDirectory(Link + "/sub");
  Child.start("sleep", {"60"});
  ASSERT_TRUE(Child.waitForStarted());
  EXPECT_EQ(Connection.CancelConnection("X:", {}), 2401);
  Child.kill();
  Child.waitForFinished();

  EXPECT_EQ(Connection.CancelConnection("X:", {}), 0);
  EXPECT_FALSE(IsLink(Link));
  EXPECT_TRUE(MountGone());
}

TEST_F(GvfsConnectionTest, EjectBehindOurBackEndsTheConnection) {
  ASSERT_EQ(Connect("X:", Host.Unc()).Code, 0);
  ASSERT_EQ(RunProgram("gio", {"mount", "-u", "smb://" + Host.Address + '/' + Host.Share}), 0);
  EXPECT_TRUE(WaitFor([&] { return !Connection.ConnectionExists("X:", Host.Unc()); }, 10000));
  // The link left behind is ours and points nowhere now: cancelling clears it.
  EXPECT_EQ(Connection.CancelConnection("X:", {}), 2250);
  EXPECT_FALSE(IsLink(Home + "/Drives/X"));
}

// Restores the test host's link whatever the test does.
class TLinkDown {
 public:
  explicit TLinkDown(const QByteArray& Device) : Device(Device) {
    RunProgram("ip", {"link", "set", "dev", Device, "down"});
  }
  ~TLinkDown() {
    RunProgram("ip", {"link", "set", "dev", Device, "up"});
    const QString Carrier = "/sys/class/net/" + Device + "/carrier";
    WaitFor(
        [&] {
          QFile File(Carrier);
          return File.open(QIODevice::ReadOnly) && File.readAll().trimmed() == "1";
        },
        5000);
  }

 private:
  QString Device;
};

TEST_F(GvfsConnectionTest, VanishedServerNeverBlocksTheCaller) {
  ASSERT_EQ(Connect("X:", Host.Unc()).Code, 0);
  ASSERT_EQ(ReadThrough(Home + "/Drives/X/hello.txt"), "hello from the test host\n");
  {
    TLinkDown Down(Host.Link);
    // Anything that waited for the server would take 20 s and more here.
    auto Exists = std::async(std::launch::async,
                             [&] { return Connection.ConnectionExists("X:", Host.Unc()); });
    ASSERT_EQ(Exists.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(Exists.get());
    auto Cancel = std::async(std::launch::async, [&] { return Connection.CancelConnection("X:", {}); });
    ASSERT_EQ(Cancel.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(Cancel.get(), 0);
    EXPECT_FALSE(IsLink(Home + "/Drives/X"));
    EXPECT_TRUE(MountGone(40000));
  }
}

}  // namespace
