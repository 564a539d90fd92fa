// One lock per settings file, whatever name the file is reached by, a hard link and a bind mount
// among them; its own files in the runtime directory.
#include "platform/InstanceLock.h"
#include "tests/support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

class InstanceLock : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("run")));
    ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("real/sub")));
    ASSERT_EQ(symlink("real", Path("alias").constData()), 0);
    qputenv("XDG_RUNTIME_DIR", Path("run"));
  }
  void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }
  QByteArray Path(const QByteArray& Name) const {
    return QFile::encodeName(Dir.path()) + '/' + Name;
  }

  QTemporaryDir Dir;
};

TEST_F(InstanceLock, EveryNameOfAFileMeetsTheSameLock) {
  // The file need not exist yet (a save creates it later), and a link may lead to it already.
  const QByteArray File = Path("real/huz.set");
  ASSERT_EQ(symlink("alias/huz.set", Path("link.set").constData()), 0);
  const QByteArray Names[] = {
      File,
      Path("alias/huz.set"),
      Path("real/sub/../huz.set"),
      Path("alias/sub/../../alias/huz.set"),
      Path("link.set"),
  };
  for (const bool Exists : {false, true}) {
    SCOPED_TRACE(Exists);
    if (Exists) {
      QFile Created(QFile::decodeName(File));
      ASSERT_TRUE(Created.open(QIODevice::WriteOnly));
    }
    const TInstanceLock First(File);
    ASSERT_EQ(First.Error(), "");
    for (const QByteArray& Name : Names) {
      SCOPED_TRACE(Name.constData());
      const TInstanceLock Second(Name);
      EXPECT_EQ(Second.Error(), "another HUZ process runs on \"" + Name + '"');
      EXPECT_TRUE(Second.HeldElsewhere());
      // The socket of the lock found held is one the holder listens on.
      ASSERT_EQ(Second.ChannelNames().size(), 1);
      EXPECT_TRUE(First.ChannelNames().contains(Second.ChannelNames().first()));
    }
    // Another file has a lock of its own.
    EXPECT_EQ(TInstanceLock(Path("real/other.set")).Error(), "");
    // One for each name, and one for the file that exists.
    EXPECT_EQ(First.ChannelNames().size(), Exists ? 2 : 1);
  }
  // Kept in the runtime directory.
  EXPECT_EQ(QDir(QFile::decodeName(Path("run"))).entryList(QDir::Files).size(), 3);
}

// Other names of the same file that no path leads to from the first one: the device and inode
// meet the lock. In a private mount namespace, so that the bind mount goes with the test.
TEST_F(InstanceLock, AHardLinkAndABindMountOfTheFileMeetTheSameLock) {
  const QString Failure = InPrivateMounts([&]() -> QString {
    const QByteArray File = Path("real/huz.set");
    const QByteArray Hard = Path("hard.set");
    const QByteArray Bound = Path("bound.set");
    for (const QByteArray& Name : {File, Bound}) {
      QFile Created(QFile::decodeName(Name));
      if (!Created.open(QIODevice::WriteOnly)) return "cannot create " + Created.fileName();
    }
    if (link(File.constData(), Hard.constData()) != 0 ||
        mount(File.constData(), Bound.constData(), nullptr, MS_BIND, nullptr) != 0)
      return QString::fromLocal8Bit(strerror(errno));
    QString Result;
    for (const QByteArray& First : {File, Hard, Bound}) {
      const TInstanceLock Holder(First);
      if (!Holder.Error().isEmpty()) return QString::fromLocal8Bit(Holder.Error());
      for (const QByteArray& Second : {File, Hard, Bound})
        if (!TInstanceLock(Second).HeldElsewhere())
          Result += QStringLiteral("%1 is free while %2 is held; ")
                        .arg(QString::fromLocal8Bit(Second), QString::fromLocal8Bit(First));
    }
    return Result;
  });
  EXPECT_EQ(Failure, QString());
}

TEST_F(InstanceLock, TheLockGoesWithItsHolder) {
  { const TInstanceLock First(Path("real/huz.set")); }
  EXPECT_EQ(TInstanceLock(Path("alias/huz.set")).Error(), "");
}

TEST_F(InstanceLock, ALockFileThatCannotBeOpenedIsReported) {
  qputenv("XDG_RUNTIME_DIR", Path("missing"));
  const TInstanceLock Lock(Path("real/huz.set"));
  EXPECT_TRUE(Lock.Error().startsWith("cannot open the lock file \"" + Path("missing/huz-")))
      << Lock.Error().constData();
}

}  // namespace
