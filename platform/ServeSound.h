#pragma once

#include <QObject>

class QSoundEffect;

// The short chime played each time the cycle serves an entry, from the program's own resource
// "MUZIEK". A new play cuts off the one still sounding. Without an audio output nothing plays
// and nothing is reported.
class TServeSound : public QObject {
  Q_OBJECT

 public:
  explicit TServeSound(QObject* Parent = nullptr);

  void Play();

 private:
  QSoundEffect* Effect = nullptr;  // created at the first play that finds an audio output
};
