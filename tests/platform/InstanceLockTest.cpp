// One lock per settings file, whatever name the file is reached by; its own file in the runtime
// directory.
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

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
    }
    // Another file has a lock of its own.
    EXPECT_EQ(TInstanceLock(Path("real/other.set")).Error(), "");
  }
  // Kept in the runtime directory.
  EXPECT_EQ(QDir(QFile::decodeName(Path("run"))).entryList(QDir::Files).size(), 2);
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
