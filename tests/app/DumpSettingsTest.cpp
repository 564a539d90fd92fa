// `huz --dump-settings`: the real program on settings files built byte by byte.
#include "tests/engine/SettingsFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <limits>

namespace {

// The outcome of one run; ExitCode is -1 for a program that crashed, which no expected code
// matches.
struct TRun {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};

// Starts the program named by HUZ_PROGRAM directly, without a shell, so File arrives as one
// argument whatever characters it holds.
TRun DumpSettings(const QString& File) {
  QProcess Huz;
  Huz.start(qEnvironmentVariable("HUZ_PROGRAM"), {QStringLiteral("--dump-settings"), File});
  Huz.waitForFinished();
  return {Huz.exitStatus() == QProcess::NormalExit ? Huz.exitCode() : -1,
          Huz.readAllStandardOutput(), Huz.readAllStandardError()};
}

class DumpSettingsTest : public testing::Test {
 protected:
  QTemporaryDir Dir;
  // Closing F on return flushes the bytes, so the program started afterwards reads the whole file.
  // A second call in the same test overwrites the first file.
  QString Write(const QByteArray& Bytes) {
    const QString Path = Dir.filePath(QStringLiteral("huz.set"));
    QFile F(Path);
    EXPECT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Bytes);
    return Path;
  }
};

TEST_F(DumpSettingsTest, PrintsEveryFieldInOrderWithoutPasswords) {
  TImage Image('\0');
  // 7 and 2 are neither 0 nor 1: they must come out as the numbers stored, not as a boolean.
  Image.Padding('P').Interval(15000).Sound(7).AutoRun(2);
  for (int n = 1; n <= 10; ++n) Image.String(n, TImage::Name, "Name " + QByteArray::number(n));
  // The name mixes Windows-1252 bytes with characters JSON must escape: E9 has to come out as
  // U+00E9, 80 as the euro sign U+20AC, and 81, which has no character there, as U+0081.
  Image.Status(1, esConnected)
      .String(1, TImage::Name, "Caf\xE9 \x80 \"q\" \\ \x81\t", 'J')
      .String(1, TImage::Address, "fs.example", 'J')
      .String(1, TImage::LocalName, "X:")
      .String(1, TImage::RemoteName, "\\\\198.18.3.2\\share")
      .String(1, TImage::UserName, "DOM\\user")
      .String(1, TImage::Password, "secret-in-slot")
      .LastPing(1, 46371.25)
      .Status(2, 255)
      .LastPing(2, std::numeric_limits<double>::quiet_NaN())
      .LastPing(3, -std::numeric_limits<double>::infinity());

  const TRun Run = DumpSettings(Write(Image.Bytes));
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err.constData();
  // Searches the raw output, so the password is found under whatever key it might appear.
  EXPECT_FALSE(Run.Out.contains("secret-in-slot"));
  // The keys in the order the file holds them.
  EXPECT_TRUE(Run.Out.startsWith(
      "{\"TimerInterval\":15000,\"SoundEnabled\":7,\"AutoRunEnabled\":2,\"Entries\":[{\"No\":1,"
      "\"Status\":4,\"StatusName\":\"Connected\",\"Name\":"))
      << Run.Out.constData();

  // QJsonObject sorts its keys, so the file's order can only be checked on the raw text above;
  // from here on only values count.
  QJsonParseError Error;
  const QJsonObject Root = QJsonDocument::fromJson(Run.Out, &Error).object();
  ASSERT_EQ(Error.error, QJsonParseError::NoError) << Run.Out.constData();
  const QJsonArray Entries = Root[QStringLiteral("Entries")].toArray();
  ASSERT_EQ(Entries.size(), 10);
  const QJsonObject First = Entries[0].toObject();
  EXPECT_EQ(First[QStringLiteral("Name")].toString(),
            QStringLiteral("Caf\u00E9 \u20AC \"q\" \\ \u0081\t"));
  EXPECT_EQ(First[QStringLiteral("Address")].toString(), QStringLiteral("fs.example"));
  EXPECT_EQ(First[QStringLiteral("LocalName")].toString(), QStringLiteral("X:"));
  EXPECT_EQ(First[QStringLiteral("RemoteName")].toString(),
            QStringLiteral("\\\\198.18.3.2\\share"));
  EXPECT_EQ(First[QStringLiteral("UserName")].toString(), QStringLiteral("DOM\\user"));
  EXPECT_EQ(First[QStringLiteral("Password")].toString(), QStringLiteral("set"));
  // 46371.25 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(First[QStringLiteral("LastPing")].toDouble(), 46371.25);
  const QJsonObject Second = Entries[1].toObject();
  EXPECT_EQ(Second[QStringLiteral("No")].toInt(), 2);
  // A status without a name of its own keeps its number beside the fallback name.
  EXPECT_EQ(Second[QStringLiteral("Status")].toInt(), 255);
  EXPECT_EQ(Second[QStringLiteral("StatusName")].toString(), QStringLiteral("unkonown"));
  EXPECT_EQ(Second[QStringLiteral("Password")].toString(), QString());
  // JSON has no NaN or infinity, so both become null. A missing key would read as undefined and
  // fail isNull.
  EXPECT_TRUE(Second[QStringLiteral("LastPing")].isNull());
  EXPECT_TRUE(Entries[2].toObject()[QStringLiteral("LastPing")].isNull());
  EXPECT_EQ(Entries[9].toObject()[QStringLiteral("Name")].toString(), QStringLiteral("Name 10"));
}

TEST_F(DumpSettingsTest, AShortOrMissingFileIsRefusedWithOneLine) {
  struct Case {
    const char* What;
    QString File;
    const char* Says;
  };
  // The short file is a valid image cut to its first 1000 bytes; the missing one is a path never
  // written.
  const Case Cases[] = {
      {"short", Write(TImage().Bytes.left(1000)), "holds 1000 bytes"},
      {"missing", Dir.filePath(QStringLiteral("none.set")), "none.set"},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    const TRun Run = DumpSettings(c.File);
    EXPECT_EQ(Run.ExitCode, 2);
    // A refusal leaves standard output empty, so a reader never gets partial JSON.
    EXPECT_TRUE(Run.Out.isEmpty());
    EXPECT_TRUE(Run.Err.contains(c.Says)) << Run.Err.constData();
    EXPECT_EQ(Run.Err.count('\n'), 1);
  }
}

}  // namespace
