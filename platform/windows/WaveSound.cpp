/*
 * Plays the running program's own WAVE resource; SND_NODEFAULT keeps the system's default sound
 * from replacing a missing one.
 */
#include "platform/windows/WaveSound.h"

#include <windows.h>

#include <mmsystem.h>

void TWaveSound::Play() {
  PlaySoundW(L"MUZIEK", GetModuleHandleW(nullptr), SND_RESOURCE | SND_ASYNC | SND_NODEFAULT);
}

bool TWaveSound::PlayAndWait() {
  return PlaySoundW(L"MUZIEK", GetModuleHandleW(nullptr), SND_RESOURCE | SND_SYNC | SND_NODEFAULT);
}
