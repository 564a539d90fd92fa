#pragma once

#include "platform/ServeSound.h"

#include <memory>
#include <thread>

// The serve sound played through PulseAudio's simple API (libpulse-simple, which PipeWire's pulse
// server speaks too), from the resource ":/MUZIEK". The library is loaded at the first play, and
// nothing of it before. One worker thread, started at the first play, does the playing: Play()
// only hands the request over. A play that finds no server does nothing; the next one tries
// again. Play() is called from one thread.
class TPulseSound : public TServeSound {
 public:
  TPulseSound();
  // Cuts a play off at once.
  ~TPulseSound() override;
  TPulseSound(const TPulseSound&) = delete;
  TPulseSound& operator=(const TPulseSound&) = delete;

  void Play() override;

 private:
  struct TShared;  // what Play() and the worker share; the worker keeps it as long as it runs
  std::shared_ptr<TShared> Shared;
  std::thread Worker;
};
