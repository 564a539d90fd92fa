// Entry values as a careless or hostile user writes them, served by the real program's --headless
// against the Samba test host: ".." after the share, shell syntax, line breaks and control
// characters, 255-byte fields, bytes that are no text. Nothing is mounted but the test host's
// share, no link leads outside it, no value is ever run as a command, and every output line stays
// one line. tests/support/with-session.sh and with-samba.sh start the GVfs session and the host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <vector>

#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"
#include "tests/support/SambaTest.h"

namespace {

struct TEntry {
  QByteArray LocalName;
  QByteArray RemoteName;
  QByteArray UserName;  // empty: the test host's user
  QByteArray Password;  // empty: the user's password
  QByteArray Result;    // the start of the first connection's text, empty for any
};

const QByteArray kFound = "The network name cannot be found.";
const QByteArray kDone = "The operation completed successfully.";
const QByteArray kLogon = "The user name or password is incorrect.";
const QByteArray kDevice = "The specified device name is invalid.";

class HostileEntries : public TSambaTest {
 protected:
  void SetUp() override {
    TSambaTest::SetUp();
    Marker = QFile::encodeName(Dir.filePath(QStringLiteral("ran")));
    Share = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")) +
            "/gvfs/smb-share:server=" + QString::fromLatin1(Host.Address) +
            ",share=" + QString::fromLatin1(Host.Share);
  }
  void TearDown() override {
    QProcess Unmount;
    Unmount.start("gio", {"mount", "-u", "smb://" + Host.Address + '/' + Host.Share});
    Unmount.waitForFinished();
    for (const QString& Link : Links()) QFile::remove(Link);
  }

  // Shell syntax that would create the marker if anything ran it.
  QByteArrayList Commands() const {
    const QByteArray Touch = "touch " + Marker;
    return {"$(" + Touch + ")",      "`" + Touch + "`",   ";" + Touch + ";", "'; " + Touch + "; '",
            "\"; " + Touch + "; \"", "\n" + Touch + "\n", "|" + Touch,       "&&" + Touch};
  }

  // Serves the entries (named by Names) until each has shown the outcome of its first connection,
  // then ends the program; returns its output.
  QByteArray Serve(const std::vector<TEntry>& Entries, const QByteArrayList& Names) {
    TImage Image;
    Image.Interval(50);
    for (int N = 1; N <= 10; ++N) {
      Image.String(N, TImage::Name, Names.value(N - 1));
      if (N > int(Entries.size())) continue;
      const TEntry& Entry = Entries[size_t(N - 1)];
      Image.Status(N, 1)
          .String(N, TImage::Address, Host.Address)
          .String(N, TImage::LocalName, Entry.LocalName)
          .String(N, TImage::RemoteName, Entry.RemoteName)
          .String(N, TImage::UserName,
                  Entry.UserName.isEmpty() ? Host.Domain + '\\' + Host.User : Entry.UserName)
          .String(N, TImage::Password, Entry.Password.isEmpty() ? Host.Password : Entry.Password);
    }
    QFile File(Dir.filePath(QStringLiteral("huz.set")));
    EXPECT_TRUE(File.open(QIODevice::WriteOnly) && File.write(Image.Bytes) == TImage::Size);
    File.close();

    THuzProgram Huz({"--headless", "--settings", QFile::encodeName(File.fileName())});
    // The first line of each entry past the probe's lines.
    std::map<int, QByteArray> Outcome;
    const bool AllServed = WaitFor(
        [&] {
          Huz.Out += Huz.Process.readAllStandardOutput();
          for (const QByteArray& Line : Huz.Out.split('\n')) {
            const qsizetype Tab = Line.indexOf('\t');
            const int N = Line.left(Tab).toInt();
            const QByteArray Text = Line.mid(Tab + 1);
            if (N >= 1 && !Text.startsWith("Resolving host ") && !Text.startsWith("Host ") &&
                !Text.startsWith("Sending ") && !Text.startsWith("Received "))
              Outcome.try_emplace(N, Text);
          }
          return Outcome.size() >= Entries.size();
        },
        60000);
    EXPECT_EQ(Huz.End(), 0);
    EXPECT_TRUE(AllServed) << Huz.Out.constData();
    for (size_t N = 1; N <= Entries.size(); ++N) {
      const QByteArray& Expected = Entries[N - 1].Result;
      if (!Expected.isEmpty()) {
        EXPECT_TRUE(Outcome[int(N)].startsWith(Expected))
            << "entry " << N << ": " << Outcome[int(N)].constData();
      }
    }
    EXPECT_EQ(Huz.Err, "");
    EXPECT_FALSE(Huz.Out.contains(Host.Password));
    return Huz.Out;
  }

  // Every symbolic link under the home folder, never followed.
  static QStringList Links() {
    QStringList Found;
    QDirIterator Each(QDir::homePath(),
                      QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (Each.hasNext()) {
      const QString Path = Each.next();
      if (QFileInfo(Path).isSymLink()) Found << Path;
    }
    return Found;
  }

  // What must hold after any run: no command ran, the share is the one mount, every link leads
  // into it, and every line of the output is one entry's line.
  void CheckContained(const QByteArray& Output) {
    EXPECT_FALSE(QFile::exists(QFile::decodeName(Marker)));
    for (const QString& Mount : QDir(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")) + "/gvfs")
                                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
      EXPECT_EQ(Mount, QFileInfo(Share).fileName());
    for (const QString& Link : Links()) {
      const QByteArray Target = QFile::encodeName(QFileInfo(Link).symLinkTarget());
      EXPECT_TRUE(Target == QFile::encodeName(Share) ||
                  Target.startsWith(QFile::encodeName(Share) + '/'))
          << Link.toStdString() << " -> " << Target.constData();
    }
    const QRegularExpression OneLine(QStringLiteral("^([1-9]|10)\t[^\r]*$"));
    for (const QByteArray& Line : Output.chopped(Output.endsWith('\n') ? 1 : 0).split('\n'))
      EXPECT_TRUE(OneLine.match(QString::fromUtf8(Line)).hasMatch()) << Line.constData();
  }

  QTemporaryDir Dir;
  QByteArray Marker;
  QString Share;  // the share's folder under the FUSE bridge
};

TEST_F(HostileEntries, RemoteNamesReachNothingOutsideTheShare) {
  const QByteArrayList Run = Commands();
  const QByteArray Long = Host.Unc("\\");
  const std::vector<TEntry> Entries = {
      {"A:", Host.Unc("\\.."), {}, {}, kFound},
      {"B:", Host.Unc("\\sub\\..\\..\\..\\etc"), {}, {}, kFound},
      {"C:", "//" + Host.Address + "/data/../../", {}, {}, kFound},
      // Blanks after the dots: a name of its own, which the server refuses or keeps inside.
      {"D:", Host.Unc("\\sub\\.. \\.. "), {}, {}, {}},
      {"E:", Host.Unc(Run[0] + Run[2]), {}, {}, kFound},
      {"F:", Host.Unc("\\" + Run[0] + Run[1] + Run[3]), {}, {}, kFound},
      // Characters the server refuses in a name.
      {"G:", Host.Unc("\\" + Run[4] + Run[6] + Run[7]), {}, {}, {}},
      {"H:", Host.Unc("\\sub" + Run[5] + "\r\t\x01\x1B[2J\x7F"), {}, {}, {}},
      {"I:", Long + QByteArray(255 - Long.size(), 'x'), {}, {}, kFound},
      {"J:", Host.Unc("\\\x81\x8D\x8F\x90\x9D\xFF\xC3\x28"), {}, {}, kFound},
  };
  const QByteArray Output = Serve(Entries, {});
  CheckContained(Output);
  EXPECT_EQ(Links(), QStringList());
}

TEST_F(HostileEntries, OtherFieldsRunNothingAndLinkOnlyIntoTheShare) {
  const QByteArrayList Run = Commands();
  const QByteArray User = Host.Domain + '\\' + Host.User;
  // The wrong logons first: once the share is mounted, GVfs lets every entry of the session into
  // it.
  const std::vector<TEntry> Entries = {
      {"U:", Host.Unc(), User + Run[0] + Run[6], {}, kLogon},
      {"V:", Host.Unc(), (User + Run[1] + Run[3]).leftJustified(255, 'u'), {}, kLogon},
      {"W:", Host.Unc(), {}, (Host.Password + Run[4] + Run[7]).leftJustified(255, 'p'), kLogon},
      {Run[0], Host.Unc(), {}, {}, kDone},
      {Run[1] + Run[2], Host.Unc(), {}, {}, kDone},
      {"links/" + Run[3] + Run[4], Host.Unc("\\sub"), {}, {}, kDone},
      {"x" + Run[5] + "y", Host.Unc(), {}, {}, kDone},
      {"N:\n", Host.Unc(), {}, {}, kDevice},
      {QByteArray(255, 'L'), Host.Unc(), {}, {}, kDone},
      {"\x81\x8D\xFF\xC3\x28", Host.Unc(), {}, {}, kDone},
  };
  QByteArrayList Names;
  for (const QByteArray& Command : Run) Names << "Name" + Command + "\x01\x1B[31m\x81\xFF";
  Names << QByteArray(255, 'n');
  const QByteArray Output = Serve(Entries, Names);
  CheckContained(Output);
  EXPECT_GE(Links().size(), 6) << Links().join(' ').toStdString();
}

}  // namespace
