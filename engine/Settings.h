#pragma once

#include <QByteArray>
#include <QString>

#include <array>

class TCredentialStore;

// One byte, shared by the entries and the cycle. A file may carry any other value.
enum TEntryStatus : quint8 {
  esHold = 0,
  esActive = 1,
  esPinging = 2,
  esStopped = 3,
  esConnected = 4,
};

QByteArray StatusName(quint8 Code);

// The characters a string field of an entry holds.
constexpr int MaxStringLength = 255;

// Strings are Windows-1252 bytes of at most 255 characters; longer values are cut on saving.
struct TConnectionEntry {
  quint8 Status = esHold;
  QByteArray Name;
  QByteArray Address;
  QByteArray LocalName;
  QByteArray RemoteName;
  QByteArray UserName;
  QByteArray Password;  // clear text, in memory only; the file's slot is written empty
  double LastPing = 0;  // days since 30 December 1899, local time
  // Whether Password is what the user has (read from the store or the file, or typed), as
  // opposed to unknown because the store could not be asked: only a known empty password
  // removes the stored one.
  bool PasswordKnown = false;
};

constexpr int EntryCount = 10;

struct TSettingsBlock {
  qint32 TimerInterval = 0;
  quint8 SoundEnabled = 0;                           // on when nonzero
  quint8 AutoRunEnabled = 0;                         // on only when exactly 1
  std::array<TConnectionEntry, EntryCount> Entries;  // entry n at index n - 1

  TConnectionEntry& Entry(int N) { return Entries[N - 1]; }
  const TConnectionEntry& Entry(int N) const { return Entries[N - 1]; }
};

// The file is the raw 15528-byte image of the block, little-endian, with the record's padding.
constexpr qint32 SettingsFileSize = 15528;

void SetDefaults(TSettingsBlock& Block);

// Decodes the first Count bytes of Image (fewer when Image is shorter) into Block, field by field;
// fields beyond the image's end keep their values. Password slots are taken as they are.
void DecodeSettings(const QByteArray& Image, qint32 Count, TSettingsBlock& Block);
// The file image of Block, Count bytes: padding and the bytes behind a string's characters zero.
QByteArray EncodeSettings(const TSettingsBlock& Block, qint32 Count);

// File names are bytes, as Linux has them: they need not be valid UTF-8.

// What reading a settings file gave. Only a regular file is read: a FIFO, a device or a directory
// is Unreadable, as is a file whose read fails.
struct TSettingsFileRead {
  enum TState { Read, Missing, Short, Unreadable };
  TState State = Missing;
  QByteArray Bytes;  // the first Count bytes, fewer when Short
  QByteArray Error;  // one line that names the file and says what is wrong; empty when Read
};
TSettingsFileRead ReadSettingsFile(const QByteArray& FileName, qint32 Count);

// Reads the file into Block: true only when Count bytes were read; a password the file holds is
// known from then on. Temporary files that killed saves of the file left are removed first.
bool LoadSettingsFile(const QByteArray& FileName, TSettingsBlock& Block, qint32 Count);
// Fills each password slot that is not known yet from Store. A failure of the store, asked once,
// comes back in StoreError; the slots it left stay unknown.
void LoadPasswords(TSettingsBlock& Block, TCredentialStore& Store, QString& StoreError);
// Both: the passwords only when the file was read whole.
bool LoadSettings(const QByteArray& FileName, TSettingsBlock& Block, qint32 Count,
                  TCredentialStore& Store, QString& StoreError);

// Keeps the passwords in Store and writes the block with empty password slots: into a
// temporary file beside FileName that is then renamed over it, so that a failure leaves the old
// file whole; a name that holds anything but a regular file is left alone. Returns the texts of
// what failed (store or file), empty when all went well.
QString SaveSettings(const QByteArray& FileName, TSettingsBlock& Block, qint32 Count,
                     TCredentialStore& Store);

// The store's key for entry N.
QString PasswordKey(int N);

// "huz.set" beside the executable when that file exists or the directory is writable, otherwise
// $XDG_CONFIG_HOME/huz/huz.set (~/.config/huz/huz.set when that is unset or not absolute).
QByteArray DefaultSettingsFileName();
