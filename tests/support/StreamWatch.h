#pragma once
// Watches the playback streams (sink inputs) of the PulseAudio server that
// tests/support/with-session.sh --pulse starts, through `pactl subscribe`.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <algorithm>

#include "tests/support/WaitFor.h"

class TStreamWatch {
 public:
  TStreamWatch() {
    Events.start("pactl", {"subscribe"});
    Events.waitForStarted();
    // A change of our own shows when the subscription is in place: repeat it until it does. The
    // volume alternates, since setting the one the sink has is no change.
    QTimer Nudge;
    int Nudges = 0;
    QObject::connect(&Nudge, &QTimer::timeout, [&Nudges] {
      const char* Volume = ++Nudges % 2 ? "90%" : "91%";
      QProcess::execute("pactl", {"set-sink-volume", "huz_null", Volume});
    });
    Nudge.start(100);
    Ready = WaitFor([&] {
      Update();
      return Subscribed;
    });
  }
  ~TStreamWatch() {
    Events.kill();
    Events.waitForFinished();
  }

  // Counts what the server has announced so far.
  int New() {
    Update();
    return Appeared;
  }
  int Removed() {
    Update();
    return Gone;
  }
  // The most streams there were at one time.
  int MostAtOnce() {
    Update();
    return Most;
  }

  bool Ready = false;

 private:
  void Update() {
    Pending += Events.readAllStandardOutput();
    qsizetype End;
    while ((End = Pending.indexOf('\n')) >= 0) {
      const QByteArray Line = Pending.left(End);
      Pending.remove(0, End + 1);
      Subscribed |= Line.contains("'change' on sink #");
      Appeared += Line.contains("'new' on sink-input #");
      Gone += Line.contains("'remove' on sink-input #");
      Most = std::max(Most, Appeared - Gone);
    }
  }

  QProcess Events;
  QByteArray Pending;  // the start of a line still to come
  bool Subscribed = false;
  int Appeared = 0, Gone = 0, Most = 0;
};
