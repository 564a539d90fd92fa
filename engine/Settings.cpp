#include "engine/Settings.h"

#include "platform/AtomicFile.h"
#include "platform/CredentialStore.h"
#include "platform/LocalFile.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace {

// Offsets of the 32-bit record layout: the entries and each LastPing are 8-byte aligned.
constexpr int kTimerIntervalAt = 0;
constexpr int kSoundEnabledAt = 4;
constexpr int kAutoRunEnabledAt = 5;
// Bytes 6 and 7 are padding, so that the entries start on an 8-byte boundary.
constexpr int kEntriesAt = 8;
constexpr int kEntrySize = 1552;

constexpr int kStatusAt = 0;
// A string slot is a length byte and room for 255 characters, so the next slot starts at 1 + 256 =
// 257.
constexpr int kNameAt = 1;
constexpr int kAddressAt = 257;
constexpr int kLocalNameAt = 513;
constexpr int kRemoteNameAt = 769;
constexpr int kUserNameAt = 1025;
constexpr int kPasswordAt = 1281;
// The password slot ends at 1281 + 256 = 1537; seven bytes of padding bring the double to 1544,
// and its 8 bytes complete the 1552 of an entry.
constexpr int kLastPingAt = 1544;

constexpr int kShortStringSize = 256;

// 8 + 10 * 1552 = 15528; changing the entry count or size alone stops the build here.
static_assert(kEntriesAt + EntryCount * kEntrySize == SettingsFileSize);

QByteArray ReadShortString(const char* At) {
  // Without the cast to quint8 a length above 127 could turn negative where char is signed.
  return QByteArray(At + 1, quint8(At[0]));
}

void WriteShortString(char* At, const QByteArray& Value) {
  const int Length = int(qMin<qsizetype>(Value.size(), MaxStringLength));
  At[0] = char(Length);
  std::memcpy(At + 1, Value.constData(), Length);
}

double ReadDouble(const char* At) {
  const quint64 Bits = qFromLittleEndian<quint64>(At);
  double Value;
  // Copying the bits keeps any pattern a file may hold, NaN included, and avoids reading a double
  // at an unaligned address.
  std::memcpy(&Value, &Bits, sizeof Value);
  return Value;
}

void WriteDouble(char* At, double Value) {
  quint64 Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  qToLittleEndian(Bits, At);
}

// The whole image of Block (passwords included) as the record lies in memory.
QByteArray Image(const TSettingsBlock& Block) {
  // Starting from zeros is what makes the padding and the bytes behind each string zero.
  QByteArray Bytes(SettingsFileSize, '\0');
  char* At = Bytes.data();
  qToLittleEndian(Block.TimerInterval, At + kTimerIntervalAt);
  At[kSoundEnabledAt] = char(Block.SoundEnabled);
  At[kAutoRunEnabledAt] = char(Block.AutoRunEnabled);
  for (int n = 1; n <= EntryCount; ++n) {
    const TConnectionEntry& Entry = Block.Entry(n);
    // Entries count from 1: entry 2 starts at 8 + 1552 = 1560.
    char* E = At + kEntriesAt + (n - 1) * kEntrySize;
    E[kStatusAt] = char(Entry.Status);
    WriteShortString(E + kNameAt, Entry.Name);
    WriteShortString(E + kAddressAt, Entry.Address);
    WriteShortString(E + kLocalNameAt, Entry.LocalName);
    WriteShortString(E + kRemoteNameAt, Entry.RemoteName);
    WriteShortString(E + kUserNameAt, Entry.UserName);
    WriteShortString(E + kPasswordAt, Entry.Password);
    WriteDouble(E + kLastPingAt, Entry.LastPing);
  }
  return Bytes;
}

}  // namespace

QByteArray StatusName(quint8 Code) {
  switch (Code) {
    case esHold:
      return "Hold";
    case esActive:
      return "Active";
    case esPinging:
      return "Pinging";
    case esStopped:
      return "Stopped";
    case esConnected:
      return "Connected";
  }
  // Reached for any byte outside the enum, which a file may well contain.
  return "unkonown";
}

// Fields not set here, such as AutoRunEnabled and the addresses, keep what Block already held.
void SetDefaults(TSettingsBlock& Block) {
  Block.TimerInterval = 10000;
  Block.SoundEnabled = 0;
  for (int n = 1; n <= EntryCount; ++n) {
    Block.Entry(n).Status = esHold;
    Block.Entry(n).Name = "Name " + QByteArray::number(n);
  }
}

void DecodeSettings(const QByteArray& Read, qint32 Count, TSettingsBlock& Block) {
  // The bytes read overlay the record as it stands, as a raw read into it would: a short image
  // leaves the fields behind its end, and the tail of a cut string, as they were.
  QByteArray Bytes = Image(Block);
  // A negative Count copies nothing, and a Count beyond the bytes read or the record is cut to
  // fit. Example: 12 bytes over the default block end two characters into the first name; if they
  // hold length 6 and "AB", "Name 1" becomes "ABme 1".
  const qsizetype Length = qBound<qsizetype>(0, qMin<qsizetype>(Count, Read.size()), Bytes.size());
  std::memcpy(Bytes.data(), Read.constData(), Length);

  const char* At = Bytes.constData();
  Block.TimerInterval = qFromLittleEndian<qint32>(At + kTimerIntervalAt);
  Block.SoundEnabled = quint8(At[kSoundEnabledAt]);
  Block.AutoRunEnabled = quint8(At[kAutoRunEnabledAt]);
  for (int n = 1; n <= EntryCount; ++n) {
    TConnectionEntry& Entry = Block.Entry(n);
    const char* E = At + kEntriesAt + (n - 1) * kEntrySize;
    Entry.Status = quint8(E[kStatusAt]);
    Entry.Name = ReadShortString(E + kNameAt);
    Entry.Address = ReadShortString(E + kAddressAt);
    Entry.LocalName = ReadShortString(E + kLocalNameAt);
    Entry.RemoteName = ReadShortString(E + kRemoteNameAt);
    Entry.UserName = ReadShortString(E + kUserNameAt);
    Entry.Password = ReadShortString(E + kPasswordAt);
    Entry.LastPing = ReadDouble(E + kLastPingAt);
  }
}

QByteArray EncodeSettings(const TSettingsBlock& Block, qint32 Count) {
  QByteArray Bytes = Image(Block);
  // A Count beyond the record pads with zeros, a smaller one cuts the image, a negative one gives
  // no bytes.
  Bytes.resize(qMax(0, Count), '\0');
  return Bytes;
}

QString PasswordKey(int N) {
  // Loading and saving must build the same key, or stored passwords are no longer found.
  return QStringLiteral("entry %1").arg(N);
}

TSettingsFileRead ReadSettingsFile(const QByteArray& FileName, qint32 Count) {
  const TFileRead Read = ReadRegularFile(FileName, Count);
  TSettingsFileRead File;
  File.Bytes = Read.Bytes;
  if (!Read.Error.isEmpty()) {
    // Missing is kept apart from other failures so that a caller can treat an absent file
    // differently.
    File.State = Read.Missing ? TSettingsFileRead::Missing : TSettingsFileRead::Unreadable;
    File.Error = "cannot read \"" + FileName + "\": " + Read.Error;
  } else if (Read.Bytes.size() != Count) {
    File.State = TSettingsFileRead::Short;
    File.Error = '"' + FileName + "\" holds " + QByteArray::number(Read.Bytes.size()) +
                 " bytes; a settings file holds " + QByteArray::number(Count);
  } else {
    File.State = TSettingsFileRead::Read;
  }
  return File;
}

bool LoadSettingsFile(const QByteArray& FileName, TSettingsBlock& Block, qint32 Count) {
  RemoveLeftTemporaries(FileName);
  const TSettingsFileRead File = ReadSettingsFile(FileName, qMax(0, Count));
  if (File.State != TSettingsFileRead::Read && File.State != TSettingsFileRead::Short) return false;
  DecodeSettings(File.Bytes, Count, Block);
  if (File.State == TSettingsFileRead::Short) return false;
  for (TConnectionEntry& Entry : Block.Entries) Entry.PasswordKnown = !Entry.Password.isEmpty();
  return true;
}

void LoadPasswords(TSettingsBlock& Block, TCredentialStore& Store, QString& StoreError) {
  for (int n = 1; n <= EntryCount; ++n) {
    TConnectionEntry& Entry = Block.Entry(n);
    if (Entry.PasswordKnown) continue;
    // Once the store has failed it is not asked again: one report, and no repeated waits.
    const TCredentialStore::TReadResult Stored = Store.Read(PasswordKey(n));
    if (!Stored.Error.isEmpty()) {
      StoreError =
          QStringLiteral("Cannot read the passwords from the password store: %1").arg(Stored.Error);
      return;
    }
    Entry.Password = Stored.Password;
    Entry.PasswordKnown = true;
  }
}

bool LoadSettings(const QByteArray& FileName, TSettingsBlock& Block, qint32 Count,
                  TCredentialStore& Store, QString& StoreError) {
  if (!LoadSettingsFile(FileName, Block, Count)) return false;
  LoadPasswords(Block, Store, StoreError);
  return true;
}

QString SaveSettings(const QByteArray& FileName, TSettingsBlock& Block, qint32 Count,
                     TCredentialStore& Store) {
  QStringList Errors;
  for (int n = 1; n <= EntryCount; ++n) {
    TConnectionEntry& Entry = Block.Entry(n);
    QString Error;
    if (!Entry.Password.isEmpty())
      Error = Store.Write(PasswordKey(n), Entry.Password.left(MaxStringLength));
    else if (Entry.PasswordKnown)
      Error = Store.Remove(PasswordKey(n));
    else
      continue;  // unknown: the store may well hold it
    if (!Error.isEmpty()) {
      Errors << QStringLiteral("Cannot keep the passwords in the password store: %1").arg(Error);
      break;
    }
    Entry.PasswordKnown = true;
  }

  TSettingsBlock Copy = Block;
  for (TConnectionEntry& Entry : Copy.Entries) Entry.Password.clear();
  const QByteArray Bytes = EncodeSettings(Copy, Count);

  const qsizetype Slash = FileName.lastIndexOf('/');
  QString Error =
      Slash > 0 ? QString::fromLocal8Bit(MakeDirectories(FileName.left(Slash))) : QString();
  if (Error.isEmpty()) Error = WriteFileAtomically(FileName, Bytes);
  if (!Error.isEmpty())
    Errors << QStringLiteral("Cannot save the settings to \"%1\": %2")
                  .arg(QString::fromLocal8Bit(FileName), Error);
  return Errors.join(QLatin1Char('\n'));
}

QByteArray DefaultSettingsFileName() {
  const QByteArray Dir = ExecutableDirectory();
  if (!Dir.isEmpty()) {
    const QByteArray Beside = Dir + "/huz.set";
    // An existing file beside the program is chosen even if its directory cannot be written.
    if (FileExists(Beside) || IsWritableDirectory(Dir)) return Beside;
  }
  return ConfigHome() + "/huz/huz.set";
}
