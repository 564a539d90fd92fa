// A settings file of any bytes, read, decoded, loaded with a password store and dumped as JSON.
#include "app/DumpSettings.h"
#include "engine/Settings.h"
#include "fuzz/FuzzCheck.h"
#include "platform/CodePage.h"
#include "platform/CredentialStore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>

namespace {

// Answers with "stored N" for entry N, an empty password, or a failure, as the test input's size
// decides.
class TStore : public TCredentialStore {
 public:
  // The order matters, since the mode is picked as input size modulo 3. An input of exactly 15528
  // bytes gives 0, smAnswers; 15529 bytes give smEmpty and 15530 give smFails.
  enum TMode { smAnswers, smEmpty, smFails };
  explicit TStore(TMode Mode) : Mode(Mode) {}
  TReadResult Read(const QString& Key) override {
    // Failed reads count too, so the test can see that a failing store is asked just once.
    ++Reads;
    if (Mode == smFails) return {false, {}, QStringLiteral("store gone")};
    if (Mode == smEmpty) return {false, {}, {}};
    // Echoing the key shows that each entry asked under its own: entry 3 must end up with "stored
    // entry 3".
    return {true, "stored " + Key.toUtf8(), {}};
  }
  // Loading only reads from the store, so writing and removing have nothing to do here.
  QString Write(const QString&, const QByteArray&) override { return {}; }
  QString Remove(const QString&) override { return {}; }

  const TMode Mode;
  int Reads = 0;
};

bool SameBits(double A, double B) {
  // Comparing with == would call a NaN different from itself and 0.0 equal to -0.0; the bits
  // decide whether LastPing survived unchanged.
  return std::memcmp(&A, &B, sizeof A) == 0;
}

// PasswordKnown is not compared, because decoding leaves it alone and only loading sets it.
// WithPassword is false where the store may have filled a password in.
bool SameFields(const TConnectionEntry& A, const TConnectionEntry& B, bool WithPassword) {
  return A.Status == B.Status && A.Name == B.Name && A.Address == B.Address &&
         A.LocalName == B.LocalName && A.RemoteName == B.RemoteName && A.UserName == B.UserName &&
         (!WithPassword || A.Password == B.Password) && SameBits(A.LastPing, B.LastPing);
}

bool SameFields(const TSettingsBlock& A, const TSettingsBlock& B, bool WithPasswords) {
  if (A.TimerInterval != B.TimerInterval || A.SoundEnabled != B.SoundEnabled ||
      A.AutoRunEnabled != B.AutoRunEnabled)
    return false;
  for (int n = 1; n <= EntryCount; ++n)
    if (!SameFields(A.Entry(n), B.Entry(n), WithPasswords)) return false;
  return true;
}

// The dump holds every field of Block, as JSON that parses, and of a password only whether it
// is set.
void CheckDump(const TSettingsBlock& Block) {
  const QByteArray Json = SettingsJson(Block);
  QJsonParseError Error;
  const QJsonDocument Document = QJsonDocument::fromJson(Json, &Error);
  Require(Error.error == QJsonParseError::NoError && Document.isObject(), "dump is JSON");
  const QJsonObject Root = Document.object();
  // The exact count makes a field added to the dump fail here until this check covers it.
  Require(Root.size() == 4, "dump has four keys");
  Require(Root[u"TimerInterval"].toDouble() == Block.TimerInterval, "TimerInterval dumped");
  Require(Root[u"SoundEnabled"].toDouble() == Block.SoundEnabled, "SoundEnabled dumped");
  Require(Root[u"AutoRunEnabled"].toDouble() == Block.AutoRunEnabled, "AutoRunEnabled dumped");
  const QJsonArray Entries = Root[u"Entries"].toArray();
  Require(Entries.size() == EntryCount, "ten entries dumped");
  for (int n = 1; n <= EntryCount; ++n) {
    const TConnectionEntry& E = Block.Entry(n);
    const QJsonObject Entry = Entries[n - 1].toObject();
    // PasswordKnown is not among the ten: No, Status, StatusName, five strings, Password and
    // LastPing.
    Require(Entry.size() == 10, "an entry has ten keys");
    Require(Entry[u"No"].toDouble() == n, "No dumped");
    Require(Entry[u"Status"].toDouble() == E.Status, "Status dumped");
    // The status may be any byte, so the fallback name is compared as well.
    Require(Entry[u"StatusName"].toString() == QString::fromLatin1(StatusName(E.Status)),
            "StatusName dumped");
    Require(Entry[u"Name"].toString() == FromCp1252(E.Name), "Name dumped");
    Require(Entry[u"Address"].toString() == FromCp1252(E.Address), "Address dumped");
    Require(Entry[u"LocalName"].toString() == FromCp1252(E.LocalName), "LocalName dumped");
    Require(Entry[u"RemoteName"].toString() == FromCp1252(E.RemoteName), "RemoteName dumped");
    Require(Entry[u"UserName"].toString() == FromCp1252(E.UserName), "UserName dumped");
    Require(Entry[u"Password"].toString() == (E.Password.isEmpty() ? u"" : u"set"),
            "Password dumped as set or empty");
    const QJsonValue LastPing = Entry[u"LastPing"];
    // JSON has no infinity or NaN, and a raw 8-byte image can hold either. Finite values must come
    // back equal, so the dump has to print enough digits.
    if (std::isfinite(E.LastPing))
      Require(LastPing.isDouble() && LastPing.toDouble() == E.LastPing, "LastPing dumped exactly");
    else
      Require(LastPing.isNull(), "LastPing that is no number dumped as null");
  }
  // Nothing of a password reaches the dump: other passwords, set as well, give the same text.
  TSettingsBlock Other = Block;
  // The replacement must differ from the original, hence "y" when the password is already "x".
  // Empty ones stay empty, because the dump does show whether a password is set.
  for (TConnectionEntry& Entry : Other.Entries)
    if (!Entry.Password.isEmpty()) Entry.Password = Entry.Password == "x" ? "y" : "x";
  Require(SettingsJson(Other) == Json, "dump independent of the passwords");
}

// Set once before the first input and then reused, so each run has to replace the contents left by
// the one before.
int File = -1;
QByteArray FileName;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A file in memory: nothing to clean up after a finding.
  File = memfd_create("huz.set", MFD_CLOEXEC);
  Require(File >= 0, "memfd_create");
  // The path gives the descriptor a name, so ReadSettingsFile opens it like any file on disk and
  // reads from its start.
  FileName = "/proc/self/fd/" + QByteArray::number(File);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const QByteArray Bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
  // Truncating first matters: after an input of 20000 bytes, one of 100 would otherwise leave the
  // old tail in place and read as a whole file. Writing at offset 0 with pwrite does not depend on
  // the descriptor's position.
  Require(ftruncate(File, 0) == 0 && pwrite(File, Data, Size, 0) == ssize_t(Size), "write file");

  const TSettingsFileRead Read = ReadSettingsFile(FileName, SettingsFileSize);
  // A longer file is whole too; what lies behind the first 15528 bytes is ignored.
  const bool Whole = Size >= size_t(SettingsFileSize);
  Require(Read.State == (Whole ? TSettingsFileRead::Read : TSettingsFileRead::Short),
          "file read or short");
  Require(Read.Error.isEmpty() == Whole, "an error only for a short file");
  Require(Read.Bytes == Bytes.left(SettingsFileSize), "the file's first bytes read");

  TSettingsBlock Block;
  // A short input leaves later fields at their defaults, so Loaded below must start from the same
  // defaults for the two blocks to match.
  SetDefaults(Block);
  DecodeSettings(Read.Bytes, SettingsFileSize, Block);

  // The image of the block keeps every field; padding and string tails are the only bytes that
  // may change, and only to zero.
  const QByteArray Image = EncodeSettings(Block, SettingsFileSize);
  Require(Image.size() == SettingsFileSize, "image size");
  // Needs no defaults: the image has full size, so decoding overwrites each field the comparison
  // looks at.
  TSettingsBlock Again;
  DecodeSettings(Image, SettingsFileSize, Again);
  Require(SameFields(Block, Again, true), "decode(encode(block)) keeps every field");
  // For a short input only the bytes it had are compared, as the rest of the image comes from the
  // defaults. A string of length 3 followed by leftover bytes in its slot shows up here as those
  // bytes turned to zero.
  for (qsizetype i = 0; i < Read.Bytes.size(); ++i)
    Require(Image[i] == Read.Bytes[i] || Image[i] == 0, "encode changes only padding, to zero");
  // After one pass the tails and padding are zero, so a second encoding has nothing left to
  // change.
  Require(EncodeSettings(Again, SettingsFileSize) == Image, "encoding is stable");

  CheckDump(Block);

  // Loading gives the same block; a password missing in the file comes from the store, which is
  // asked only for a whole file and, once failed, not again.
  TStore Store(TStore::TMode(Size % 3));
  TSettingsBlock Loaded;
  SetDefaults(Loaded);
  QString StoreError;
  Require(LoadSettings(FileName, Loaded, SettingsFileSize, Store, StoreError) == Whole,
          "load succeeds for a whole file only");
  // Passwords are left out because the store may have filled empty slots; they are checked one by
  // one below. This holds for short files as well, which are decoded before loading reports false.
  Require(SameFields(Loaded, Block, false), "load decodes as DecodeSettings");
  if (!Whole) {
    // Loading has to return before its password loop when the file is short, whatever mode the
    // store is in.
    Require(Store.Reads == 0 && StoreError.isEmpty(), "store left alone for a short file");
    return 0;
  }
  int Empty = 0;
  for (int n = 1; n <= EntryCount; ++n) {
    // Block was decoded without a store, so its passwords show which slots the file itself left
    // empty.
    const TConnectionEntry& In = Block.Entry(n);
    const TConnectionEntry& Out = Loaded.Entry(n);
    if (!In.Password.isEmpty()) {
      // Must hold in smFails mode too: a failure met at an earlier entry may not stop later ones
      // from being marked as known.
      Require(Out.Password == In.Password && Out.PasswordKnown, "file's password kept");
      continue;
    }
    ++Empty;
    switch (Store.Mode) {
      case TStore::smAnswers:
        Require(Out.Password == "stored entry " + QByteArray::number(n) && Out.PasswordKnown,
                "stored password taken");
        break;
      case TStore::smEmpty:
        // Known and empty is what later lets saving remove a stored password.
        Require(Out.Password.isEmpty() && Out.PasswordKnown, "no stored password, known");
        break;
      case TStore::smFails:
        // Each empty slot stays unknown, also those the store was no longer asked about, so that
        // saving does not remove what it may hold.
        Require(Out.Password.isEmpty() && !Out.PasswordKnown, "password unknown");
        break;
    }
  }
  // With four empty slots a working store is read four times and a failing one once; with none,
  // neither is read.
  Require(Store.Reads == (Store.Mode == TStore::smFails ? qMin(Empty, 1) : Empty),
          "store asked once per empty slot, not again after a failure");
  // A failing store goes unnoticed when the file holds all ten passwords, since nothing is asked
  // of it.
  Require(StoreError.isEmpty() == (Store.Mode != TStore::smFails || Empty == 0),
          "a store failure reported");
  return 0;
}
