#pragma once

#include "platform/ServeSound.h"

// The chime as the original played it: the program's WAVE resource "MUZIEK" through
// PlaySoundW(SND_RESOURCE | SND_ASYNC), which cuts off a play still sounding and returns at once.
// Without an audio device the system plays nothing and says nothing. The resource comes with
// huz_platform_sound (Muziek.rc) into the program that links it.
class TWaveSound : public TServeSound {
 public:
  void Play() override;
  // The same play, waited for (SND_SYNC): whether the system played it. For tests.
  static bool PlayAndWait();
};
