#pragma once

// The short chime played each time the cycle serves an entry. A new play cuts off the one still
// sounding. Without an audio output nothing plays and nothing is reported.
class TServeSound {
 public:
  virtual ~TServeSound() = default;

  // Starts the chime and returns at once.
  virtual void Play() = 0;
};
