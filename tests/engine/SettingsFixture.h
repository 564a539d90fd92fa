#pragma once

// Settings images built byte by byte from the file's offsets, never through the code under test,
// and a credential store kept in memory.

#include "engine/Settings.h"
#include "platform/CredentialStore.h"
#include "tests/support/QtPrint.h"

#include <QByteArray>
#include <QMap>

#include <cstdio>
#include <cstring>

// Writes Bytes as the file Path, by the name's bytes (a name need not be UTF-8); whether all of
// them were written.
[[nodiscard]] inline bool WriteFile(const QByteArray& Path, const QByteArray& Bytes) {
  FILE* File = std::fopen(Path.constData(), "wb");
  if (!File) return false;
  const bool Written =
      std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), File) == size_t(Bytes.size());
  return std::fclose(File) == 0 && Written;
}

class TImage {
 public:
  static constexpr int Size = 15528;
  enum Field {
    Name = 1,
    Address = 257,
    LocalName = 513,
    RemoteName = 769,
    UserName = 1025,
    Password = 1281
  };

  explicit TImage(char Fill = '\0') : Bytes(Size, Fill) {}

  static int EntryAt(int N) { return 8 + (N - 1) * 1552; }

  TImage& Interval(qint32 V) { return Put(0, &V, 4); }
  TImage& Sound(quint8 V) { return Put(4, &V, 1); }
  TImage& AutoRun(quint8 V) { return Put(5, &V, 1); }
  TImage& Status(int N, quint8 V) { return Put(EntryAt(N), &V, 1); }
  // A short string: length byte, characters, and whatever Tail is behind them.
  TImage& String(int N, Field F, const QByteArray& Value, char Tail = '\0') {
    const int At = EntryAt(N) + F;
    Bytes[At] = char(Value.size());
    std::memset(Bytes.data() + At + 1, Tail, 255);
    std::memcpy(Bytes.data() + At + 1, Value.constData(), Value.size());
    return *this;
  }
  TImage& LastPing(int N, double V) { return Put(EntryAt(N) + 1544, &V, 8); }  // host is LE
  TImage& Padding(char Fill) {
    std::memset(Bytes.data() + 6, Fill, 2);
    for (int n = 1; n <= 10; ++n) std::memset(Bytes.data() + EntryAt(n) + 1537, Fill, 7);
    return *this;
  }

  QByteArray Bytes;

 private:
  TImage& Put(int At, const void* V, int N) {
    std::memcpy(Bytes.data() + At, V, N);
    return *this;
  }
};

class TFakeStore : public TCredentialStore {
 public:
  TReadResult Read(const QString& Key) override {
    ++Calls;
    if (!FailWith.isEmpty()) return {false, {}, FailWith};
    return {Stored.contains(Key), Stored.value(Key), {}};
  }
  QString Write(const QString& Key, const QByteArray& Password) override {
    ++Calls;
    if (!FailWith.isEmpty()) return FailWith;
    Stored[Key] = Password;
    return {};
  }
  QString Remove(const QString& Key) override {
    ++Calls;
    if (!FailWith.isEmpty()) return FailWith;
    Stored.remove(Key);
    return {};
  }

  QMap<QString, QByteArray> Stored;
  QString FailWith;  // every call fails with this text when set
  int Calls = 0;
};
