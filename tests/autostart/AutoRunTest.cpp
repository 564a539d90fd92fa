// LWAutoRun over the XDG autostart store, in temporary configuration folders: where its entries
// go and what they hold as GLib reads them, desktop-file-validate's verdict, what GLib's own
// launcher starts from them, silent failures, and value names that must stay names.
#include "autostart/LW_AutoRun.h"
#include "platform/LocalFile.h"
#include "tests/autostart/DesktopEntry.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/QtPrint.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

const QByteArray Key = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";

void Act(LWAutoRun& AutoRun, LwAction Action) {
  AutoRun.SetAction(Action);
  AutoRun.SetActive(true);
}

QByteArray ReadFile(const QByteArray& FileName) {
  QFile File(QFile::decodeName(FileName));
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

bool WriteFile(const QByteArray& FileName, const QByteArray& Bytes) {
  QFile File(QFile::decodeName(FileName));
  return File.open(QIODevice::WriteOnly) && File.write(Bytes) == Bytes.size();
}

// Sets or, for a null value, unsets an environment variable.
void SetVariable(const char* Name, const QByteArray& Value) {
  if (Value.isNull())
    qunsetenv(Name);
  else
    qputenv(Name, Value);
}

class AutoRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    for (const char* Name : Variables) Saved << qgetenv(Name);
    qputenv("HOME", Path("home"));
    qputenv("XDG_CONFIG_HOME", Path("config"));
    qputenv("XDG_CONFIG_DIRS", Path("xdg") + ':' + Path("xdg2"));
  }
  void TearDown() override {
    for (int i = 0; i < Saved.size(); ++i) SetVariable(Variables[i], Saved[i]);
  }

  QByteArray Path(const QByteArray& Name) const {
    return QFile::encodeName(Dir.path()) + '/' + Name;
  }
  // Every file below the temporary folder (folders aside), by its path from there, byte for
  // byte.
  QByteArrayList Files() const {
    namespace fs = std::filesystem;
    const fs::path Root(QFile::encodeName(Dir.path()).toStdString());
    QByteArrayList Found;
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root))
      if (!Entry.is_directory())
        Found << QByteArray::fromStdString(Entry.path().lexically_relative(Root).native());
    std::sort(Found.begin(), Found.end());
    return Found;
  }

  static constexpr const char* Variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
  QByteArrayList Saved;
  QTemporaryDir Dir;
};

TEST_F(AutoRun, EntersAndRemovesTheQuotedExecutableInEitherRoot) {
  const QByteArray Executable = ExecutablePath();
  ASSERT_FALSE(Executable.isEmpty());
  // The machine's root is the first of $XDG_CONFIG_DIRS; each folder is created when missing.
  const std::pair<LwRegLoc, QByteArray> Roots[] = {{rlCurrentUser, "config/autostart"},
                                                   {rlLocalMachine, "xdg/autostart"}};
  for (const auto& [Root, Folder] : Roots) {
    SCOPED_TRACE(Folder.constData());
    LWAutoRun AutoRun;
    AutoRun.SetRegistryLocation(Root);
    AutoRun.SetKeyValue("HUZ");
    Act(AutoRun, acAdd);
    EXPECT_FALSE(AutoRun.Active());
    const QByteArray Entry = Folder + "/HUZ.desktop";
    EXPECT_EQ(Files(), QByteArrayList{Entry});  // no temporary file left behind either

    const TDesktopEntry Read = ReadDesktopEntry(Path(Entry));
    EXPECT_TRUE(Read.Read);
    EXPECT_EQ(Read.Name, "HUZ");
    EXPECT_TRUE(Read.Exec.startsWith('"') && Read.Exec.endsWith('"')) << Read.Exec.constData();
    EXPECT_EQ(Read.Arguments, QByteArrayList{Executable});
    EXPECT_EQ(DesktopEntryComplaints(Path(Entry)), "");

    Act(AutoRun, acDelete);
    EXPECT_EQ(Files(), QByteArrayList{});
    Act(AutoRun, acDelete);  // absent: nothing to do, nothing said
    EXPECT_EQ(Files(), QByteArrayList{});
  }
}

TEST_F(AutoRun, FoldersFollowTheXdgBaseDirectoryRules) {
  struct Case {
    const char* What;
    QByteArray ConfigHome;  // null: unset
    QByteArray ConfigDirs;
    LwRegLoc Root;
    QByteArray Entry;
  };
  const Case Cases[] = {
      {"relative config home", "config", Path("xdg"), rlCurrentUser,
       "home/.config/autostart/HUZ.desktop"},
      {"unset config home", {}, Path("xdg"), rlCurrentUser, "home/.config/autostart/HUZ.desktop"},
      {"empty config home", "", Path("xdg"), rlCurrentUser, "home/.config/autostart/HUZ.desktop"},
      {"first absolute config dir", Path("config"), "xdg:" + Path("one") + ':' + Path("two"),
       rlLocalMachine, "one/autostart/HUZ.desktop"},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    SetVariable("XDG_CONFIG_HOME", c.ConfigHome);
    SetVariable("XDG_CONFIG_DIRS", c.ConfigDirs);
    LWAutoRun AutoRun;
    AutoRun.SetRegistryLocation(c.Root);
    AutoRun.SetKeyValue("HUZ");
    Act(AutoRun, acAdd);
    EXPECT_EQ(Files(), QByteArrayList{c.Entry});
    Act(AutoRun, acDelete);
    EXPECT_EQ(Files(), QByteArrayList{});
  }
}

// Without $HOME (unset or empty) the user's home is the password database's, as GLib takes it:
// tried on a private filesystem mounted over that home, never on the machine's own.
TEST_F(AutoRun, WithoutHomeTheHomeComesFromThePasswordDatabase) {
  const QByteArray Home = getpwuid(getuid())->pw_dir;
  const QString Failure = InPrivateMounts([&]() -> QString {
    if (QString Error = MountTmpfs(QFile::decodeName(Home), QStringLiteral("1M")); !Error.isEmpty())
      return Error;
    SetVariable("XDG_CONFIG_HOME", {});
    for (const QByteArray& Value : {QByteArray(), QByteArray("")}) {
      SetVariable("HOME", Value);
      // Checked first: the entry must never go anywhere else.
      if (ConfigHome() != Home + "/.config")
        return "the config home is " + QString::fromLocal8Bit(ConfigHome());
      LWAutoRun AutoRun;
      AutoRun.SetRegistryLocation(rlCurrentUser);
      AutoRun.SetKeyValue("HUZ");
      Act(AutoRun, acAdd);
      if (!FileExists(Home + "/.config/autostart/HUZ.desktop"))
        return "no entry in the home for HOME=" +
               QString::fromUtf8(Value.isNull() ? "(unset)" : "");
      Act(AutoRun, acDelete);
      if (FileExists(Home + "/.config/autostart/HUZ.desktop")) return "the entry stayed";
    }
    return {};
  });
  EXPECT_EQ(Failure, QString());
}

// Without an absolute folder in $XDG_CONFIG_DIRS the machine's root is /etc/xdg: tried on a
// private filesystem mounted over it, never on the machine's own.
TEST_F(AutoRun, TheMachineRootDefaultsToEtcXdg) {
  const QByteArray Entry = "/etc/xdg/autostart/HUZ.desktop";
  const bool Before = FileExists(Entry);
  const QString Failure = InPrivateMounts([&]() -> QString {
    if (QString Error = MountTmpfs(QStringLiteral("/etc/xdg"), QStringLiteral("1M"));
        !Error.isEmpty())
      return Error;
    for (const QByteArray& Dirs : {QByteArray("relative/xdg"), QByteArray(""), QByteArray()}) {
      SetVariable("XDG_CONFIG_DIRS", Dirs);
      LWAutoRun AutoRun;
      AutoRun.SetKeyValue("HUZ");
      Act(AutoRun, acAdd);
      if (!FileExists(Entry)) return "no entry for XDG_CONFIG_DIRS=" + QString::fromUtf8(Dirs);
      Act(AutoRun, acDelete);
      if (FileExists(Entry)) return QStringLiteral("the entry stayed");
    }
    return {};
  });
  EXPECT_EQ(Failure, QString());
  EXPECT_EQ(FileExists(Entry), Before);
}

TEST_F(AutoRun, ActiveActsEachTimeTrueIsWrittenAndNeverOnFalse) {
  LWAutoRun AutoRun;
  AutoRun.SetRegistryLocation(rlCurrentUser);
  AutoRun.SetKeyValue("HUZ");
  const QByteArray Entry = Path("config/autostart/HUZ.desktop");
  AutoRun.SetAction(acAdd);
  AutoRun.SetActive(false);
  EXPECT_EQ(Files(), QByteArrayList{});

  AutoRun.SetActive(true);
  const QByteArray Written = ReadFile(Entry);
  EXPECT_FALSE(Written.isEmpty());
  ASSERT_TRUE(WriteFile(Entry, "changed by hand"));
  AutoRun.SetActive(true);
  EXPECT_EQ(ReadFile(Entry), Written);
  EXPECT_FALSE(AutoRun.Active());

  AutoRun.SetAction(acDelete);
  AutoRun.SetActive(false);
  EXPECT_EQ(ReadFile(Entry), Written);
  AutoRun.SetActive(true);
  EXPECT_FALSE(FileExists(Entry));
  AutoRun.SetActive(true);
  EXPECT_FALSE(FileExists(Entry));
  EXPECT_FALSE(AutoRun.Active());
}

TEST_F(AutoRun, PathFollowsTheValueButNotTheActionNorItsOwnWrites) {
  const QByteArray Executable = ExecutablePath();
  LWAutoRun AutoRun;
  EXPECT_TRUE(AutoRun.AppSelf());
  EXPECT_EQ(AutoRun.Path(), "\\HKEY_LOCAL_MACHINE" + Key + "Run\\ --- " + Executable);
  struct Step {
    const char* What;
    std::function<void()> Change;
    QByteArray Path;
  };
  const QByteArray Machine = "\\HKEY_LOCAL_MACHINE" + Key;
  const QByteArray User = "\\HKEY_CURRENT_USER" + Key;
  const Step Steps[] = {
      {"KeyValue", [&] { AutoRun.SetKeyValue("HUZ"); }, Machine + "Run\\HUZ --- " + Executable},
      {"Action", [&] { AutoRun.SetAction(acAdd); }, Machine + "Run\\HUZ --- " + Executable},
      {"Path", [&] { AutoRun.SetPath("\\elsewhere"); }, Machine + "Run\\HUZ --- " + Executable},
      {"RegistryLocation", [&] { AutoRun.SetRegistryLocation(rlCurrentUser); },
       User + "Run\\HUZ --- " + Executable},
      {"Run", [&] { AutoRun.SetRun(ruRunOnce); }, User + "RunOnce\\HUZ --- " + Executable},
      {"ApplicationName beside AppSelf", [&] { AutoRun.SetApplicationName("other -x"); },
       User + "RunOnce\\HUZ --- " + Executable},
      {"AppSelf", [&] { AutoRun.SetAppSelf(false); }, User + "RunOnce\\HUZ --- other -x"},
      {"ApplicationName", [&] { AutoRun.SetApplicationName("C:\\Program Files\\x.exe"); },
       User + "RunOnce\\HUZ --- C:\\Program Files\\x.exe"},
      {"KeyValue again", [&] { AutoRun.SetKeyValue("A b"); },
       User + "RunOnce\\A b --- C:\\Program Files\\x.exe"},
      {"Action again", [&] { AutoRun.SetAction(acDelete); },
       User + "RunOnce\\A b --- C:\\Program Files\\x.exe"},
  };
  for (const Step& s : Steps) {
    SCOPED_TRACE(s.What);
    s.Change();
    EXPECT_EQ(AutoRun.Path(), s.Path);
  }
}

TEST_F(AutoRun, AppSelfOffWithoutApplicationNameWritesAnEmptyCommand) {
  LWAutoRun AutoRun;
  AutoRun.SetRegistryLocation(rlCurrentUser);
  AutoRun.SetKeyValue("HUZ");
  AutoRun.SetAppSelf(false);
  EXPECT_TRUE(AutoRun.Path().endsWith("\\Run\\HUZ --- ")) << AutoRun.Path().constData();
  Act(AutoRun, acAdd);
  const TDesktopEntry Read = ReadDesktopEntry(Path("config/autostart/HUZ.desktop"));
  EXPECT_TRUE(Read.Read);
  EXPECT_EQ(Read.Exec, "");
  EXPECT_EQ(DesktopEntryComplaints(Path("config/autostart/HUZ.desktop")), "");
}

// Root may write wherever a mode allows, so the roots that cannot be written run through a
// regular file or lie on a read-only mount.
TEST_F(AutoRun, AnUnwritableRootStaysSilent) {
  const auto AddAndDelete = [&](const QByteArray& Root) {
    qputenv("XDG_CONFIG_HOME", Root);
    LWAutoRun AutoRun;
    AutoRun.SetRegistryLocation(rlCurrentUser);
    AutoRun.SetKeyValue("HUZ");
    Act(AutoRun, acAdd);
    Act(AutoRun, acDelete);
  };
  ASSERT_TRUE(WriteFile(Path("file"), "a file"));
  for (const QByteArray& Root : {Path("file"), Path("file/deeper")}) {
    SCOPED_TRACE(Root.constData());
    AddAndDelete(Root);
    EXPECT_EQ(Files(), QByteArrayList{"file"});
    EXPECT_EQ(ReadFile(Path("file")), "a file");
  }

  ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("ro/autostart"))));
  ASSERT_TRUE(WriteFile(Path("ro/autostart/HUZ.desktop"), "old"));
  const QString Failure = InPrivateMounts([&]() -> QString {
    if (QString Error = BindReadOnly(Dir.filePath(QStringLiteral("ro"))); !Error.isEmpty())
      return Error;
    for (const QByteArray& Root : {Path("ro"), Path("ro/missing")}) AddAndDelete(Root);
    return {};
  });
  EXPECT_EQ(Failure, QString());
  EXPECT_EQ(Files(), (QByteArrayList{"file", "ro/autostart/HUZ.desktop"}));
  EXPECT_EQ(ReadFile(Path("ro/autostart/HUZ.desktop")), "old");
}

// What already holds the entry's name: a folder is never removed nor replaced; a symbolic link
// is followed when the entry is written, as the settings file's is, and removed itself (never its
// target) when it is deleted.
TEST_F(AutoRun, WhatHoldsTheEntrysNameIsTreatedByItsKind) {
  LWAutoRun AutoRun;
  AutoRun.SetRegistryLocation(rlCurrentUser);
  AutoRun.SetKeyValue("HUZ");
  const QByteArray Entry = Path("config/autostart/HUZ.desktop");
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(Entry)));
  ASSERT_TRUE(WriteFile(Entry + "/inside", "kept"));
  Act(AutoRun, acAdd);
  Act(AutoRun, acDelete);
  EXPECT_EQ(Files(), QByteArrayList{"config/autostart/HUZ.desktop/inside"});
  ASSERT_TRUE(QDir(QFile::decodeName(Entry)).removeRecursively());

  ASSERT_TRUE(
      QFile::link(Dir.filePath(QStringLiteral("elsewhere.desktop")), QFile::decodeName(Entry)));
  Act(AutoRun, acAdd);
  EXPECT_TRUE(QFileInfo(QFile::decodeName(Entry)).isSymLink());
  EXPECT_TRUE(ReadDesktopEntry(Path("elsewhere.desktop")).Read);
  Act(AutoRun, acDelete);
  EXPECT_EQ(Files(), QByteArrayList{"elsewhere.desktop"});
}

// A value's name is a name, never a path: each one gets a file of its own in the folder, visible
// to sessions that skip hidden files, and the empty name (the key's unnamed value) one too.
TEST_F(AutoRun, EveryValueNameStaysAFileInTheFolder) {
  const QByteArray Folder = "1/2/3/4/5/6/autostart/";
  qputenv("XDG_CONFIG_HOME", Path("1/2/3/4/5/6"));
  const QByteArrayList Names{"",      "(Default)", "HUZ",
                             "/",     "//",        ".",
                             "..",    "../x",      "../../../../../../../x",
                             "a/b",   "%2F",       "%",
                             ".hide", "(x",        QByteArray("\0", 1),
                             "a\nb",  "\xE9t\xE9", "ends in .desktop.desktop"};
  for (const QByteArray& Name : Names) {
    LWAutoRun AutoRun;
    AutoRun.SetRegistryLocation(rlCurrentUser);
    AutoRun.SetKeyValue(Name);
    Act(AutoRun, acAdd);
  }
  const QByteArrayList Written = Files();
  EXPECT_EQ(Written.size(), Names.size()) << Written.join(' ').constData();
  for (const QByteArray& File : Written) {
    const QByteArray Name = File.mid(Folder.size());
    EXPECT_TRUE(File.startsWith(Folder) && !Name.contains('/')) << File.constData();
    EXPECT_FALSE(Name.startsWith('.')) << File.constData();
  }
  EXPECT_TRUE(Written.contains(Folder + "(Default).desktop")) << Written.join(' ').constData();
  EXPECT_TRUE(Written.contains(Folder + "HUZ.desktop")) << Written.join(' ').constData();
  EXPECT_EQ(ReadDesktopEntry(Path(Folder + "(Default).desktop")).Name, "(Default)");
  // The name shown is the value's Windows-1252 text.
  const QByteArray Accented = Folder + "\xE9t\xE9.desktop";
  EXPECT_EQ(ReadDesktopEntry(Path(Accented)).Name, "\xC3\xA9t\xC3\xA9");

  for (const QByteArray& Name : Names) {
    LWAutoRun AutoRun;
    AutoRun.SetRegistryLocation(rlCurrentUser);
    AutoRun.SetKeyValue(Name);
    Act(AutoRun, acDelete);
  }
  EXPECT_EQ(Files(), QByteArrayList{});
}

// Starts Entry with GLib's own desktop-entry launcher, as a session starts its autostart entries,
// in the working folder Cwd. Returns the launcher's complaint, empty when it started the entry.
QByteArray Launch(const QByteArray& Entry, const QByteArray& Cwd) {
  QProcess Gio;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  // No session bus to announce the start on, and no X display to find one through.
  Environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/nonexistent"));
  Environment.remove(QStringLiteral("DISPLAY"));
  Gio.setProcessEnvironment(Environment);
  Gio.setWorkingDirectory(QFile::decodeName(Cwd));
  Gio.setProcessChannelMode(QProcess::MergedChannels);
  Gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), QFile::decodeName(Entry)});
  if (!Gio.waitForFinished()) return "gio launch did not end";
  if (Gio.exitStatus() != QProcess::NormalExit || Gio.exitCode() != 0)
    return "gio launch: " + Gio.readAll();
  return {};
}

class AutoRunLaunch : public AutoRun {
 protected:
  void SetUp() override {
    AutoRun::SetUp();
    ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("cwd"))));
    qputenv("HUZ_AUTORUN_MARKER", Path("marker"));
  }
  void TearDown() override {
    qunsetenv("HUZ_AUTORUN_MARKER");
    AutoRun::TearDown();
  }

  // A copy of the helper program at Program.
  static void CopyHelper(const QByteArray& Program) {
    const QString Copy = QFile::decodeName(Program);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Copy).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(HUZ_AUTORUN_HELPER), Copy));
  }
  // What the helper recorded when it was started: its own path, then its arguments.
  QByteArrayList Started() {
    if (!WaitFor([&] { return FileExists(Path("marker")); }, 10000)) return {"nothing started"};
    QByteArray Record = ReadFile(Path("marker"));
    Record.chop(1);
    QFile::remove(Dir.filePath(QStringLiteral("marker")));
    return Record.split('\0');
  }
  // Whatever a command smuggled into a name would have left behind: a file in the working
  // folder, or one that a payload below names.
  QByteArrayList Traces() const {
    QByteArrayList Found;
    for (const QByteArray& File : Files())
      if (File.startsWith("cwd/") || File.mid(File.lastIndexOf('/') + 1).startsWith("pwned"))
        Found << File;
    return Found;
  }
};

// The helper enters itself (AppSelf) from a folder and a file whose names hold what a shell or
// the entry's own quoting would read, with a settings file there as its argument, and keeps its
// configuration there too, so that a RunOnce entry's own name passes through the same quoting.
TEST_F(AutoRunLaunch, TheLauncherStartsTheProgramItselfAndNothingElse) {
  struct Case {
    const char* What;
    QByteArray Name;
  };
  const Case Cases[] = {
      {"blanks", "my  programs"},
      {"double quotes", "say \"hi\" \"; touch pwned-quote; \""},
      {"dollars", "$HOME $(touch pwned-dollar) ${IFS} $"},
      {"percents", "100% %f %u %% %"},
      {"backslashes", "back\\slash \\\\ \\n \\\" \\"},
      {"backticks", "`touch pwned-tick` `"},
      {"single quotes", "it's '; touch pwned-single; '"},
      {"line break and tab", "two\nlines\tand a tab"},
  };
  for (const LwRun Run : {ruRun, ruRunOnce}) {
    for (const Case& c : Cases) {
      SCOPED_TRACE(std::string(Run == ruRun ? "Run, " : "RunOnce, ") + c.What);
      const QByteArray Folder = Path(c.Name);
      const QByteArray Program = Folder + '/' + c.Name;
      CopyHelper(Program);
      qputenv("XDG_CONFIG_HOME", Folder + "/config");
      QProcess Enter;
      const QByteArray Settings = Folder + '/' + c.Name + ".set";
      Enter.start(QFile::decodeName(Program),
                  {Run == ruRun ? QStringLiteral("--enter-run") : QStringLiteral("--enter-runonce"),
                   QStringLiteral("--settings"), QFile::decodeName(Settings)});
      ASSERT_TRUE(Enter.waitForFinished());
      ASSERT_EQ(Enter.exitCode(), 0);
      const QByteArray Entry = Folder + "/config/autostart/HUZ.desktop";
      ASSERT_TRUE(FileExists(Entry));
      EXPECT_EQ(DesktopEntryComplaints(Entry), "");

      EXPECT_EQ(Launch(Entry, Path("cwd")), "");
      EXPECT_EQ(Started(), (QByteArrayList{RealPath(Program), "--settings", Settings}));
      EXPECT_EQ(FileExists(Entry), Run == ruRun);
      EXPECT_EQ(Traces(), QByteArrayList{});
      ASSERT_TRUE(QDir(QFile::decodeName(Folder)).removeRecursively());
    }
  }
}

// Runs Program with Arguments, named by their bytes (QProcess takes names as text); its exit code,
// -1 when it did not end normally.
int RunBytes(const QByteArray& Program, const QByteArrayList& Arguments) {
  std::vector<char*> Argv{const_cast<char*>(Program.constData())};
  for (const QByteArray& Argument : Arguments)
    Argv.push_back(const_cast<char*>(Argument.constData()));
  Argv.push_back(nullptr);
  const pid_t Child = fork();
  if (Child == 0) {
    execv(Program.constData(), Argv.data());
    _exit(127);
  }
  int Status = 0;
  if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)) return -1;
  return WEXITSTATUS(Status);
}

// A desktop entry is UTF-8 text: a program and a settings file whose names are not (a folder
// named in Latin-1, say) still start, by the same bytes, and nothing else with them.
TEST_F(AutoRunLaunch, NamesThatAreNotUtf8StartTheProgramByTheirBytes) {
  for (const LwRun Run : {ruRun, ruRunOnce}) {
    for (const QByteArray& Name :
         {QByteArray("B\xFCro"), QByteArray("x\xFF %f $(touch pwned) \"'\\ `touch pwned` \n")}) {
      SCOPED_TRACE(std::string(Run == ruRun ? "Run, " : "RunOnce, ") + Name.toHex().constData());
      const QByteArray Folder = Path(Name);
      const QByteArray Program = Folder + "/huz " + Name;
      const QByteArray Settings = Folder + '/' + Name + ".set";
      ASSERT_TRUE(std::filesystem::create_directories(Folder.toStdString()));
      ASSERT_TRUE(std::filesystem::copy_file(HUZ_AUTORUN_HELPER, Program.toStdString()));
      ASSERT_EQ(RunBytes(Program, {Run == ruRun ? "--enter-run" : "--enter-runonce", "--settings",
                                   Settings}),
                0);
      const QByteArray Entry = Path("config/autostart/HUZ.desktop");
      EXPECT_EQ(DesktopEntryComplaints(Entry), "");
      EXPECT_EQ(Launch(Entry, Path("cwd")), "");
      EXPECT_EQ(Started(), (QByteArrayList{RealPath(Program), "--settings", Settings}));
      EXPECT_EQ(FileExists(Entry), Run == ruRun);
      EXPECT_EQ(Traces(), QByteArrayList{});
      std::filesystem::remove_all(Folder.toStdString());
      RemoveFile(Entry);
    }
  }
}

// With AppSelf off the data is a command line that the launcher splits into the program and its
// arguments; a '%' in it is a '%', not a field code. RunOnce passes them on unchanged, and with no
// command at all only removes its entry.
TEST_F(AutoRunLaunch, ApplicationNameIsTheCommandLine) {
  const QByteArray Program = Path("bin/helper");
  CopyHelper(Program);
  const QByteArray Entry = Path("config/autostart/HUZ.desktop");
  struct Case {
    LwRun Run;
    QByteArray ApplicationName;
    QByteArrayList Started;  // empty: nothing may start
  };
  const Case Cases[] = {
      {ruRun,
       '"' + Program + "\" one \"two  three\" 100% %u",
       {RealPath(Program), "one", "two  three", "100%", "%u"}},
      {ruRunOnce,
       '"' + Program + "\" one \"two  three\" 100% %u",
       {RealPath(Program), "one", "two  three", "100%", "%u"}},
      {ruRunOnce, "", {}},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.ApplicationName.constData());
    LWAutoRun AutoRun;
    AutoRun.SetRegistryLocation(rlCurrentUser);
    AutoRun.SetRun(c.Run);
    AutoRun.SetKeyValue("HUZ");
    AutoRun.SetAppSelf(false);
    AutoRun.SetApplicationName(c.ApplicationName);
    Act(AutoRun, acAdd);
    EXPECT_EQ(DesktopEntryComplaints(Entry), "");
    EXPECT_EQ(Launch(Entry, Path("cwd")), "");
    if (c.Started.isEmpty()) {
      EXPECT_TRUE(WaitFor([&] { return !FileExists(Entry); }, 10000));
      EXPECT_FALSE(FileExists(Path("marker")));
    } else {
      EXPECT_EQ(Started(), c.Started);
      EXPECT_EQ(FileExists(Entry), c.Run == ruRun);
    }
    Act(AutoRun, acDelete);
  }
}

}  // namespace
