// Saving into a directory that refuses the write must leave the old file whole. Root ignores file
// modes, so the tests use a read-only bind mount and a full tmpfs in a private mount namespace.
#include "engine/Settings.h"
#include "tests/engine/SettingsFixture.h"
#include "tests/support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

namespace {

QString WriteFile(const QString& Path, const QByteArray& Bytes) {
  QFile F(Path);
  if (!F.open(QIODevice::WriteOnly) || F.write(Bytes) != Bytes.size() || !F.flush())
    return QStringLiteral("cannot write %1: %2").arg(Path, F.errorString());
  return {};
}

// Writes Path until the filesystem has no byte left.
QString FillUp(const QString& Path) {
  const int Fd = open(Path.toLocal8Bit().constData(), O_WRONLY | O_CREAT, 0600);
  if (Fd < 0) return QStringLiteral("cannot create the filler");
  const char Byte = 'f';
  while (write(Fd, &Byte, 1) == 1) {
  }
  close(Fd);
  return {};
}

QByteArray ReadFile(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Saves a changed block over Old in Dir and checks that the save failed and changed nothing.
QString SaveFailsAndKeeps(const QString& Dir, const QByteArray& Old) {
  TFakeStore Store;
  TSettingsBlock Block;
  SetDefaults(Block);
  Block.TimerInterval = 5;
  const QStringList Before = QDir(Dir).entryList(QDir::Files | QDir::Hidden);
  const QString Error =
      SaveSettings(QFile::encodeName(Dir) + "/huz.set", Block, SettingsFileSize, Store);
  if (Error.isEmpty()) return QStringLiteral("the save reported success");
  if (ReadFile(Dir + "/huz.set") != Old) return QStringLiteral("the old file changed");
  if (QDir(Dir).entryList(QDir::Files | QDir::Hidden) != Before)
    return QStringLiteral("the save left files behind");
  return {};
}

TEST(SettingsSaveFailure, OldFileStaysWhole) {
  const QByteArray Old = TImage().Interval(1234).String(1, TImage::Name, "old").Bytes;
  struct Case {
    const char* Name;
    std::function<QString(const QString& Dir)> Refuse;
  };
  const Case Cases[] = {
      {"read-only directory",
       [&](const QString& Dir) {
         if (QString E = WriteFile(Dir + "/huz.set", Old); !E.isEmpty()) return E;
         return BindReadOnly(Dir);
       }},
      {"full filesystem",
       [&](const QString& Dir) {
         if (QString E = MountTmpfs(Dir, QStringLiteral("64k")); !E.isEmpty()) return E;
         if (QString E = WriteFile(Dir + "/huz.set", Old); !E.isEmpty()) return E;
         return FillUp(Dir + "/filler");
       }},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir Dir;
    const QString Failure = InPrivateMounts([&] {
      if (QString E = c.Refuse(Dir.path()); !E.isEmpty()) return QStringLiteral("setup: ") + E;
      return SaveFailsAndKeeps(Dir.path(), Old);
    });
    EXPECT_TRUE(Failure.isEmpty()) << qPrintable(Failure);
  }
}

// As root a rename would put the new file where a device node was (/dev/null, say), or a FIFO.
TEST(SettingsSaveFailure, ANameThatIsNotARegularFileIsLeftAlone) {
  struct Case {
    const char* What;
    std::function<int(const QByteArray& Name)> Make;
  };
  const Case Cases[] = {
      {"device",
       [](const QByteArray& Name) {
         return mknod(Name.constData(), S_IFCHR | 0666, makedev(1, 3));
       }},
      {"FIFO", [](const QByteArray& Name) { return mkfifo(Name.constData(), 0600); }},
      {"directory", [](const QByteArray& Name) { return mkdir(Name.constData(), 0700); }},
      {"link to a FIFO",
       [](const QByteArray& Name) {
         return mkfifo((Name + ".fifo").constData(), 0600) == 0
                    ? symlink((Name + ".fifo").constData(), Name.constData())
                    : -1;
       }},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    QTemporaryDir Dir;
    const QByteArray Name = QFile::encodeName(Dir.path()) + "/huz.set";
    ASSERT_EQ(c.Make(Name), 0) << strerror(errno);
    struct stat Before, After;
    ASSERT_EQ(lstat(Name.constData(), &Before), 0);
    const QStringList Files = QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    TFakeStore Store;
    TSettingsBlock Block;
    SetDefaults(Block);
    const QString Error = SaveSettings(Name, Block, SettingsFileSize, Store);
    EXPECT_TRUE(Error.contains(QStringLiteral("not a regular file"))) << qPrintable(Error);
    ASSERT_EQ(lstat(Name.constData(), &After), 0);
    EXPECT_EQ(After.st_ino, Before.st_ino);
    EXPECT_EQ(After.st_mode, Before.st_mode);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden), Files);
  }
}

// A process that saves Old and New in turn, for ever, killed with SIGKILL at a moment chosen at
// random: the file is always one of the two images, byte for byte, and what a killed save leaves
// behind is gone after the next start, while files beside it that no dead save made stay.
TEST(SettingsSaveFailure, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  QTemporaryDir Dir;
  const QByteArray FileName = QFile::encodeName(Dir.path()) + "/huz.set";
  TSettingsBlock Old, New;
  SetDefaults(Old);
  SetDefaults(New);
  New.TimerInterval = 2500;
  New.Entry(3).Name = "renamed";
  New.Entry(3).RemoteName = "\\\\198.18.2.2\\share";
  // The images the two saves write, and what one save takes.
  TFakeStore Store;
  ASSERT_EQ(SaveSettings(FileName, New, SettingsFileSize, Store), QString());
  const QByteArray NewImage = ReadFile(QFile::decodeName(FileName));
  QElapsedTimer Clock;
  Clock.start();
  for (int Save = 0; Save < 10; ++Save)
    ASSERT_EQ(SaveSettings(FileName, Old, SettingsFileSize, Store), QString());
  const qint64 SaveNs = qMax<qint64>(Clock.nsecsElapsed() / 10, 1000);
  const QByteArray OldImage = ReadFile(QFile::decodeName(FileName));
  ASSERT_EQ(OldImage.size(), SettingsFileSize);
  ASSERT_NE(OldImage, NewImage);

  const unsigned Seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Random(Seed);
  int Olds = 0, News = 0;
  for (int Round = 0; Round < 200; ++Round) {
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      for (int Save = 0;; ++Save)
        SaveSettings(FileName, Save % 2 ? Old : New, SettingsFileSize, Store);
    }
    // Anywhere within the first few saves, the start of the process included.
    const timespec Pause{0, long(std::uniform_int_distribution<qint64>(0, 3 * SaveNs)(Random))};
    nanosleep(&Pause, nullptr);
    kill(Child, SIGKILL);
    int Status = 0;
    waitpid(Child, &Status, 0);
    const QByteArray Image = ReadFile(QFile::decodeName(FileName));
    ASSERT_TRUE(Image == OldImage || Image == NewImage)
        << "round " << Round << ": " << Image.size() << " bytes, neither image";
    (Image == OldImage ? Olds : News) += 1;
  }
  const QStringList Left = QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden);
  std::printf("%d times the old image, %d times the new one, %lld files beside it\n", Olds, News,
              Left.size() - 1LL);

  // Beside them, names that are not a dead save's temporary: a running process's (this one's,
  // the parent's), no process id, a link and a directory under a dead process's name, another
  // file's temporary, a pid that is no number.
  const QString Base = Dir.filePath(QStringLiteral("huz.set"));
  pid_t Gone = fork();
  ASSERT_GE(Gone, 0);
  if (Gone == 0) _exit(0);
  waitpid(Gone, nullptr, 0);
  const QString GonePid = QString::number(Gone);
  const QStringList Foreign{
      Base + ".huz-tmp-" + QString::number(getpid()) + "-abcdef",
      Base + ".huz-tmp-" + QString::number(getppid()) + "-abcdef",
      Base + ".huz-tmp--abcdef",
      Base + ".huz-tmp-0" + GonePid + "-abcdef",
      Base + ".huz-tmp-" + GonePid + "-abcdefg",
      Base + ".huz-tmp-+" + GonePid + "-abcdef",
      Base + ".abcdef",
      Dir.filePath(QStringLiteral("other.set.huz-tmp-")) + GonePid + "-abcdef",
  };
  for (const QString& Name : Foreign) ASSERT_EQ(WriteFile(Name, "foreign"), QString());
  ASSERT_TRUE(QFile::link(Base, Base + ".huz-tmp-" + GonePid + "-linked"));
  ASSERT_TRUE(QDir().mkdir(Base + ".huz-tmp-" + GonePid + "-folder"));
  ASSERT_EQ(WriteFile(Base + ".huz-tmp-" + GonePid + "-left00", "left"), QString());

  // The next start.
  TSettingsBlock Loaded;
  QString StoreError;
  ASSERT_TRUE(LoadSettings(FileName, Loaded, SettingsFileSize, Store, StoreError));
  QStringList Expected = Foreign;
  Expected << Base << Base + ".huz-tmp-" + GonePid + "-linked";
  for (QString& Name : Expected) Name = QFileInfo(Name).fileName();
  Expected.sort();
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), Expected);
  EXPECT_TRUE(QFileInfo(Base + ".huz-tmp-" + GonePid + "-folder").isDir());
  EXPECT_EQ(SaveSettings(FileName, New, SettingsFileSize, Store), QString());
  EXPECT_EQ(ReadFile(QFile::decodeName(FileName)), NewImage);
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), Expected);
}

TEST(SettingsSaveFailure, TheFileMovesToTheConfigDirectoryWhenTheProgramsDirectoryIsReadOnly) {
  const QByteArray Beside = QFile::encodeName(QCoreApplication::applicationDirPath()) + "/huz.set";
  ASSERT_FALSE(QFile::exists(Beside));
  EXPECT_EQ(DefaultSettingsFileName(), Beside);

  // Names are bytes: $XDG_CONFIG_HOME and $HOME need not be UTF-8. A relative
  // $XDG_CONFIG_HOME is ignored, as the XDG rules say.
  QTemporaryDir Root;
  const QByteArray Home = QFile::encodeName(Root.path()) + "/h\xF4me";
  const QByteArray Config = QFile::encodeName(Root.path()) + "/conf\xEFg";
  const std::pair<QByteArray, QByteArray> Cases[] = {
      {Config, Config + "/huz/huz.set"},
      {"relative", Home + "/.config/huz/huz.set"},
      {"", Home + "/.config/huz/huz.set"},
  };
  const QByteArray SavedHome = qgetenv("HOME");
  qputenv("HOME", Home);
  for (const auto& [Variable, Expected] : Cases) {
    SCOPED_TRACE(Variable.toPercentEncoding().toStdString());
    qputenv("XDG_CONFIG_HOME", Variable);
    const QString Failure = InPrivateMounts([&] {
      if (QString E = BindReadOnly(QCoreApplication::applicationDirPath()); !E.isEmpty()) return E;
      if (DefaultSettingsFileName() != Expected)
        return QStringLiteral("got %1, expected %2")
            .arg(QString::fromLatin1(DefaultSettingsFileName().toPercentEncoding()),
                 QString::fromLatin1(Expected.toPercentEncoding()));
      return QString();
    });
    EXPECT_TRUE(Failure.isEmpty()) << qPrintable(Failure);
  }
  qunsetenv("XDG_CONFIG_HOME");
  qputenv("HOME", SavedHome);
}

}  // namespace
