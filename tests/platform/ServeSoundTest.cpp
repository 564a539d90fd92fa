// The serve sound: the embedded chime's format, and a play that reaches a real PulseAudio server
// (tests/support/with-session.sh --pulse starts one with a null sink around this program).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include "platform/ServeSound.h"
#include "tests/support/QtPrint.h"
#include "tests/support/WaitFor.h"

namespace {

quint32 U32(const QByteArray& Bytes, int Offset) {
  return qFromLittleEndian<quint32>(Bytes.constData() + Offset);
}
quint16 U16(const QByteArray& Bytes, int Offset) {
  return qFromLittleEndian<quint16>(Bytes.constData() + Offset);
}

TEST(ServeSound, ResourceIsTwoSecondsOfMonoPcm) {
  QFile Resource(":/MUZIEK");
  ASSERT_TRUE(Resource.open(QIODevice::ReadOnly));
  const QByteArray Wave = Resource.readAll();
  ASSERT_EQ(Wave.size(), 90804);
  EXPECT_EQ(Wave.left(4), "RIFF");
  EXPECT_EQ(U32(Wave, 4), 90804u - 8);
  EXPECT_EQ(Wave.mid(8, 8), "WAVEfmt ");
  EXPECT_EQ(U32(Wave, 16), 16u);     // fmt chunk size
  EXPECT_EQ(U16(Wave, 20), 1u);      // PCM
  EXPECT_EQ(U16(Wave, 22), 1u);      // mono
  EXPECT_EQ(U32(Wave, 24), 22050u);  // samples per second
  EXPECT_EQ(U32(Wave, 28), 44100u);  // bytes per second
  EXPECT_EQ(U16(Wave, 32), 2u);      // block align
  EXPECT_EQ(U16(Wave, 34), 16u);     // bits per sample
  EXPECT_EQ(Wave.mid(36, 4), "data");
  EXPECT_EQ(U32(Wave, 40), 90804u - 44);
}

TEST(ServeSound, PlayReachesTheAudioServer) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
      << "run inside tests/support/with-session.sh --pulse";
  QProcess Events;
  Events.start("pactl", {"subscribe"});
  ASSERT_TRUE(Events.waitForStarted());
  QByteArray Seen;
  auto Saw = [&](const char* Text) {
    Seen += Events.readAllStandardOutput();
    return Seen.contains(Text);
  };
  // A change of our own shows when the subscription is in place: repeat it until it does.
  QTimer Nudge;
  QObject::connect(&Nudge, &QTimer::timeout, [] {
    QProcess::execute("pactl", {"set-sink-volume", "huz_null", "90%"});
  });
  Nudge.start(100);
  ASSERT_TRUE(WaitFor([&] { return Saw("'change' on sink #"); }, 5000)) << Seen.constData();
  Nudge.stop();

  TServeSound Sound;
  Sound.Play();
  EXPECT_TRUE(WaitFor([&] { return Saw("'new' on sink-input #"); }, 5000)) << Seen.constData();
  Events.kill();
  Events.waitForFinished();
}

}  // namespace
