// Each mode loads no more than it uses: the real program run under the dynamic
// loader's own record of every library it starts (LD_DEBUG=libs), which includes those loaded
// later with dlopen.
#include "tests/engine/SettingsFixture.h"
#include "tests/support/HuzProgram.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QRegularExpression QtGui(QStringLiteral("libQt6(Gui|Widgets|Multimedia)"));
// What the modes that end by themselves never need: they start as a bare Qt Core program does.
const QRegularExpression CoreOnly(QStringLiteral(
    "libQt6(Gui|Widgets|Multimedia|DBus)|libqt6keychain|libgio|libX11|libxcb|libpulse"));
// What the cycle without window and sound never needs.
const QRegularExpression Unused(
    QStringLiteral("libQt6(Gui|Widgets|Multimedia)|libX11|libxcb|libpulse"));

class LeanModesTest : public testing::Test {
 protected:
  QTemporaryDir Dir;

  // A file whose first entry probes loopback every 100 ms; its server is a test address that no
  // mount reaches without a desktop session.
  QByteArray Settings(quint8 Sound) {
    TImage Image;
    Image.Interval(100).Sound(Sound);
    Image.Status(1, esActive)
        .String(1, TImage::Name, "lean")
        .String(1, TImage::Address, "127.0.0.1")
        .String(1, TImage::RemoteName, "\\\\198.18.0.1\\share");
    const QString Name = Dir.filePath(QStringLiteral("huz.set"));
    QFile File(Name);
    EXPECT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Image.Bytes);
    return QFile::encodeName(Name);
  }

  // The program under the loader's record; the session bus is one that does not exist, so that
  // nothing of the machine's desktop answers.
  QByteArrayList Recorded() const {
    return {"env", "LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + QFile::encodeName(Dir.filePath("ld")),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
  }

  // Every library the loader started, from all the records written.
  QByteArrayList Loaded() const {
    QByteArrayList Libraries;
    for (const QString& Name : QDir(Dir.path()).entryList({QStringLiteral("ld.*")})) {
      QFile Record(Dir.filePath(Name));
      EXPECT_TRUE(Record.open(QIODevice::ReadOnly));
      for (const QByteArray& Line : Record.readAll().split('\n')) {
        const qsizetype At = Line.indexOf("calling init: ");
        if (At >= 0) Libraries << Line.mid(At + 14).trimmed();
      }
    }
    return Libraries;
  }

  static QByteArrayList Matching(const QByteArrayList& Libraries,
                                 const QRegularExpression& Pattern) {
    QByteArrayList Found;
    for (const QByteArray& Library : Libraries)
      if (Pattern.match(QString::fromUtf8(Library)).hasMatch()) Found << Library;
    return Found;
  }
};

TEST_F(LeanModesTest, ModesThatEndByThemselvesLoadQtCoreOnly) {
  const QByteArray File = Settings(1);
  const std::vector<QByteArrayList> Modes{
      {"--version"},
      {"--dump-settings", File},
      {"--probe", "127.0.0.1", "--timeout", "2000"},
  };
  for (const QByteArrayList& Arguments : Modes) {
    SCOPED_TRACE(Arguments.join(' ').constData());
    for (const QString& Name : QDir(Dir.path()).entryList({QStringLiteral("ld.*")}))
      QFile::remove(Dir.filePath(Name));
    THuzProgram Huz(Arguments, Recorded());
    ASSERT_EQ(Huz.Finish(), 0) << Huz.Err.constData();
    const QByteArrayList Libraries = Loaded();
    ASSERT_FALSE(Matching(Libraries, QRegularExpression("libQt6Core")).isEmpty());
    EXPECT_EQ(Matching(Libraries, CoreOnly), QByteArrayList{});
  }
}

// With the sound on, the player's library comes at the first serve, which shows that the record
// holds what is loaded late; with it off, it never comes, and neither does X11's client, which
// the player brings. Neither loads Qt Gui.
TEST_F(LeanModesTest, HeadlessLoadsTheSoundPlayerOnlyWhenTheSoundIsOn) {
  for (const quint8 Sound : {0, 1}) {
    SCOPED_TRACE(int(Sound));
    for (const QString& Name : QDir(Dir.path()).entryList({QStringLiteral("ld.*")}))
      QFile::remove(Dir.filePath(Name));
    THuzProgram Huz({"--headless", "--settings", Settings(Sound)}, Recorded());
    // The entry's first line comes as it is served, right before the sound; the player gets a
    // moment to load.
    ASSERT_TRUE(Huz.WaitForOutput("1\t")) << Huz.Err.constData();
    WaitFor([] { return false; }, 300);
    ASSERT_EQ(Huz.End(), 0) << Huz.Err.constData();
    const QByteArrayList Libraries = Loaded();
    EXPECT_EQ(Matching(Libraries, Sound ? QtGui : Unused), QByteArrayList{});
    EXPECT_EQ(Matching(Libraries, QRegularExpression("libpulse-simple")).size(), Sound ? 1 : 0);
  }
}

// The password store loads QtKeychain, and Qt D-Bus with it, only in a KDE session, whose
// passwords QtKeychain keeps in KWallet; elsewhere it asks the Secret Service through libsecret.
TEST_F(LeanModesTest, HeadlessLoadsQtKeychainOnlyInAKdeSession) {
  const QRegularExpression Keychain(QStringLiteral("libqt6keychain|libQt6DBus"));
  for (const bool Kde : {false, true}) {
    SCOPED_TRACE(Kde);
    for (const QString& Name : QDir(Dir.path()).entryList({QStringLiteral("ld.*")}))
      QFile::remove(Dir.filePath(Name));
    QByteArrayList Environment = Recorded();
    Environment << (Kde ? QByteArrayList{"XDG_CURRENT_DESKTOP=KDE", "KDE_SESSION_VERSION=5"}
                        : QByteArrayList{"XDG_CURRENT_DESKTOP=GNOME"});
    THuzProgram Huz({"--headless", "--settings", Settings(0)}, Environment);
    // The first serve comes after the passwords were asked for.
    ASSERT_TRUE(Huz.WaitForOutput("1\t")) << Huz.Err.constData();
    ASSERT_EQ(Huz.End(), 0) << Huz.Err.constData();
    const QByteArrayList Libraries = Loaded();
    EXPECT_FALSE(Matching(Libraries, QRegularExpression("libsecret")).isEmpty());
    EXPECT_EQ(Matching(Libraries, Keychain).size(), Kde ? 2 : 0);
  }
}

// A copy of the program without the library beside it, as a broken install has it: the headless
// mode says so and exits, the others run.
TEST_F(LeanModesTest, HeadlessWithoutItsLibrarySaysSoAndTheOtherModesRun) {
  const QString Copy = Dir.filePath(QStringLiteral("huz"));
  ASSERT_TRUE(QFile::copy(qEnvironmentVariable("HUZ_PROGRAM"), Copy));
  QProcess Huz;
  Huz.start(Copy, {QStringLiteral("--headless"), QString::fromUtf8(Settings(0))});
  ASSERT_TRUE(Huz.waitForFinished());
  EXPECT_EQ(Huz.exitCode(), 2);
  EXPECT_TRUE(Huz.readAllStandardError().startsWith("huz: cannot load the headless mode: "));
  Huz.start(Copy, {QStringLiteral("--version")});
  ASSERT_TRUE(Huz.waitForFinished());
  EXPECT_EQ(Huz.exitCode(), 0);
}

}  // namespace
