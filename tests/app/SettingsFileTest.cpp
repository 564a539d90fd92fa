// The settings file as the real program meets it: named by --settings or --dump-settings, beside
// the program, by names that are not UTF-8, and by two processes at once.
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

// Entry 1 active on a dotted address, so that headless shows at once that it read the file.
const QByteArray kResolving = "1\tResolving host '127.0.0.1'\n";
QByteArray ActiveImage() {
  return TImage().Interval(100000).Status(1, 1).String(1, TImage::Address, "127.0.0.1").Bytes;
}

QByteArray Strerror(int Errno) {
  return std::strerror(Errno);
}

class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariable("HUZ_PROGRAM").isEmpty());
    // No password store to ask, and the instance locks in a directory of this test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Dir.filePath(QStringLiteral("run"))));
    QDir(Dir.path()).mkdir(QStringLiteral("run"));
  }
  QByteArray Path(const QByteArray& Name) const {
    return QFile::encodeName(Dir.path()) + '/' + Name;
  }

  QTemporaryDir Dir;
};

// A FIFO or a terminal would block the open or the read, and headless would then ignore SIGTERM.
TEST_F(SettingsFile, AnythingButASettingsFileIsRefusedAtOnceWithOneLine) {
  struct Case {
    const char* What;
    std::function<QByteArray()> Make;  // the name to hand over
    QByteArray Says;
    QByteArrayList Prefix = {};
  };
  const Case Cases[] = {
      {"FIFO",
       [&] {
         EXPECT_EQ(mkfifo(Path("fifo").constData(), 0600), 0);
         return Path("fifo");
       },
       "not a regular file"},
      // Standard input is a pipe that the test never writes.
      {"standard input", [] { return QByteArray("/dev/stdin"); }, "not a regular file"},
      {"device", [] { return QByteArray("/dev/null"); }, "not a regular file"},
      {"directory", [&] { return QFile::encodeName(Dir.path()); }, "not a regular file"},
      {"read error", [] { return QByteArray("/proc/self/mem"); }, Strerror(EIO)},
      {"missing", [&] { return Path("none.set"); }, Strerror(ENOENT)},
      {"unreadable",
       [&] {
         EXPECT_TRUE(WriteFile(Path("huz.set"), TImage().Bytes));
         return Path("huz.set");
       },
       Strerror(EACCES),
       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}},
      {"short",
       [&] {
         EXPECT_TRUE(WriteFile(Path("short.set"), TImage().Bytes.left(1000)));
         return Path("short.set");
       },
       "holds 1000 bytes"},
  };
  // The other user runs a copy that it may read whole, the headless mode's library included,
  // wherever the build lies.
  QTemporaryDir Programs;
  ASSERT_EQ(chmod(QFile::encodeName(Programs.path()).constData(), 0755), 0);
  const std::filesystem::path Program = qgetenv("HUZ_PROGRAM").toStdString();
  const std::filesystem::path Copy = Programs.path().toStdString();
  std::filesystem::copy_file(Program, Copy / "huz");
  std::filesystem::copy_file(Program.parent_path() / "huz-headless.so", Copy / "huz-headless.so");
  const QByteArrayList Modes[] = {{"--dump-settings"}, {"--headless", "--settings"}};
  for (const Case& c : Cases) {
    const QByteArray Name = c.Make();
    for (const QByteArrayList& Mode : Modes) {
      SCOPED_TRACE(std::string(c.What) + " " + Mode.join(' ').toStdString());
      const QByteArray Own = qgetenv("HUZ_PROGRAM");
      if (!c.Prefix.isEmpty()) qputenv("HUZ_PROGRAM", (Copy / "huz").c_str());
      THuzProgram Huz(Mode + QByteArrayList{Name}, c.Prefix);
      qputenv("HUZ_PROGRAM", Own);
      EXPECT_EQ(Huz.Finish(), 2);
      EXPECT_EQ(Huz.Out, "");
      EXPECT_TRUE(Huz.Err.contains(c.Says)) << Huz.Err.constData();
      EXPECT_TRUE(Huz.Err.contains(Name)) << Huz.Err.constData();
      EXPECT_EQ(Huz.Err.count('\n'), 1) << Huz.Err.constData();
    }
  }
}

TEST_F(SettingsFile, NamesThatAreNotUtf8ReachTheirFile) {
  for (const QByteArray& Name : {QByteArray("caf\xE9.set"), QByteArray("\xFF")}) {
    SCOPED_TRACE(Name.toPercentEncoding().toStdString());
    ASSERT_TRUE(WriteFile(Path(Name), ActiveImage()));
    {
      THuzProgram Dump({"--dump-settings", Path(Name)});
      EXPECT_EQ(Dump.Finish(), 0) << Dump.Err.constData();
      EXPECT_TRUE(Dump.Out.contains("\"Address\":\"127.0.0.1\"")) << Dump.Out.constData();
    }
    THuzProgram Headless({"--headless", "--settings", Path(Name)});
    EXPECT_TRUE(Headless.WaitForOutput(kResolving)) << Headless.Out.constData();
    EXPECT_EQ(Headless.End(), 0) << Headless.Err.constData();

    // A refusal names the file by its bytes.
    THuzProgram Missing({"--dump-settings", Path(Name + ".missing")});
    EXPECT_EQ(Missing.Finish(), 2);
    EXPECT_TRUE(Missing.Err.contains(Path(Name + ".missing"))) << Missing.Err.constData();
  }
}

// Without --settings a missing or short file beside the program means the defaults, as the
// program has always had it; what is not a file is refused all the same. The program's directory
// is not UTF-8 either.
TEST_F(SettingsFile, TheFileBesideTheProgram) {
  const QByteArray ProgramDir = Path("caf\xE9");
  std::filesystem::create_directory(ProgramDir.toStdString());
  // The program and the library of its headless mode.
  const std::filesystem::path Program = qgetenv("HUZ_PROGRAM").toStdString();
  std::filesystem::copy_file(Program, (ProgramDir + "/huz").toStdString());
  std::filesystem::copy_file(Program.parent_path() / "huz-headless.so",
                             (ProgramDir + "/huz-headless.so").toStdString());
  qputenv("HUZ_PROGRAM", ProgramDir + "/huz");
  const QByteArray Beside = ProgramDir + "/huz.set";
  struct Case {
    const char* What;
    std::function<void()> Make;
    QByteArray Line;  // the first line headless prints; empty when it is refused
  };
  const Case Cases[] = {
      {"missing", [] {}, "1\tStatus entry: Hold\n"},
      {"settings", [&] { ASSERT_TRUE(WriteFile(Beside, ActiveImage())); }, kResolving},
      {"short", [&] { ASSERT_TRUE(WriteFile(Beside, ActiveImage().left(100))); },
       "1\tStatus entry: Hold\n"},
      {"FIFO", [&] { EXPECT_EQ(mkfifo(Beside.constData(), 0600), 0); }, ""},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    unlink(Beside.constData());
    c.Make();
    THuzProgram Huz({"--headless"});
    if (c.Line.isEmpty()) {
      EXPECT_EQ(Huz.Finish(), 2);
      EXPECT_TRUE(Huz.Err.contains("\"" + Beside + "\": not a regular file"))
          << Huz.Err.constData();
    } else {
      EXPECT_TRUE(Huz.WaitForOutput(c.Line)) << Huz.Out.constData() << Huz.Err.constData();
      EXPECT_TRUE(Huz.Out.startsWith(c.Line)) << Huz.Out.constData();
      EXPECT_EQ(Huz.End(), 0);
    }
  }
}

// The second process on a file, by whatever name, says so and ends; reading the file stays free.
TEST_F(SettingsFile, OneHeadlessProcessPerFile) {
  const QByteArray File = Path("huz.set");
  ASSERT_TRUE(WriteFile(File, ActiveImage()));
  ASSERT_TRUE(WriteFile(Path("other.set"), ActiveImage()));
  ASSERT_EQ(symlink("huz.set", Path("link.set").constData()), 0);
  QDir(Dir.path()).mkdir(QStringLiteral("sub"));

  THuzProgram First({"--headless", "--settings", File});
  ASSERT_TRUE(First.WaitForOutput(kResolving)) << First.Out.constData() << First.Err.constData();
  for (const QByteArray& Name : {File, Path("link.set"), Path("sub/../huz.set")}) {
    SCOPED_TRACE(Name.constData());
    THuzProgram Second({"--headless", "--settings", Name});
    EXPECT_EQ(Second.Finish(), 2);
    EXPECT_EQ(Second.Out, "");
    EXPECT_TRUE(Second.Err.contains("another HUZ process runs on \"" + Name + '"'))
        << Second.Err.constData();
    EXPECT_EQ(Second.Err.count('\n'), 1) << Second.Err.constData();
  }
  THuzProgram Dump({"--dump-settings", File});
  EXPECT_EQ(Dump.Finish(), 0) << Dump.Err.constData();

  THuzProgram Other({"--headless", "--settings", Path("other.set")});
  EXPECT_TRUE(Other.WaitForOutput(kResolving)) << Other.Err.constData();
  EXPECT_EQ(Other.End(), 0);

  // The lock goes with its process.
  EXPECT_EQ(First.End(), 0);
  THuzProgram Next({"--headless", "--settings", Path("link.set")});
  EXPECT_TRUE(Next.WaitForOutput(kResolving)) << Next.Err.constData();
  EXPECT_EQ(Next.End(), 0);
}

}  // namespace
