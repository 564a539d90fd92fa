// `cmake --install` of this build into temporary folders, as `make install` runs it: what it puts
// where, that the desktop's and systemd's own tools accept the files, that the installed program
// finds its libraries (with CAP_NET_RAW on it too, as README tells), and that the uninstall route
// takes away exactly what install put there.
//
// The install is run for the component "Unspecified" (every rule of this project), so that CMake
// writes install_manifest_Unspecified.txt: install_manifest.txt may record a real `make install`,
// which `make uninstall` reads.
#include "tests/engine/SettingsFixture.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

namespace {

QString Env(const char* Name) {
  const QString Value = qEnvironmentVariable(Name);
  EXPECT_FALSE(Value.isEmpty()) << Name << " is not set: run this test through ctest";
  return Value;
}

struct TRun {
  int Exit = -1;  // -1: did not start, or did not end by itself
  QByteArray Out;
  QByteArray Err;
};

// Starts Command with Environment (NAME=value each) added to this process's.
void Start(QProcess& Process, const QStringList& Command, const QStringList& Environment) {
  QProcessEnvironment Variables = QProcessEnvironment::systemEnvironment();
  for (const QString& Variable : Environment)
    Variables.insert(Variable.section('=', 0, 0), Variable.section('=', 1));
  Process.setProcessEnvironment(Variables);
  Process.start(Command.first(), Command.mid(1));
}

// Runs Command to its end.
TRun RunCommand(const QStringList& Command, const QStringList& Environment = {}) {
  QProcess Process;
  Start(Process, Command, Environment);
  TRun Result;
  if (!Process.waitForStarted()) return Result;
  if (!Process.waitForFinished(60000)) {
    Process.kill();
    Process.waitForFinished();
  }
  Result.Out = Process.readAllStandardOutput();
  Result.Err = Process.readAllStandardError();
  if (Process.exitStatus() == QProcess::NormalExit) Result.Exit = Process.exitCode();
  return Result;
}

QByteArray ReadAll(const QString& Name) {
  QFile File(Name);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

void WriteAll(const QString& Name, const QByteArray& Bytes) {
  QFile File(Name);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly)) << qPrintable(Name);
  File.write(Bytes);
}

// Blanks and line breaks collapsed to one blank.
QString Simplified(const QByteArray& Text) {
  return QString::fromUtf8(Text).simplified();
}

// What an install into a folder of its own put there.
class Installed {
 public:
  // Installs into Destdir + the configured prefix, or, with Prefix, into Destdir + Prefix. The
  // manifest is moved to ManifestName, so that nothing of the test stays in the build.
  Installed(const QString& ManifestName, const QString& Destdir, const QString& OwnPrefix = {})
      : Destdir(Destdir),
        Prefix(OwnPrefix.isEmpty() ? Env("HUZ_PREFIX") : OwnPrefix),
        Manifest(ManifestName) {
    QStringList Command{QStringLiteral("cmake"), QStringLiteral("--install"), Env("HUZ_BUILD"),
                        QStringLiteral("--component"), QStringLiteral("Unspecified")};
    if (!OwnPrefix.isEmpty()) Command << QStringLiteral("--prefix") << OwnPrefix;
    Install = RunCommand(Command, {QStringLiteral("DESTDIR=") + Destdir});
    const QString BuildManifest = Env("HUZ_BUILD") + "/install_manifest_Unspecified.txt";
    WriteAll(Manifest, ReadAll(BuildManifest));
    QFile::remove(BuildManifest);
    for (const QByteArray& Line : ReadAll(Manifest).split('\n'))
      if (!Line.isEmpty()) Files << QString::fromUtf8(Line);
  }

  // The uninstall route as `make uninstall` takes it, with the install's DESTDIR.
  TRun Uninstall() const {
    return RunCommand({Env("HUZ_SOURCE") + "/scripts/uninstall", Manifest},
                      {QStringLiteral("DESTDIR=") + Destdir});
  }

  // The installed place of a path relative to the prefix.
  QString At(const QString& Relative) const { return Destdir + Prefix + '/' + Relative; }
  QString Program() const { return At(QStringLiteral("bin/huz")); }

  const QString Destdir;
  const QString Prefix;
  const QString Manifest;
  TRun Install;
  QStringList Files;  // as the manifest lists them: installed paths, without Destdir
};

// Every path relative to the prefix that an install puts there.
QStringList ExpectedFiles() {
  const QString Parts = Env("HUZ_PARTDIR");
  return {QStringLiteral("bin/huz"),
          Parts + "/huz-headless.so",
          Parts + "/huz-keychain.so",
          Parts + "/huz-window.so",
          QStringLiteral("lib/systemd/user/huz.service"),
          QStringLiteral("share/applications/huz.desktop"),
          QStringLiteral("share/icons/hicolor/32x32/apps/huz.png"),
          QStringLiteral("share/man/man1/huz.1")};
}

// Runs a command that becomes huz --headless until its output holds Text, then sends SIGTERM: the
// exit code, or -1 when Text never came or huz did not exit by itself.
int HeadlessUntil(const QStringList& Command, const QByteArray& Text,
                  const QStringList& Environment) {
  QProcess Headless;
  Start(Headless, Command, Environment);
  QByteArray Out;
  const bool Came = WaitFor([&] {
    Out += Headless.readAllStandardOutput();
    return Out.contains(Text);
  });
  EXPECT_TRUE(Came) << Out.constData() << Headless.readAllStandardError().constData();
  if (const qint64 Id = Headless.processId(); Id > 0) ::kill(pid_t(Id), SIGTERM);
  if (!Headless.waitForFinished()) return -1;
  return Came && Headless.exitStatus() == QProcess::NormalExit ? Headless.exitCode() : -1;
}

// The settings file of one entry that probes loopback every 100 ms.
QByteArray LoopbackSettings() {
  TImage Image;
  Image.Interval(100).Status(1, esActive).String(1, TImage::Address, "127.0.0.1");
  return Image.Bytes;
}

// For the installed program: no desktop and no password store to reach, and the instance lock in
// a folder of the test.
QStringList QuietEnvironment(const QString& RuntimeDir) {
  return {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"),
          QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY="),
          QStringLiteral("XDG_RUNTIME_DIR=") + RuntimeDir};
}

class Install : public testing::Test {
 protected:
  void SetUp() override {
    // World-readable, so that an unprivileged user can run what is installed here.
    ASSERT_TRUE(Root.isValid());
    ASSERT_EQ(chmod(QFile::encodeName(Root.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(Root.path()).mkpath(QStringLiteral("dest")));
    ASSERT_TRUE(QDir(Root.path()).mkpath(QStringLiteral("run")));
    ASSERT_EQ(chmod(QFile::encodeName(Path("run")).constData(), 0777 | S_ISVTX), 0);
  }
  QString Path(const QString& Name) const { return Root.path() + '/' + Name; }

  // systemd-analyze's verdict on Unit: empty when it accepts it, "skip" when it cannot run here.
  // A man: page in Documentation= is looked up in Files's manual pages.
  QByteArray VerifyUnit(const Installed& Files, const QString& Unit) {
    const QStringList Environment{QStringLiteral("HOME=") + Path("home"),
                                  QStringLiteral("XDG_RUNTIME_DIR=") + Path("systemd"),
                                  QStringLiteral("MANPATH=") + Files.At("share/man")};
    QDir(Root.path()).mkpath(QStringLiteral("home"));
    QDir(Root.path()).mkpath(QStringLiteral("systemd"));
    chmod(QFile::encodeName(Path("systemd")).constData(), 0700);
    for (const QStringList& Mode : {QStringList{"--user"}, QStringList{}}) {
      const TRun Verify = RunCommand(
          QStringList{"systemd-analyze"} + Mode + QStringList{"verify", Unit}, Environment);
      if (Verify.Exit < 0) break;
      // Without a manager to model (no runtime directory, no /proc in a container), try the next.
      if (Verify.Err.contains("Failed to initialize manager")) continue;
      return Verify.Exit == 0 ? Verify.Err
                              : "exit " + QByteArray::number(Verify.Exit) + ": " + Verify.Err;
    }
    return "skip";
  }

  QTemporaryDir Root;
};

TEST_F(Install, PutsEveryFileInItsPlaceReadableForEveryone) {
  const Installed Files(Path("manifest.txt"), Path("dest"));
  ASSERT_EQ(Files.Install.Exit, 0) << Files.Install.Err.constData();
  QStringList Relative;
  for (const QString& File : Files.Files) {
    ASSERT_TRUE(File.startsWith(Files.Prefix + '/')) << qPrintable(File);
    Relative << File.mid(Files.Prefix.size() + 1);
  }
  Relative.sort();
  EXPECT_EQ(Relative, ExpectedFiles());
  // Nothing but the manifest's files.
  QStringList Present;
  for (QDirIterator It(Files.Destdir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
       It.hasNext();)
    Present << It.next().mid(Files.Destdir.size());
  Present.sort();
  QStringList Listed = Files.Files;
  Listed.sort();
  EXPECT_EQ(Present, Listed);

  for (const QString& Installed : Files.Files) {
    const QString File = Files.Destdir + Installed;
    struct stat Info;
    ASSERT_EQ(stat(QFile::encodeName(File).constData(), &Info), 0) << qPrintable(File);
    EXPECT_TRUE(S_ISREG(Info.st_mode)) << qPrintable(File);
    EXPECT_TRUE(Info.st_mode & S_IROTH) << qPrintable(File);
  }
  EXPECT_EQ(access(QFile::encodeName(Files.Program()).constData(), X_OK), 0);

  // The icon theme's size is the picture's: width and height in the PNG's header.
  const QByteArray Png = ReadAll(Files.At("share/icons/hicolor/32x32/apps/huz.png"));
  ASSERT_GE(Png.size(), 24);
  EXPECT_TRUE(Png.startsWith("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(Png.mid(12, 12), QByteArray("IHDR\0\0\0\x20\0\0\0\x20", 12));
}

TEST_F(Install, DesktopEntryIsValidAndStartsHuzWithItsIcon) {
  const Installed Files(Path("manifest.txt"), Path("dest"));
  ASSERT_EQ(Files.Install.Exit, 0) << Files.Install.Err.constData();
  const QString Entry = Files.At("share/applications/huz.desktop");
  const TRun Validate = RunCommand({QStringLiteral("desktop-file-validate"), Entry});
  EXPECT_EQ(Validate.Exit, 0);
  EXPECT_EQ(Validate.Out + Validate.Err, "");
  const QByteArrayList Lines = ReadAll(Entry).split('\n');
  for (const char* Line : {"Name=HUZ", "Exec=huz", "Icon=huz", "Categories=Network;"})
    EXPECT_TRUE(Lines.contains(Line)) << Line;
}

TEST_F(Install, SystemdAcceptsTheUnitWhichRunsTheInstalledProgramHeadless) {
  const Installed Files(Path("manifest.txt"), Path("dest"));
  ASSERT_EQ(Files.Install.Exit, 0) << Files.Install.Err.constData();
  const QByteArray Unit = ReadAll(Files.At("lib/systemd/user/huz.service"));
  const QByteArray ExecStart =
      "ExecStart=" + QFile::encodeName(Files.Prefix) + "/bin/huz --headless";
  ASSERT_TRUE(Unit.split('\n').contains(ExecStart)) << Unit.constData();
  // The installed path is in DESTDIR here: systemd checks a copy that names the program there.
  ASSERT_TRUE(QDir(Root.path()).mkpath(QStringLiteral("verify")));
  QByteArray Copy = Unit;
  Copy.replace(ExecStart, "ExecStart=" + QFile::encodeName(Files.Program()) + " --headless");
  WriteAll(Path("verify/huz.service"), Copy);
  const QByteArray Verdict = VerifyUnit(Files, Path("verify/huz.service"));
  if (Verdict == "skip") GTEST_SKIP() << "systemd-analyze verify cannot run here";
  EXPECT_EQ(Verdict, "");
}

// The options as --help gives them, each with its text, and no other option in OPTIONS.
TEST_F(Install, ManualPageRendersWithoutWarningsAndDocumentsTheOptionsOfHelp) {
  const Installed Files(Path("manifest.txt"), Path("dest"));
  ASSERT_EQ(Files.Install.Exit, 0) << Files.Install.Err.constData();
  const QString Page = Files.At("share/man/man1/huz.1");
  // The page's header names the version that --version prints.
  EXPECT_TRUE(ReadAll(Page).startsWith(".TH HUZ 1 ")) << qPrintable(Page);
  EXPECT_TRUE(
      ReadAll(Page).split('\n').first().contains("\"HUZ " + Env("HUZ_VERSION").toUtf8() + '"'));
  const TRun Groff = RunCommand({"groff", "-man", "-ww", "-z", Page});
  EXPECT_EQ(Groff.Exit, 0);
  EXPECT_EQ(Groff.Err, "");
  const TRun Man = RunCommand({"man", "--warnings", "-l", Page},
                              {"LC_ALL=C.UTF-8", "MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"});
  EXPECT_EQ(Man.Exit, 0);
  EXPECT_EQ(Man.Err, "");

  // One paragraph a line: a line length that never breaks one, so no word is hyphenated.
  const TRun Text = RunCommand({"groff", "-man", "-Tascii", "-rLL=5000n", "-P-cbou", Page});
  ASSERT_EQ(Text.Exit, 0);
  const QString Rendered = Simplified(Text.Out);
  const qsizetype From = Rendered.indexOf(QLatin1String("OPTIONS"));
  const QString Options = Rendered.mid(From, Rendered.indexOf(QLatin1String("FILES"), From) - From);
  EXPECT_TRUE(
      Rendered.contains(QLatin1String("UNINSTALLING In the source tree that installed HUZ, "
                                      "make uninstall removes every file")));

  const TRun Help = RunCommand({Files.Program(), "--help"}, {"COLUMNS=80"});
  ASSERT_EQ(Help.Exit, 0);
  // "  -v, --version   Text" starts an option; deeper indented lines go on with its text.
  QStringList Names;
  QString Heading;
  QString Description;
  const auto Check = [&] {
    if (Heading.isEmpty()) return;
    const QString Expected = Heading + ' ' + Description.simplified();
    EXPECT_TRUE(Options.contains(Expected)) << qPrintable(Expected);
  };
  const QRegularExpression Start(QStringLiteral("^  (-\\S.*?)  +(\\S.*)$"));
  for (const QByteArray& Line : Help.Out.split('\n')) {
    const QRegularExpressionMatch Match = Start.match(QString::fromUtf8(Line));
    if (Match.hasMatch()) {
      Check();
      Heading = Match.captured(1).remove('<').remove('>');
      Description = Match.captured(2);
      for (const QString& Word : Heading.split(QRegularExpression(QStringLiteral("[ ,]+"))))
        if (Word.startsWith(QLatin1String("--"))) Names << Word;
    } else if (Line.startsWith("    ")) {
      Description += ' ' + QString::fromUtf8(Line);
    }
  }
  Check();
  ASSERT_TRUE(Names.contains(QStringLiteral("--headless"))) << Help.Out.constData();
  for (const QRegularExpressionMatch& Match :
       QRegularExpression(QStringLiteral("--[a-z][a-z-]*")).globalMatch(Options))
    EXPECT_TRUE(Names.contains(Match.captured())) << qPrintable(Match.captured());
}

// --headless loads its library from the installed layout: a missing settings file is what it
// complains of, and a good one runs the cycle until SIGTERM ends it with 0.
TEST_F(Install, InstalledProgramFindsItsLibraries) {
  const Installed Files(Path("manifest.txt"), Path("dest"));
  ASSERT_EQ(Files.Install.Exit, 0) << Files.Install.Err.constData();
  ASSERT_FALSE(QFile::exists(Files.At("bin/huz-headless.so")));
  const TRun Version = RunCommand({Files.Program(), "--version"});
  EXPECT_EQ(Version.Exit, 0);
  EXPECT_EQ(Version.Out, "huz " + Env("HUZ_VERSION").toUtf8() + "\n");

  const QStringList Quiet = QuietEnvironment(Path("run"));
  const TRun Missing =
      RunCommand({Files.Program(), "--headless", "--settings", Path("none.set")}, Quiet);
  EXPECT_EQ(Missing.Exit, 2);
  EXPECT_TRUE(Missing.Err.startsWith("huz: cannot read ")) << Missing.Err.constData();
  EXPECT_TRUE(Missing.Err.endsWith(std::strerror(ENOENT) + QByteArray("\n")));

  WriteAll(Path("huz.set"), LoopbackSettings());
  EXPECT_EQ(HeadlessUntil({Files.Program(), "--headless", "--settings", Path("huz.set")},
                          "1\tResolving host '127.0.0.1'", Quiet),
            0);
}

// A library that someone other than root or the program's owner could have put in place is not
// run: a file or folder of another user, or one that anyone may write (unless the folder is
// sticky, as /tmp is, above every folder here).
TEST_F(Install, LibraryThatAnotherUserMayChangeIsNotLoaded) {
  const Installed Files(Path("manifest.txt"), Path("dest"));
  ASSERT_EQ(Files.Install.Exit, 0) << Files.Install.Err.constData();
  const QByteArray Folder = QFile::encodeName(Files.At(Env("HUZ_PARTDIR")));
  const QByteArray Library = Folder + "/huz-headless.so";
  struct Case {
    const char* What;
    std::function<int()> Change;  // 0 when done
    bool Loads;
  };
  const Case Cases[] = {
      {"library of another user", [&] { return chown(Library.constData(), 65534, 65534); }, false},
      {"library anyone may write", [&] { return chmod(Library.constData(), 0666); }, false},
      {"folder of another user", [&] { return chown(Folder.constData(), 65534, 65534); }, false},
      {"folder anyone may write", [&] { return chmod(Folder.constData(), 0777); }, false},
      {"sticky folder anyone may write", [&] { return chmod(Folder.constData(), 01777); }, true},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    ASSERT_EQ(c.Change(), 0) << std::strerror(errno);
    const TRun Run = RunCommand({Files.Program(), "--headless", "--settings", Path("none.set")},
                                QuietEnvironment(Path("run")));
    EXPECT_EQ(Run.Exit, 2);
    if (c.Loads) {
      EXPECT_TRUE(Run.Err.startsWith("huz: cannot read ")) << Run.Err.constData();
    } else {
      EXPECT_TRUE(Run.Err.startsWith("huz: cannot load the headless mode: " + Library +
                                     " or a "
                                     "folder above it may be changed by another user"))
          << Run.Err.constData();
    }
    ASSERT_EQ(chown(Library.constData(), 0, 0) | chmod(Library.constData(), 0644) |
                  chown(Folder.constData(), 0, 0) | chmod(Folder.constData(), 0755),
              0);
  }
}

// README's instruction for a user outside net.ipv4.ping_group_range, in a network namespace of
// this test that only has loopback and goes with its last process: the user nobody gets no ICMP
// socket (exit 3 from --probe and --headless) until the installed program has CAP_NET_RAW. With it
// the program runs in the kernel's secure-execution mode, and --headless still loads its library
// and answers SIGTERM.
TEST_F(Install, CapNetRawGivesAnUnprivilegedUserTheEcho) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for the namespace and setcap";
  const Installed Files(Path("manifest.txt"), Path("dest"));
  ASSERT_EQ(Files.Install.Exit, 0) << Files.Install.Err.constData();
  WriteAll(Path("huz.set"), LoopbackSettings());
  // The namespace's loopback up and its ping_group_range closed, then huz as nobody.
  const QString Script = QStringLiteral(
      "ip link set lo up && sysctl -q -w net.ipv4.ping_group_range='1 0' && "
      "exec setpriv --reuid 65534 --regid 65534 --clear-groups \"$@\"");
  const auto AsNobody = [&](const QStringList& Arguments) {
    return QStringList{"unshare", "--net", "sh", "-c", Script, "sh", Files.Program()} + Arguments;
  };
  const QStringList Probe{"--probe", "127.0.0.1", "--timeout", "2000"};

  const TRun Without = RunCommand(AsNobody(Probe));
  EXPECT_EQ(Without.Exit, 3) << Without.Out.constData() << Without.Err.constData();
  EXPECT_TRUE(Without.Err.contains("Unable to get ping handle")) << Without.Err.constData();
  const QStringList Headless{"--headless", "--settings", Path("huz.set")};
  const TRun HeadlessWithout = RunCommand(AsNobody(Headless), QuietEnvironment(Path("run")));
  EXPECT_EQ(HeadlessWithout.Exit, 3) << HeadlessWithout.Err.constData();
  EXPECT_TRUE(HeadlessWithout.Err.endsWith("huz: Unable to get ping handle\n"))
      << HeadlessWithout.Err.constData();

  const TRun Setcap = RunCommand({"setcap", "cap_net_raw=ep", Files.Program()});
  ASSERT_EQ(Setcap.Exit, 0) << Setcap.Err.constData();
  const TRun With = RunCommand(AsNobody(Probe));
  EXPECT_EQ(With.Exit, 0) << With.Out.constData() << With.Err.constData();
  EXPECT_TRUE(With.Out.contains("Received ")) << With.Out.constData();

  // The command line ends in exec: the process is huz itself.
  EXPECT_EQ(HeadlessUntil(AsNobody(Headless), "\tReceived ", QuietEnvironment(Path("run"))), 0);
}

// Removes every file the install listed and HUZ's own library folder; a file of someone else's
// in the same folders stays.
TEST_F(Install, UninstallRemovesExactlyWhatInstallPutThere) {
  const Installed Files(Path("manifest.txt"), Path("dest"));
  ASSERT_EQ(Files.Install.Exit, 0) << Files.Install.Err.constData();
  const QString Other = Files.At("share/applications/other.desktop");
  WriteAll(Other, "[Desktop Entry]\n");
  const TRun Removed = Files.Uninstall();
  EXPECT_EQ(Removed.Exit, 0) << Removed.Err.constData();
  for (const QString& File : Files.Files)
    EXPECT_FALSE(QFileInfo::exists(Files.Destdir + File)) << qPrintable(File);
  EXPECT_FALSE(QFileInfo::exists(Files.At(Env("HUZ_PARTDIR"))));
  EXPECT_TRUE(QFileInfo::exists(Other));

  const TRun NoManifest = RunCommand({Env("HUZ_SOURCE") + "/scripts/uninstall", Path("none.txt")});
  EXPECT_EQ(NoManifest.Exit, 1);
  EXPECT_TRUE(NoManifest.Err.contains("none.txt is missing")) << NoManifest.Err.constData();
}

// A prefix with blanks and the characters that systemd reads as specifiers and variables: the
// unit still names the program, which runs from there; uninstall leaves no file.
TEST_F(Install, OddPrefixIsQuotedInTheUnitAndRuns) {
  const QString Prefix = Path("odd dir %n $HOME");
  const Installed Files(Path("manifest.txt"), QString(), Prefix);
  ASSERT_EQ(Files.Install.Exit, 0) << Files.Install.Err.constData();
  const QByteArray Unit = ReadAll(Files.At("lib/systemd/user/huz.service"));
  const QByteArray Verdict = VerifyUnit(Files, Files.At("lib/systemd/user/huz.service"));
  if (Verdict != "skip") {
    EXPECT_EQ(Verdict, "") << Unit.constData();
  }

  const TRun Missing = RunCommand({Files.Program(), "--headless", "--settings", Path("none.set")},
                                  QuietEnvironment(Path("run")));
  EXPECT_EQ(Missing.Exit, 2);
  EXPECT_TRUE(Missing.Err.startsWith("huz: cannot read ")) << Missing.Err.constData();

  const TRun Removed = Files.Uninstall();
  EXPECT_EQ(Removed.Exit, 0) << Removed.Err.constData();
  QStringList Left;
  for (QDirIterator It(Prefix, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
       It.hasNext();)
    Left << It.next();
  EXPECT_EQ(Left, QStringList{});
}

// systemd runs no program from a path with a quote: the install says so before it installs
// anything.
TEST_F(Install, PrefixThatSystemdCannotRunFromIsRefusedFirst) {
  const QString Prefix = Path("it's");
  const Installed Files(Path("manifest.txt"), QString(), Prefix);
  EXPECT_NE(Files.Install.Exit, 0);
  EXPECT_TRUE(Files.Install.Err.contains("systemd cannot run a program whose path holds quotes"))
      << Files.Install.Err.constData();
  EXPECT_EQ(Files.Files, QStringList{});
  EXPECT_FALSE(QFileInfo::exists(Prefix));
}

}  // namespace
