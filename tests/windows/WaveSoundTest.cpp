// The chime over PlaySoundW, run under Wine with no audio device: the resource is found and the
// play fails soft, at once, never hanging and never crashing.
#include "platform/windows/WaveSound.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

namespace {

TEST(WinWaveSound, ResourceIsInTheProgram) {
  EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), L"MUZIEK", L"WAVE"), nullptr);
}

TEST(WinWaveSound, PlaysFailSoftWithoutADevice) {
  const auto Start = std::chrono::steady_clock::now();
  TWaveSound Sound;
  for (int i = 0; i < 3; ++i) Sound.Play();  // each cuts off the last
  TWaveSound::PlayAndWait();                 // no device here: false, at once
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
}

}  // namespace
