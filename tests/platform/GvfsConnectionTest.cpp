// TGvfsConnection against a real Samba server in a test-host namespace, mounted through a real
// GVfs session (tests/support/with-session.sh and with-samba.sh start both around this program).
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <future>
#include <memory>
#include <vector>

#include "platform/linux/GvfsConnection.h"
#include "tests/support/Faults.h"
#include "tests/support/QtPrint.h"
#include "tests/support/SambaTest.h"
#include "tests/support/TestHosts.h"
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

// The test host's address as one 32-bit number, which the resolver reads as the same address:
// for GVfs another server name, so \\NUMBER\data is another share on the same test host.
QByteArray NumericAddress(const QByteArray& Address) {
  quint32 Number = 0;
  for (const QByteArray& Part : Address.split('.')) Number = Number << 8 | Part.toUInt();
  return QByteArray::number(Number);
}

// Counts the ticks of a 5 ms timer while it lives: whether the event loop ran meanwhile.
class TTicks {
 public:
  TTicks() {
    QObject::connect(&Timer, &QTimer::timeout, [this] { ++Count; });
    Timer.start(5);
  }
  int Count = 0;

 private:
  QTimer Timer;
};

class GvfsConnectionTest : public TSambaTest {
 protected:
  void SetUp() override {
    TSambaTest::SetUp();
    Home = QDir::homePath();
    OtherShare = "\\\\" + NumericAddress(Host.Address) + '\\' + Host.Share;
  }

  void TearDown() override {
    // Leave no mount and no link for the next test.
    for (const QByteArray& Share : {Host.Unc(), OtherShare}) {
      Connection.CancelConnection(Share, {});
      EXPECT_TRUE(MountGone(Share, 40000)) << Share.constData();
    }
    QDir(Home + "/Drives").removeRecursively();
    QDir(Home + "/mnt").removeRecursively();
  }

  bool MountGone(const QByteArray& Share, int Milliseconds = 10000) {
    return WaitFor([&] { return !Connection.ConnectionExists("", Share); }, Milliseconds);
  }
  bool MountGone() { return MountGone(Host.Unc()); }

  TDriveConnection::TConnectResult Connect(const QByteArray& Local, const QByteArray& Remote) {
    return Connection.AddConnection(Local, Remote, Host.User, Host.Password);
  }

  // A mount of the share as Local while the processes Pids stand stopped: it ends at its deadline
  // of Mount ms with 53 and Message, the program's events going on meanwhile. Once they answer
  // again, so does the share; a connect that meets the mount given up before it has ended may
  // share its failure.
  void ExpectUnansweredMountEnds(const std::vector<pid_t>& Pids, int Mount, const QByteArray& Local,
                                 const QByteArray& Message) {
    TGvfsConnection Short({.Mount = Mount});
    {
      TStopped Stopped(Pids);
      ASSERT_FALSE(Stopped.Pids.empty());
      TTicks Ticks;
      const auto Result = Short.AddConnection(Local, Host.Unc(), Host.User, Host.Password);
      EXPECT_EQ(Result.Code, 53);
      EXPECT_EQ(Result.Message, Message);
      EXPECT_GT(Ticks.Count, 0);
      EXPECT_FALSE(IsLink(Home + "/Drives/" + Local.chopped(1)));
    }
    EXPECT_TRUE(WaitFor([&] { return Connect("", Host.Unc()).Code == 0; }, 10000));
  }

  // ADDRESS and NUMERIC stand for the test host's address in its two forms.
  QByteArray Named(QByteArray Text) const {
    return Text.replace("ADDRESS", Host.Address).replace("NUMERIC", NumericAddress(Host.Address));
  }

  QString Home;
  QByteArray OtherShare;  // the same share under another server name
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
  bool Slashes;         // every '\' of the remote name written as '/'
};

class GvfsConnectCycle : public GvfsConnectionTest,
                         public testing::WithParamInterface<TConnectCase> {};

TEST_P(GvfsConnectCycle, ConnectsReadsThroughTheLinkAndCancels) {
  const TConnectCase& Case = GetParam();
  QByteArray Remote = Host.Unc(Case.Rest);
  if (Case.Slashes) Remote.replace('\\', '/');
  const QByteArray User = Case.WithDomain ? Host.Domain + '\\' + Host.User : Host.User;

  // The program's own events go on while the mount is waited for.
  TDriveConnection::TConnectResult Result;
  {
    TTicks Ticks;
    Result = Connection.AddConnection(Case.Local, Remote, User, Host.Password);
    EXPECT_GT(Ticks.Count, 0);
  }
  ASSERT_EQ(Result.Code, 0) << Result.Message.constData();
  EXPECT_EQ(Result.Message, "The operation completed successfully.");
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

  const QByteArray CancelBy = Case.CancelBy.isEmpty() ? Case.Local : Named(Case.CancelBy);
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
    testing::Values(
        TConnectCase{"DriveLetter", "X:", "", false, "Drives/X", "hello.txt", "", false},
        TConnectCase{"LowerCaseLetter", "q:", "", true, "Drives/Q", "hello.txt", "", false},
        TConnectCase{"PathIntoFolder", "mnt/inner", "\\sub", false, "mnt/inner", "inner.txt", "",
                     false},
        TConnectCase{"DevicelessCancelledByRemoteNameInOtherCase", "", "", true, "", "",
                     "\\\\ADDRESS\\DATA", false},
        // Windows reads '/' in a UNC name as '\'.
        TConnectCase{"ForwardSlashes", "Z:", "\\sub", false, "Drives/Z", "inner.txt", "", true},
        TConnectCase{"ForwardSlashBeforeFolder", "Z:", "/sub", false, "Drives/Z", "inner.txt", "",
                     false},
        TConnectCase{"TrailingForwardSlash", "Z:", "\\sub/", false, "Drives/Z", "inner.txt", "",
                     false},
        TConnectCase{"DevicelessCancelledByForwardSlashName", "", "", false, "", "",
                     "//ADDRESS/data", false}),
    [](const testing::TestParamInfo<TConnectCase>& Info) { return Info.param.Title; });

// A test host that speaks only IPv6 (with-samba.sh --ipv6, inside with-test-hosts): its share is
// connected under each server name a user may write for it: with a local name, read through it
// and cancelled by it; deviceless, cancelled by the remote name under another form of the server.
TEST(GvfsIpv6, EveryFormOfTheServerNameConnects) {
  ASSERT_TRUE(TSambaHost::Inside() && TestHosts::Inside())
      << "run inside tests/support/with-test-hosts with-session.sh with-samba.sh --ipv6";
  const TSambaHost Host = TSambaHost::FromEnvironment();
  ASSERT_TRUE(Host.Address.contains(':')) << Host.Address.constData();
  // A name of this run's own: GVfs's SMB client keeps the addresses of names it looked up in
  // Samba's cache across runs, and each run's test host has another address.
  const QByteArray Name = Host.Netns + ".huz.test";
  TestHosts::SetHostsEntry(Name, Host.Address);
  const QByteArray Dashed = QByteArray(Host.Address).replace(':', '-') + ".ipv6-literal.net";
  struct Case {
    QByteArray Server;
    QByteArray CancelBy;  // empty: connected to X: and cancelled by it
  };
  const std::vector<Case> Cases{
      {Name, ""},
      {Dashed, ""},
      {'[' + Host.Address + ']', ""},
      {'[' + Host.Address + ']', "\\\\" + Host.Address + "\\DATA\\sub"},
      {Host.Address, "//[" + Host.Address + "]/data/sub"},
  };
  TGvfsConnection Connection;
  const QString Link = QDir::homePath() + "/Drives/X";
  QFile Original(QString::fromLocal8Bit(Host.ShareDir) + "/sub/inner.txt");
  ASSERT_TRUE(Original.open(QIODevice::ReadOnly));
  const QByteArray Inner = Original.readAll();
  for (const Case& C : Cases) {
    SCOPED_TRACE((C.Server + " cancelled by " + C.CancelBy).constData());
    const QByteArray Remote = "\\\\" + C.Server + '\\' + Host.Share + "\\sub";
    const QByteArray Local = C.CancelBy.isEmpty() ? "X:" : "";
    const TDriveConnection::TConnectResult Result =
        Connection.AddConnection(Local, Remote, Host.User, Host.Password);
    ASSERT_EQ(Result.Code, 0) << Result.Message.constData();
    EXPECT_TRUE(Connection.ConnectionExists(Local, Remote));
    if (!Local.isEmpty()) {
      EXPECT_EQ(ReadThrough(Link + "/inner.txt"), Inner);
    }
    const QByteArray CancelBy = Local.isEmpty() ? C.CancelBy : Local;
    EXPECT_EQ(Connection.CancelConnection(CancelBy, {}), 0);
    EXPECT_FALSE(IsLink(Link));
    EXPECT_TRUE(WaitFor([&] { return !Connection.ConnectionExists("", Remote); }, 10000));
    EXPECT_EQ(Connection.CancelConnection(CancelBy, {}), 2250);
  }
}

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
                    TFailureCase{"MissingFolderWithSlash", "", "\\\\ADDRESS\\data/nosuch", true, 67,
                                 "The network name cannot be found."},
                    TFailureCase{"DotDotAsShare", "X:", "\\\\ADDRESS\\..", true, 67,
                                 "The network name cannot be found."},
                    TFailureCase{"FoldersUpOutOfTheShare", "X:", "\\\\ADDRESS\\data\\sub\\..\\..",
                                 true, 67, "The network name cannot be found."},
                    TFailureCase{"DotAsShare", "X:", "\\\\ADDRESS\\.", true, 67,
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

struct TSameNameCase {
  const char* Title;
  QByteArray First;   // connected to X: first; ADDRESS and NUMERIC as in Named()
  QByteArray Second;  // then connected to X: as well
  qint32 Code;        // the second's
  bool SecondHolds;   // whose share X: leads into afterwards
};

class GvfsSameLocalName : public GvfsConnectionTest,
                          public testing::WithParamInterface<TSameNameCase> {};

TEST_P(GvfsSameLocalName, IsTakenOverOnlyWithinTheSameShare) {
  const TSameNameCase& Case = GetParam();
  const QByteArray First = Named(Case.First), Second = Named(Case.Second);
  ASSERT_EQ(Connect("X:", First).Code, 0);
  const auto Result = Connect("X:", Second);
  EXPECT_EQ(Result.Code, Case.Code) << Result.Message.constData();
  EXPECT_EQ(Connection.ConnectionExists("X:", Second), Case.SecondHolds);
  EXPECT_EQ(Connection.ConnectionExists("X:", First), !Case.SecondHolds || Case.Code == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GvfsSameLocalName,
    testing::Values(TSameNameCase{"AnotherShareFindsTheNameInUse", "\\\\NUMERIC\\data",
                                  "\\\\ADDRESS\\data", 85, false},
                    TSameNameCase{"SameShareInOtherCaseTakesItOver", "\\\\ADDRESS\\data",
                                  "\\\\ADDRESS\\DATA\\sub", 0, true}),
    [](const testing::TestParamInfo<TSameNameCase>& Info) { return Info.param.Title; });

TEST_F(GvfsConnectionTest, LinkIntoAnotherLiveMountIsInUse) {
  // A GVfs mount that is no SMB share at all: an archive in the home folder.
  const QString Folder = Home + "/archived";
  ASSERT_TRUE(QDir().mkpath(Folder));
  QFile Content(Folder + "/a.txt");
  ASSERT_TRUE(Content.open(QIODevice::WriteOnly));
  Content.close();
  ASSERT_EQ(RunProgram("tar", {"cf", Home + "/a.tar", "-C", Folder, "a.txt"}), 0);
  const QString Archive = "archive://" + QUrl::toPercentEncoding("file://" + Home + "/a.tar");
  ASSERT_EQ(RunProgram("gio", {"mount", Archive}), 0);
  const QString Fuse = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + "/gvfs";
  const QStringList Mounted = QDir(Fuse).entryList({"archive*"}, QDir::Dirs);
  ASSERT_EQ(Mounted.size(), 1);
  ASSERT_TRUE(QDir().mkpath(Home + "/Drives"));
  ASSERT_TRUE(QFile::link(Fuse + '/' + Mounted[0], Home + "/Drives/A"));

  EXPECT_EQ(Connect("A:", Host.Unc()).Code, 85);
  EXPECT_EQ(Connection.CancelConnection("A:", {}), 2250);
  EXPECT_TRUE(IsLink(Home + "/Drives/A"));
  EXPECT_EQ(RunProgram("gio", {"mount", "-u", Fuse + '/' + Mounted[0]}), 0);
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

TEST_F(GvfsConnectionTest, MissingFolderIsFoundMissingAfterAnEjectElsewhere) {
  // GVfs's client remembers the first mount's server process, which has ended since.
  ASSERT_EQ(Connect("", Host.Unc("\\sub")).Code, 0);
  ASSERT_EQ(RunProgram("gio", {"mount", "-u", "smb://" + Host.Address + '/' + Host.Share}), 0);
  ASSERT_TRUE(MountGone());
  const auto Result = Connect("X:", Host.Unc("\\nosuch"));
  EXPECT_EQ(Result.Code, 67) << Result.Message.constData();
  EXPECT_FALSE(IsLink(Home + "/Drives/X"));
}

TEST_F(GvfsConnectionTest, ShareStaysWhileAnotherEntryLinksIntoIt) {
  ASSERT_EQ(Connect("X:", Host.Unc()).Code, 0);
  ASSERT_EQ(Connect("mnt/inner", Host.Unc("\\sub")).Code, 0);

  // The other entries' names may include this one's and names that lead elsewhere.
  EXPECT_EQ(Connection.CancelConnection("X:", {"X:", "Q:", "mnt/inner"}), 0);
  EXPECT_FALSE(IsLink(Home + "/Drives/X"));
  EXPECT_TRUE(Connection.ConnectionExists("mnt/inner", Host.Unc("\\sub")));
  EXPECT_EQ(ReadThrough(Home + "/mnt/inner/inner.txt"), "inner\n");

  EXPECT_EQ(Connection.CancelConnection(Host.Unc(), {"mnt/inner"}), 0);
  EXPECT_TRUE(Connection.ConnectionExists("mnt/inner", Host.Unc("\\sub")));

  EXPECT_EQ(Connection.CancelConnection("mnt/inner", {"X:"}), 0);
  EXPECT_TRUE(MountGone());
}

// GIO's "not supported" while GVfs serves smb:// is about the request, not about the network.
TEST_F(GvfsConnectionTest, RequestThatGvfsDoesNotServeIsNetworkNameNotFound) {
  // smb:// names of the test host's second address lead to a plain folder, which cannot be
  // mounted.
  const QByteArray Unserved = "smb://" + Host.Refused + '/';
  GVfs* Vfs = g_vfs_get_default();
  ASSERT_TRUE(g_vfs_register_uri_scheme(
      Vfs, "smb",
      [](GVfs*, const char* Uri, gpointer Prefix) -> GFile* {
        return g_str_has_prefix(Uri, static_cast<const char*>(Prefix)) ? g_file_new_for_path("/")
                                                                       : nullptr;
      },
      const_cast<char*>(Unserved.constData()), nullptr, nullptr, nullptr, nullptr));
  const auto Result = Connect("X:", "\\\\" + Host.Refused + "\\data");
  g_vfs_unregister_uri_scheme(Vfs, "smb");
  EXPECT_EQ(Result.Code, 67);
  EXPECT_TRUE(Result.Message.startsWith("The network name cannot be found. ("))
      << Result.Message.constData();
  EXPECT_FALSE(IsLink(Home + "/Drives/X"));
}

// Without GVfs, smb:// is not supported at all: the network is not there. This test runs itself
// again in a process that uses GIO's local file system only.
TEST(GvfsConnectionWithoutGvfs, IsNoNetwork) {
  ASSERT_TRUE(TSambaHost::Inside());
  if (qgetenv("GIO_USE_VFS") != "local") {
    QProcess Child;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert("GIO_USE_VFS", "local");
    Child.setProcessEnvironment(Environment);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=GvfsConnectionWithoutGvfs.IsNoNetwork"});
    ASSERT_TRUE(Child.waitForFinished(60000));
    const QByteArray Output = Child.readAll();
    EXPECT_EQ(Child.exitCode(), 0) << Output.constData();
    EXPECT_TRUE(Output.contains("[  PASSED  ] 1 test")) << Output.constData();
    return;
  }
  const TSambaHost Host = TSambaHost::FromEnvironment();
  TGvfsConnection Connection;
  const auto Result = Connection.AddConnection("X:", Host.Unc(), Host.User, Host.Password);
  EXPECT_EQ(Result.Code, 1222);
  EXPECT_TRUE(Result.Message.startsWith("The network is not present or not started. ("))
      << Result.Message.constData();
  EXPECT_FALSE(IsLink(QDir::homePath() + "/Drives/X"));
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

// Descriptors that the look for open files goes through one by one; /dev/null is no mount's.
class TManyFiles {
 public:
  explicit TManyFiles(int Count) {
    // Tests run as root, which may raise its own limit.
    rlimit Limit;
    getrlimit(RLIMIT_NOFILE, &Limit);
    Limit.rlim_cur = Limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &Limit);
    const int First = open("/dev/null", O_RDONLY);
    for (int Fd = First; Fd >= 0 && int(Fds.size()) < Count; Fd = dup(First)) Fds.push_back(Fd);
  }
  ~TManyFiles() {
    for (int Fd : Fds) close(Fd);
  }
  int Count() const { return int(Fds.size()); }

 private:
  std::vector<int> Fds;
};

TEST_F(GvfsConnectionTest, EventLoopRunsWhileTheCancelLooksForOpenFiles) {
  ASSERT_EQ(Connect("X:", Host.Unc()).Code, 0);
  // So many that the look takes long enough for the timer to come due.
  TManyFiles Files(10000);
  ASSERT_EQ(Files.Count(), 10000);
  TTicks Ticks;
  EXPECT_EQ(Connection.CancelConnection("X:", {}), 0);
  EXPECT_GT(Ticks.Count, 0);
}

TEST_F(GvfsConnectionTest, EjectBehindOurBackEndsTheConnection) {
  ASSERT_EQ(Connect("X:", Host.Unc()).Code, 0);
  ASSERT_EQ(RunProgram("gio", {"mount", "-u", "smb://" + Host.Address + '/' + Host.Share}), 0);
  EXPECT_TRUE(WaitFor([&] { return !Connection.ConnectionExists("X:", Host.Unc()); }, 10000));
  // The link left behind is ours and points nowhere now: cancelling clears it.
  EXPECT_EQ(Connection.CancelConnection("X:", {}), 2250);
  EXPECT_FALSE(IsLink(Home + "/Drives/X"));
}

TEST_F(GvfsConnectionTest, UnansweredMountEndsAtItsDeadline) {
  ExpectUnansweredMountEnds(GvfsPids(), 1000,
                            "X:", "The network path was not found. (no answer within 1 s)");
}

TEST_F(GvfsConnectionTest, ApplicationEndGivesTheMountUp) {
  {
    TStopped Stopped(GvfsPids());
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    const auto Result = Connect("X:", Host.Unc());
    // Every event loop of the thread returns at once from now on, until exec runs again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(Result.Code, 1223) << Result.Message.constData();
    EXPECT_FALSE(IsLink(Home + "/Drives/X"));
  }
  EXPECT_TRUE(WaitFor([&] { return Connect("", Host.Unc()).Code == 0; }, 10000));
}

TEST_F(GvfsConnectionTest, ServerThatNeverAnswersEndsTheMountAtItsDeadline) {
  ExpectUnansweredMountEnds(ServerPids(Host), 2000,
                            "Y:", "The network path was not found. (no answer within 2 s)");
}

TEST_F(GvfsConnectionTest, BusyUnmountIsTriedAgainUntilTheRequestEnds) {
  TGvfsConnection Quick({.UnmountRetry = 100});
  // By the remote name, the link made before the cancel stays and leads into the mount still.
  for (const QByteArray& CancelBy : {QByteArray("X:"), Host.Unc()}) {
    ASSERT_EQ(Quick.AddConnection("X:", Host.Unc(), Host.User, Host.Password).Code, 0);
    TStuckRequest Request(Host, Home + "/Drives/X");
    ASSERT_TRUE(Request.Stuck);

    EXPECT_EQ(Quick.CancelConnection(CancelBy, {}), 0);
    // Refused as busy some twenty times meanwhile.
    EXPECT_FALSE(WaitFor([&] { return !Quick.ConnectionExists("", Host.Unc()); }, 2000));
    Request.Release();
    EXPECT_TRUE(WaitFor([&] { return !Quick.ConnectionExists("", Host.Unc()); }, 10000))
        << CancelBy.constData();
  }
}

TEST_F(GvfsConnectionTest, ConnectingAgainStopsThePendingUnmount) {
  TGvfsConnection Quick({.UnmountRetry = 200});
  ASSERT_EQ(Quick.AddConnection("X:", Host.Unc(), Host.User, Host.Password).Code, 0);
  {
    TStuckRequest Request(Host, Home + "/Drives/X");
    ASSERT_TRUE(Request.Stuck);
    EXPECT_EQ(Quick.CancelConnection("X:", {}), 0);
    EXPECT_FALSE(WaitFor([&] { return !Quick.ConnectionExists("", Host.Unc()); }, 500));
  }
  // The next try would succeed now.
  const auto Result = Quick.AddConnection("X:", Host.Unc(), Host.User, Host.Password);
  EXPECT_EQ(Result.Code, 0) << Result.Message.constData();
  EXPECT_FALSE(WaitFor([&] { return !Quick.ConnectionExists("X:", Host.Unc()); }, 1000));
  EXPECT_EQ(ReadThrough(Home + "/Drives/X/hello.txt"), "hello from the test host\n");
}

TEST_F(GvfsConnectionTest, DestroyingWithAnUnmountPendingIsSafe) {
  // Destroyed with the first try under way, and with later ones refused meanwhile.
  for (const int Settle : {0, 500}) {
    auto Quick = std::make_unique<TGvfsConnection>(TGvfsDeadlines{.UnmountRetry = 50});
    ASSERT_EQ(Quick->AddConnection("X:", Host.Unc(), Host.User, Host.Password).Code, 0);
    TStuckRequest Request(Host, Home + "/Drives/X");
    ASSERT_TRUE(Request.Stuck);
    EXPECT_EQ(Quick->CancelConnection("X:", {}), 0);
    if (Settle > 0) {
      EXPECT_FALSE(MountGone(Host.Unc(), Settle));
    }
    Quick.reset();
    // A try still under way when it was destroyed has been refused by now.
    EXPECT_FALSE(MountGone(Host.Unc(), 500));
    Request.Release();
    // Nothing tries any more.
    EXPECT_FALSE(MountGone(Host.Unc(), 500));
  }
}

TEST_F(GvfsConnectionTest, VanishedServerNeverBlocksTheCaller) {
  ASSERT_EQ(Connect("X:", Host.Unc()).Code, 0);
  ASSERT_EQ(ReadThrough(Home + "/Drives/X/hello.txt"), "hello from the test host\n");
  {
    TLinkDown Down(Host);
    // Anything that waited for the server would take 20 s and more here.
    QDeadlineTimer Quick(5000);
    EXPECT_TRUE(Connection.ConnectionExists("X:", Host.Unc()));
    EXPECT_EQ(Connection.CancelConnection("X:", {}), 0);
    EXPECT_FALSE(Quick.hasExpired());
    EXPECT_FALSE(IsLink(Home + "/Drives/X"));
    // An unmount of a dead server takes about 20 s; one that GVfs calls busy (a request of the
    // FUSE bridge still under way, more likely on a loaded machine) is tried again 5 s later and
    // takes as long again.
    EXPECT_TRUE(MountGone(Host.Unc(), 75000));
  }
}

}  // namespace
