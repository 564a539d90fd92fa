// Single sign-on: an entry with no user name and no password connects with the session's Kerberos
// ticket, through TGvfsConnection and the real program's --headless, against a Samba test host
// that is also the KDC of a realm of its own (tests/support/with-samba.sh --realm starts it around
// with-session.sh and this program). The server's authorisation records tell how each session
// was made.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/linux/GvfsConnection.h"
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/SambaTest.h"
#include "tests/support/WaitFor.h"

namespace {

const QByteArray kDone = "The operation completed successfully.";
const QByteArray kNoTicket =
    "The user name or password is incorrect. (no Kerberos ticket was accepted: run kinit, or give "
    "a user name and password)";

// The session's ticket cache is KRB5CCNAME's, which GVfs's daemons read too.
enum class TTicket { None, Valid, Expired };

// Runs a Kerberos tool; its complaints (no cache to destroy) stay out of the test's output.
int RunTool(const QString& Program, const QStringList& Arguments) {
  QProcess Tool;
  Tool.setStandardOutputFile(QProcess::nullDevice());
  Tool.setStandardErrorFile(QProcess::nullDevice());
  Tool.start(Program, Arguments);
  return Tool.waitForFinished() && Tool.exitStatus() == QProcess::NormalExit ? Tool.exitCode() : -1;
}

bool HasTicket() {
  return RunTool("klist", {"-s"}) == 0;
}

// Puts the user's ticket into the cache, or a ticket that runs out within a second, waited for.
void Kinit(const TSambaHost& Host, TTicket Ticket) {
  RunTool("kdestroy", {});
  if (Ticket == TTicket::None) return;
  QProcess Kinit;
  QStringList Arguments;
  if (Ticket == TTicket::Expired) Arguments << QStringLiteral("-l") << QStringLiteral("1s");
  Kinit.start("kinit", Arguments << QString::fromUtf8(Host.User));
  Kinit.write(Host.Password + '\n');
  Kinit.closeWriteChannel();
  ASSERT_TRUE(Kinit.waitForFinished() && Kinit.exitCode() == 0)
      << Kinit.readAllStandardError().constData();
  if (Ticket == TTicket::Expired) {
    ASSERT_TRUE(WaitFor([] { return !HasTicket(); }, 10000));
  }
}

// The sessions smbd authorised since this was made, each as its method and user ("krb5 alice",
// "NTLMSSP alice"); a guest's session names the guest account.
class TAuthAudit {
 public:
  explicit TAuthAudit(const QByteArray& Log) : Log(QFile::decodeName(Log)), Start(Size()) {}

  QByteArrayList Sessions() const {
    QFile File(Log);
    if (!File.open(QIODevice::ReadOnly) || !File.seek(Start)) return {};
    static const QRegularExpression Line(
        R"(Successful AuthZ: \[\w+,([^\]]+)\] user \[[^\]]*\]\\\[([^\]]*)\])");
    QByteArrayList Found;
    for (auto Match = Line.globalMatch(QString::fromUtf8(File.readAll())); Match.hasNext();) {
      const auto Each = Match.next();
      Found << (Each.captured(1) + ' ' + Each.captured(2)).toUtf8();
    }
    return Found;
  }

 private:
  qint64 Size() const { return QFileInfo(Log).size(); }
  QString Log;
  qint64 Start;
};

class SingleSignOn : public TSambaTest {
 protected:
  void SetUp() override {
    TSambaTest::SetUp();
    ASSERT_FALSE(Host.Name.isEmpty()) << "run inside tests/support/with-samba.sh --realm";
    Unc = "\\\\" + Host.Name + '\\' + Host.Share;
  }

  void TearDown() override {
    Connection.CancelConnection(Unc, {});
    EXPECT_TRUE(WaitFor([&] { return !Connection.ConnectionExists("", Unc); }, 10000));
    QDir(QDir::homePath() + "/Drives").removeRecursively();
    RunTool("kdestroy", {});
  }

  QByteArray Unc;
  TGvfsConnection Connection;
};

struct TLogonCase {
  const char* Title;
  TTicket Ticket;
  bool UserName;  // the entry names the user (with the server's domain)
  bool Password;  // the entry holds the user's password
  qint32 Code;
  QByteArray Message;
  QByteArrayList Sessions;  // USER stands for the user's name
};

class SingleSignOnLogon : public SingleSignOn, public testing::WithParamInterface<TLogonCase> {};

TEST_P(SingleSignOnLogon, ConnectsWithTheRightCredentialsOrNot) {
  const TLogonCase& Case = GetParam();
  Kinit(Host, Case.Ticket);
  if (HasFatalFailure()) return;
  const TAuthAudit Audit(Host.Log);

  const auto Result =
      Connection.AddConnection("X:", Unc, Case.UserName ? Host.Domain + '\\' + Host.User : "",
                               Case.Password ? Host.Password : "");
  EXPECT_EQ(Result.Code, Case.Code) << Result.Message.constData();
  EXPECT_EQ(Result.Message, Case.Message);
  if (Case.Code == 0)
    EXPECT_EQ(ReadThrough(QDir::homePath() + "/Drives/X/hello.txt"), "hello from the test host\n");
  else
    EXPECT_FALSE(Connection.ConnectionExists("X:", Unc));

  QByteArrayList Expected;
  for (QByteArray Session : Case.Sessions) Expected << Session.replace("USER", Host.User);
  EXPECT_EQ(Audit.Sessions(), Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleSignOnLogon,
    testing::Values(
        // Single sign-on: Kerberos, never NTLM or a guest.
        TLogonCase{"TicketAndNoUserName", TTicket::Valid, false, false, 0, kDone, {"krb5 USER"}},
        // No ticket to sign on with: nothing is tried in its place, no guest, no anonymous logon.
        TLogonCase{"NoTicketAndNoPassword", TTicket::None, false, false, 1326, kNoTicket, {}},
        TLogonCase{
            "ExpiredTicketAndNoPassword", TTicket::Expired, false, false, 1326, kNoTicket, {}},
        // The entry's own user name and password.
        TLogonCase{"UserNameAndPassword", TTicket::None, true, true, 0, kDone, {"NTLMSSP USER"}},
        TLogonCase{
            "ExpiredTicketAndPassword", TTicket::Expired, true, true, 0, kDone, {"NTLMSSP USER"}},
        TLogonCase{"UserNameAndNoPassword",
                   TTicket::None,
                   true,
                   false,
                   1326,
                   "The user name or password is incorrect.",
                   {}}),
    [](const testing::TestParamInfo<TLogonCase>& Info) { return Info.param.Title; });

// What the user of the program sees: the refusal says what to do, and once there is a ticket the
// next answer of the host connects, with no restart.
TEST_F(SingleSignOn, HeadlessLineTellsWhatToDoUntilThereIsATicket) {
  Kinit(Host, TTicket::None);
  QTemporaryDir Dir;
  TImage Image;
  Image.Interval(50)
      .Status(1, 1)
      .String(1, TImage::Address, Host.Address)
      .String(1, TImage::LocalName, "Y:")
      .String(1, TImage::RemoteName, Unc);
  QFile File(Dir.filePath(QStringLiteral("huz.set")));
  ASSERT_TRUE(File.open(QIODevice::WriteOnly) && File.write(Image.Bytes) == TImage::Size);
  File.close();

  THuzProgram Huz({"--headless", "--settings", QFile::encodeName(File.fileName())});
  EXPECT_TRUE(Huz.WaitForOutput("1\t" + kNoTicket + '\n', 1, 30000)) << Huz.Out.constData();
  Kinit(Host, TTicket::Valid);
  EXPECT_TRUE(Huz.WaitForOutput("1\t" + kDone + '\n', 1, 30000)) << Huz.Out.constData();
  EXPECT_EQ(Huz.End(), 0);
  EXPECT_EQ(Huz.Err, "");
  EXPECT_TRUE(QFileInfo(QDir::homePath() + "/Drives/Y").isSymLink());
}

}  // namespace
