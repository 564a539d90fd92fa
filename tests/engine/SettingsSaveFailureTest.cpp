// Saving into a directory that refuses the write must leave the old file whole. Root ignores file
// modes, so the tests use a read-only bind mount and a full tmpfs in a private mount namespace.
#include "engine/Settings.h"
#include "tests/engine/SettingsFixture.h"
#include "tests/support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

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
  const QString Error = SaveSettings(Dir + "/huz.set", Block, SettingsFileSize, Store);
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

TEST(SettingsSaveFailure, TheFileMovesToTheConfigDirectoryWhenTheProgramsDirectoryIsReadOnly) {
  const QString Beside = QCoreApplication::applicationDirPath() + "/huz.set";
  ASSERT_FALSE(QFile::exists(Beside));
  EXPECT_EQ(DefaultSettingsFileName(), Beside);

  QTemporaryDir Config;
  qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
  const QString Failure = InPrivateMounts([&] {
    if (QString E = BindReadOnly(QCoreApplication::applicationDirPath()); !E.isEmpty()) return E;
    const QString Expected = Config.path() + "/huz/huz.set";
    if (DefaultSettingsFileName() != Expected)
      return QStringLiteral("got %1, expected %2").arg(DefaultSettingsFileName(), Expected);
    return QString();
  });
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(Failure.isEmpty()) << qPrintable(Failure);
}

}  // namespace
