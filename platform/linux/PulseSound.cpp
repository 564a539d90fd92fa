#include "platform/linux/PulseSound.h"

#include <dlfcn.h>
#include <pthread.h>
#include <pulse/simple.h>

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

namespace {

using TClock = std::chrono::steady_clock;

// A server that stops answering holds each libpulse call up to libpulse's timeout of 30 s. The
// owner waits this long for the worker to end and then lets it go, so that the program's exit
// never waits for the sound.
constexpr std::chrono::milliseconds kLetGoAfter(250);

// The functions of libpulse-simple that a play calls.
struct TPulseApi {
  decltype(&pa_simple_new) New = nullptr;
  decltype(&pa_simple_write) Write = nullptr;
  decltype(&pa_simple_flush) Flush = nullptr;
  decltype(&pa_simple_drain) Drain = nullptr;
  decltype(&pa_simple_free) Free = nullptr;
};

// The chime's samples and their format.
struct TWave {
  pa_sample_spec Format{};
  QByteArray Pcm;
  qsizetype ChunkBytes = 0;  // 20 ms: between two chunks a new play or the owner's end cuts in
  std::chrono::microseconds Duration{};
};

// The resource's canonical 44-byte header: the format at 20, the channels at 22, the rate at 24,
// the bits per sample at 34, the data chunk and its size at 36. 16-bit PCM only, at 50 Hz at
// least so that a chunk holds a frame.
std::optional<TWave> ReadWave() {
  QFile File(QStringLiteral(":/MUZIEK"));
  if (!File.open(QIODevice::ReadOnly)) return {};
  const QByteArray Bytes = File.readAll();
  if (Bytes.size() < 44 || !Bytes.startsWith("RIFF") || Bytes.mid(8, 8) != "WAVEfmt " ||
      Bytes.mid(36, 4) != "data")
    return {};
  const char* Header = Bytes.constData();
  const quint16 Format = qFromLittleEndian<quint16>(Header + 20);
  const quint16 Channels = qFromLittleEndian<quint16>(Header + 22);
  const quint32 Rate = qFromLittleEndian<quint32>(Header + 24);
  const quint16 Bits = qFromLittleEndian<quint16>(Header + 34);
  if (Format != 1 || Bits != 16 || Channels < 1 || Channels > PA_CHANNELS_MAX || Rate < 50 ||
      Rate > PA_RATE_MAX)
    return {};
  TWave Wave;
  Wave.Format = {PA_SAMPLE_S16LE, Rate, quint8(Channels)};
  const qsizetype FrameBytes = 2 * Channels;
  const qsizetype Size =
      std::min<qsizetype>(qFromLittleEndian<quint32>(Header + 40), Bytes.size() - 44);
  Wave.Pcm = Bytes.mid(44, Size - Size % FrameBytes);
  Wave.ChunkBytes = Rate / 50 * FrameBytes;
  Wave.Duration = std::chrono::microseconds(Wave.Pcm.size() / FrameBytes * 1000000 / Rate);
  return Wave;
}

template <typename TFunction>
bool Resolve(void* Library, const char* Name, TFunction& Function) {
  Function = reinterpret_cast<TFunction>(dlsym(Library, Name));
  return Function != nullptr;
}

// What ended a pass over the chime.
enum TEnd { enFinished, enRestart, enStop };

}  // namespace

// The worker's state and its steps; the worker holds it as long as it runs.
struct TPulseSound::TShared {
  ~TShared() {
    if (Library) dlclose(Library);
  }

  void Work();
  void PlayOnce();
  bool Load();
  TEnd SoundOnce(pa_simple* Stream);
  TEnd WaitUntil(TClock::time_point Deadline);

  std::mutex Lock;
  std::condition_variable Changed;
  // Guarded by Lock.
  quint64 Asked = 0;    // plays asked for
  quint64 Started = 0;  // the play the worker started last; none is waiting when equal to Asked
  bool Stopping = false;
  bool Ended = false;  // the worker has returned

  // The worker's alone.
  void* Library = nullptr;
  TPulseApi Api;
  TWave Wave;
};

void TPulseSound::TShared::Work() {
  pthread_setname_np(pthread_self(), "huz-sound");
  for (;;) {
    {
      std::unique_lock<std::mutex> Guard(Lock);
      Changed.wait(Guard, [&] { return Stopping || Started != Asked; });
      if (Stopping) break;
      Started = Asked;
    }
    PlayOnce();
  }
  std::lock_guard<std::mutex> Guard(Lock);
  Ended = true;
  Changed.notify_all();
}

void TPulseSound::TShared::PlayOnce() {
  if (!Load()) return;
  const auto ChunkBytes = uint32_t(Wave.ChunkBytes);
  // The server holds the whole chime, so that no write waits for a sink that takes its data in
  // large blocks (a null sink takes 2 s at once; writes into a shorter buffer then wait that
  // long). With the latency adjustment that pa_simple_new asks for, the stream keeps about half
  // of tlength. Playing starts with the first chunk.
  const pa_buffer_attr Buffer{.maxlength = uint32_t(-1),
                              .tlength = uint32_t(2 * Wave.Pcm.size()),
                              .prebuf = ChunkBytes,
                              .minreq = uint32_t(-1),
                              .fragsize = uint32_t(-1)};
  int Error = 0;
  pa_simple* Stream = Api.New(nullptr, "HUZ", PA_STREAM_PLAYBACK, nullptr, "serve", &Wave.Format,
                              nullptr, &Buffer, &Error);
  if (!Stream) return;
  TEnd End;
  do {
    End = SoundOnce(Stream);
    if (End != enFinished) Api.Flush(Stream, &Error);
  } while (End == enRestart);
  Api.Free(Stream);
}

// Loads the library and reads the chime, at the first play and again at each play while that
// fails.
bool TPulseSound::TShared::Load() {
  if (Library) return true;
  std::optional<TWave> Read = ReadWave();
  if (!Read) return false;
  void* Loaded = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!Loaded) return false;
  TPulseApi Found;
  if (!Resolve(Loaded, "pa_simple_new", Found.New) ||
      !Resolve(Loaded, "pa_simple_write", Found.Write) ||
      !Resolve(Loaded, "pa_simple_flush", Found.Flush) ||
      !Resolve(Loaded, "pa_simple_drain", Found.Drain) ||
      !Resolve(Loaded, "pa_simple_free", Found.Free)) {
    dlclose(Loaded);
    return false;
  }
  Library = Loaded;
  Api = Found;
  Wave = std::move(*Read);
  return true;
}

// Writes the chime from its beginning and waits for it to end, unless cut off.
TEnd TPulseSound::TShared::SoundOnce(pa_simple* Stream) {
  const TClock::time_point Start = TClock::now();
  const QByteArray& Pcm = Wave.Pcm;
  int Error = 0;
  for (qsizetype At = 0; At < Pcm.size(); At += Wave.ChunkBytes) {
    if (const TEnd End = WaitUntil(TClock::time_point()); End != enFinished) return End;
    const size_t Bytes = size_t(std::min(Wave.ChunkBytes, Pcm.size() - At));
    if (Api.Write(Stream, Pcm.constData() + At, Bytes, &Error) < 0) return enFinished;
  }
  // pa_simple_drain cannot be cut off: it comes once the chime has had its time, for the rest
  // that the sink still holds.
  if (const TEnd End = WaitUntil(Start + Wave.Duration); End != enFinished) return End;
  Api.Drain(Stream, &Error);
  return enFinished;
}

// Waits until Deadline for a new play or the owner's end; takes a new play as started.
TEnd TPulseSound::TShared::WaitUntil(TClock::time_point Deadline) {
  std::unique_lock<std::mutex> Guard(Lock);
  Changed.wait_until(Guard, Deadline, [&] { return Stopping || Started != Asked; });
  if (Stopping) return enStop;
  if (Started == Asked) return enFinished;
  Started = Asked;
  return enRestart;
}

TPulseSound::TPulseSound() : Shared(std::make_shared<TShared>()) {}

TPulseSound::~TPulseSound() {
  if (!Worker.joinable()) return;
  std::unique_lock<std::mutex> Guard(Shared->Lock);
  Shared->Stopping = true;
  Shared->Changed.notify_all();
  const bool Ended = Shared->Changed.wait_for(Guard, kLetGoAfter, [&] { return Shared->Ended; });
  Guard.unlock();
  if (Ended)
    Worker.join();
  else
    Worker.detach();
}

void TPulseSound::Play() {
  {
    std::lock_guard<std::mutex> Guard(Shared->Lock);
    ++Shared->Asked;
  }
  Shared->Changed.notify_all();
  if (Worker.joinable()) return;
  try {
    Worker = std::thread([Shared = Shared] { Shared->Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: this play does nothing, the next one tries again.
  }
}
