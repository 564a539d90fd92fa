/*
 * Runs LoadSettings and SaveSettings against real files in a temporary directory and a credential
 * store held in memory. A typical test writes an image built at fixed offsets, loads it into a
 * block, perhaps edits and saves the block, then compares fields, raw file bytes and store
 * contents. LoadSettings returning false means that the file did not supply a whole block, and the
 * tests that go on to use the block then call SetDefaults on it. Passwords take a path of their
 * own: a save moves them to the store and leaves their slots in the file empty, and a load brings
 * them back.
 */
#include "engine/Settings.h"
#include "tests/engine/SettingsFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so comparing the
// result with a full image fails in both cases. The path is taken as bytes, which lets the tests
// open names that are not UTF-8.
QByteArray ReadFile(const QByteArray& Path) {
  QByteArray Bytes;
  if (FILE* F = std::fopen(Path.constData(), "rb")) {
    char Buffer[4096];
    // Appends just the n bytes that were read, since the last block is short: an image of 15528
    // bytes arrives as three blocks of 4096 and one of 3240.
    for (size_t n; (n = std::fread(Buffer, 1, sizeof Buffer, F)) > 0;) Bytes.append(Buffer, n);
    std::fclose(F);
  }
  return Bytes;
}

// Runs through 20 consecutive characters and starts again, so 'a' gives a to t, then a. Each
// character depends on its index alone, which makes Chars(255, 'A') exactly the first 255
// characters of Chars(300, 'A').
QByteArray Chars(int Length, char First) {
  QByteArray S;
  for (int i = 0; i < Length; ++i) S.append(char(First + i % 20));
  return S;
}

// Every field set, with junk in the padding and behind the strings.
struct TFullFile {
  // 5 and 255 lie outside the named codes 0 to 4 and must still load and save unchanged.
  const quint8 Statuses[10] = {0, 1, 2, 3, 4, 5, 255, 1, 4, 0};
  const double Pings[10] = {0, 46371.5, -1.25, 1e300, 2.5e-300, 46000.999988426, 1, 2, 3, 4};
  // The longest string a length byte can describe; with that byte it fills the 256 bytes of a
  // slot, up to the next field.
  const QByteArray Long = Chars(255, 'a');
  // These bytes are not valid UTF-8, so a detour through UTF-8 text would change them and fail the
  // comparison.
  const QByteArray HighBytes = QByteArray("Caf\xE9 \x80 \x81\x8D\x8F\x90\x9D \xFF");

  TImage Image() const {
    TImage I('\0');
    I.Padding('P').Interval(-123456).Sound(1).AutoRun(1);
    for (int n = 1; n <= 10; ++n) {
      I.Status(n, Statuses[n - 1]).LastPing(n, Pings[n - 1]);
      // The 'J' bytes stand behind the end given by the length byte and must not show up in a
      // loaded string. Entry 1 has no room for them, as its name takes all 255 characters.
      I.String(n, TImage::Name, n == 1 ? Long : HighBytes + QByteArray::number(n), 'J');
      I.String(n, TImage::Address, "host" + QByteArray::number(n), 'J');
      I.String(n, TImage::LocalName, n % 2 ? "X:" : "", 'J');
      I.String(n, TImage::RemoteName, "\\\\198.18.3.2\\share" + QByteArray::number(n), 'J');
      I.String(n, TImage::UserName, n == 2 ? Long : "DOM\\user", 'J');
      // Entry 3 alone carries a password in the file, so a password found in another entry must
      // have come from the store.
      I.String(n, TImage::Password, n == 3 ? "legacy" : "", 'J');
    }
    return I;
  }
};

// The test framework builds this object anew for each test, so directory, store and block start
// fresh and tests cannot affect one another.
class Settings : public testing::Test {
 protected:
  QTemporaryDir Dir;
  QByteArray Path(const QByteArray& Name) const {
    return QFile::encodeName(Dir.path()) + '/' + Name;
  }
  QByteArray File() const { return Path("huz.set"); }
  TFakeStore Store;
  QString StoreError;
  TSettingsBlock Block;
};

TEST_F(Settings, WithoutAFileTheDefaultsApply) {
  EXPECT_FALSE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  SetDefaults(Block);
  EXPECT_EQ(Block.TimerInterval, 10000);
  EXPECT_EQ(Block.SoundEnabled, 0);
  EXPECT_EQ(Block.AutoRunEnabled, 0);
  for (int n = 1; n <= 10; ++n) {
    const TConnectionEntry& E = Block.Entry(n);
    EXPECT_EQ(E.Status, esHold);
    EXPECT_EQ(E.Name, "Name " + QByteArray::number(n));
    for (const QByteArray* S : {&E.Address, &E.LocalName, &E.RemoteName, &E.UserName, &E.Password})
      EXPECT_TRUE(S->isEmpty());
    EXPECT_EQ(E.LastPing, 0);
  }
  EXPECT_EQ(Store.Calls, 0);
  EXPECT_TRUE(StoreError.isEmpty());
}

// Codes above 4 share one text, tried at the first of them and at the largest value a byte can
// hold.
TEST_F(Settings, StatusNames) {
  const std::pair<int, const char*> Names[] = {{0, "Hold"},      {1, "Active"},    {2, "Pinging"},
                                               {3, "Stopped"},   {4, "Connected"}, {5, "unkonown"},
                                               {255, "unkonown"}};
  for (const auto& [Code, Name] : Names) EXPECT_EQ(StatusName(quint8(Code)), Name) << Code;
}

TEST_F(Settings, AFullFileLoadsEveryFieldAsWritten) {
  const TFullFile Full;
  ASSERT_TRUE(WriteFile(File(), Full.Image().Bytes));
  // Entry 5 has an empty slot in the file, so its password can come from this key alone. Keys are
  // the word "entry", a space and the entry's number counted from 1.
  Store.Stored[QStringLiteral("entry 5")] = "from-store";
  ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  EXPECT_TRUE(StoreError.isEmpty());

  EXPECT_EQ(Block.TimerInterval, -123456);
  EXPECT_EQ(Block.SoundEnabled, 1);
  EXPECT_EQ(Block.AutoRunEnabled, 1);
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    const TConnectionEntry& E = Block.Entry(n);
    EXPECT_EQ(E.Status, Full.Statuses[n - 1]);
    EXPECT_EQ(E.Name, n == 1 ? Full.Long : Full.HighBytes + QByteArray::number(n));
    EXPECT_EQ(E.Address, "host" + QByteArray::number(n));
    EXPECT_EQ(E.LocalName, n % 2 ? "X:" : "");
    EXPECT_EQ(E.RemoteName, "\\\\198.18.3.2\\share" + QByteArray::number(n));
    EXPECT_EQ(E.UserName, n == 2 ? Full.Long : "DOM\\user");
    EXPECT_EQ(E.Password, n == 3 ? "legacy" : n == 5 ? "from-store" : "");
    // True for entries without a password as well: the store answered, so the absence itself is
    // known.
    EXPECT_TRUE(E.PasswordKnown);
    EXPECT_EQ(E.LastPing, Full.Pings[n - 1]);
  }
}

TEST_F(Settings, ASaveWritesTheImageWithZeroPaddingAndEmptyPasswordSlots) {
  const TFullFile Full;
  ASSERT_TRUE(WriteFile(File(), Full.Image().Bytes));
  ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  Block.Entry(7).Name = Chars(300, 'A');  // cut to 255 on saving

  ASSERT_EQ(SaveSettings(File(), Block, SettingsFileSize, Store), QString());

  // Built without padding or tail junk, so any 'P' or 'J' carried over from the loaded file breaks
  // the comparison. No password is set here, which also demands an empty slot for entry 3.
  TImage Expected('\0');
  Expected.Interval(-123456).Sound(1).AutoRun(1);
  for (int n = 1; n <= 10; ++n) {
    Expected.Status(n, Full.Statuses[n - 1]).LastPing(n, Full.Pings[n - 1]);
    Expected.String(n, TImage::Name,
                    n == 1   ? Full.Long
                    : n == 7 ? Chars(255, 'A')
                             : Full.HighBytes + QByteArray::number(n));
    Expected.String(n, TImage::Address, "host" + QByteArray::number(n));
    Expected.String(n, TImage::LocalName, n % 2 ? "X:" : "");
    Expected.String(n, TImage::RemoteName, "\\\\198.18.3.2\\share" + QByteArray::number(n));
    Expected.String(n, TImage::UserName, n == 2 ? Full.Long : "DOM\\user");
  }
  EXPECT_EQ(ReadFile(File()), Expected.Bytes);
  // The legacy password moved to the store; in memory it stays.
  EXPECT_EQ(Store.Stored.value(QStringLiteral("entry 3")), "legacy");
  EXPECT_EQ(Block.Entry(3).Password, "legacy");
}

TEST_F(Settings, ALongerFileIsReadAsFarAsTheBlockGoes) {
  ASSERT_TRUE(WriteFile(File(), TImage().Interval(777).Bytes + QByteArray(100, 'x')));
  ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  EXPECT_EQ(Block.TimerInterval, 777);
}

// Values other than 0 and 1 show that the bytes are not reduced to a truth value on the way: 2
// must come back as 2, not as 1.
TEST_F(Settings, TheBooleanBytesLoadAndSaveAsTheyStand) {
  for (const quint8 Byte : {quint8(2), quint8(127), quint8(255)}) {
    SCOPED_TRACE(Byte);
    ASSERT_TRUE(WriteFile(File(), TImage().Sound(Byte).AutoRun(Byte).Bytes));
    ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
    EXPECT_EQ(Block.SoundEnabled, Byte);
    EXPECT_EQ(Block.AutoRunEnabled, Byte);
    ASSERT_EQ(SaveSettings(File(), Block, SettingsFileSize, Store), QString());
    EXPECT_EQ(ReadFile(File()), TImage().Sound(Byte).AutoRun(Byte).Bytes);
  }
}

TEST_F(Settings, AShortFileKeepsWhatItSuppliedUnderTheDefaults) {
  const TFullFile Full;
  // Cut inside entry 3's Address: its length byte and the first 3 characters are read.
  const int Cut = TImage::EntryAt(3) + TImage::Address + 4;
  // Entry 3 starts at 8 + 2 * 1552 = 3112, so the cut falls at 3112 + 257 + 4 = 3373 bytes.
  ASSERT_TRUE(WriteFile(File(), Full.Image().Bytes.left(Cut)));
  EXPECT_FALSE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  SetDefaults(Block);

  EXPECT_EQ(Block.TimerInterval, 10000);
  EXPECT_EQ(Block.SoundEnabled, 0);
  // The file holds 1 for both switches. SetDefaults resets the sound byte but leaves this one as
  // read; in the entries it likewise resets status and name and keeps the other strings and the
  // ping time.
  EXPECT_EQ(Block.AutoRunEnabled, 1);
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    const TConnectionEntry& E = Block.Entry(n);
    EXPECT_EQ(E.Status, esHold);
    EXPECT_EQ(E.Name, "Name " + QByteArray::number(n));
    // The length byte of "host3" says 5 but three characters were read, so the string keeps its
    // length and ends in two zero bytes.
    EXPECT_EQ(E.Address, n < 3    ? "host" + QByteArray::number(n)
                         : n == 3 ? QByteArray("hos") + QByteArray(2, '\0')
                                  : QByteArray());
    EXPECT_EQ(E.UserName, n == 1 ? "DOM\\user" : n == 2 ? Full.Long : QByteArray());
    EXPECT_EQ(E.LastPing, n < 3 ? Full.Pings[n - 1] : 0);
    // Nothing from the store, and no password counts as known: a save must not remove keys.
    EXPECT_FALSE(E.PasswordKnown);
  }
  EXPECT_EQ(Store.Calls, 0);
}

// Five bytes hold the whole interval and the sound byte, and that is still not enough for a
// successful load.
TEST_F(Settings, AnEmptyOrTinyFileCountsAsMissing) {
  for (const int Size : {0, 5}) {
    ASSERT_TRUE(WriteFile(File(), TImage().Interval(5).Bytes.left(Size)));
    TSettingsBlock Fresh;
    EXPECT_FALSE(LoadSettings(File(), Fresh, SettingsFileSize, Store, StoreError)) << Size;
  }
}

TEST_F(Settings, PasswordsLiveInTheStoreAndComeBackAtTheNextLoad) {
  ASSERT_TRUE(WriteFile(File(), TImage().Bytes));
  ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  Block.Entry(1).Password = "secret one";
  Block.Entry(10).Password = Chars(255, 'p');
  ASSERT_EQ(SaveSettings(File(), Block, SettingsFileSize, Store), QString());

  const QByteArray Saved = ReadFile(File());
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(Saved.mid(TImage::EntryAt(n) + TImage::Password, 256), QByteArray(256, '\0'));

  TSettingsBlock Next;
  // Next starts with no passwords and the file's slots are empty, so what appears in it was read
  // from the store.
  ASSERT_TRUE(LoadSettings(File(), Next, SettingsFileSize, Store, StoreError));
  EXPECT_EQ(Next.Entry(1).Password, "secret one");
  EXPECT_EQ(Next.Entry(10).Password, Chars(255, 'p'));
  EXPECT_EQ(Next.Entry(2).Password, "");

  // A known password that the user cleared removes its key.
  Next.Entry(1).Password.clear();
  // The load made this password known, so its being empty now means it was cleared, not that it
  // could not be read.
  ASSERT_EQ(SaveSettings(File(), Next, SettingsFileSize, Store), QString());
  EXPECT_FALSE(Store.Stored.contains(QStringLiteral("entry 1")));
  EXPECT_TRUE(Store.Stored.contains(QStringLiteral("entry 10")));
}

TEST_F(Settings, AStoreThatFailsAtLoadIsReportedOnceAndLosesNoPassword) {
  Store.Stored[QStringLiteral("entry 2")] = "kept";
  ASSERT_TRUE(WriteFile(File(), TImage().String(4, TImage::Password, "legacy").Bytes));
  Store.FailWith = QStringLiteral("no service");
  ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  EXPECT_TRUE(StoreError.contains(QStringLiteral("no service"))) << qPrintable(StoreError);
  // The first failure ends the queries: the remaining entries are not asked for, so one broken
  // store gives one message instead of ten. The load itself still succeeds, because its result
  // speaks for the file.
  EXPECT_EQ(Store.Calls, 1);
  EXPECT_EQ(Block.Entry(4).Password, "legacy");

  // The store is back at the save: what it holds stays, the legacy password joins it.
  Store.FailWith.clear();
  // Entry 2 is empty in memory because the store could not be read. The save must not take that
  // for a cleared password and remove the key.
  ASSERT_EQ(SaveSettings(File(), Block, SettingsFileSize, Store), QString());
  EXPECT_EQ(Store.Stored.value(QStringLiteral("entry 2")), "kept");
  EXPECT_EQ(Store.Stored.value(QStringLiteral("entry 4")), "legacy");
}

TEST_F(Settings, NamesThatAreNotUtf8LoadAndSaveByTheirBytes) {
  // The last name lies in directories that do not exist yet, so the save has to create them.
  for (const QByteArray& Name :
       {QByteArray("caf\xE9.set"), QByteArray("\xFF"), QByteArray("caf\xE9/new/huz.set")}) {
    SCOPED_TRACE(Name.toPercentEncoding().toStdString());
    SetDefaults(Block);
    Block.TimerInterval = 4321;
    ASSERT_EQ(SaveSettings(Path(Name), Block, SettingsFileSize, Store), QString());
    EXPECT_EQ(ReadFile(Path(Name)), EncodeSettings(Block, SettingsFileSize));
    TSettingsBlock Loaded;
    ASSERT_TRUE(LoadSettings(Path(Name), Loaded, SettingsFileSize, Store, StoreError));
    EXPECT_EQ(Loaded.TimerInterval, 4321);
  }
}

// A link is followed, as it always was: the file it leads to is replaced, and a link that leads
// nowhere yet gets its file.
TEST_F(Settings, ASaveThroughALinkReplacesWhatItLeadsTo) {
  for (const bool TargetExists : {true, false}) {
    SCOPED_TRACE(TargetExists);
    // Each round uses its own names, since symlink fails on a name that already exists.
    const QByteArray Target = Path(TargetExists ? "target.set" : "new.set");
    const QByteArray Link = Path(TargetExists ? "link.set" : "dangling.set");
    if (TargetExists) {
      ASSERT_TRUE(WriteFile(Target, TImage().Interval(1).Bytes));
    }
    ASSERT_EQ(symlink(Target.constData(), Link.constData()), 0);
    SetDefaults(Block);
    Block.TimerInterval = 77;
    ASSERT_EQ(SaveSettings(Link, Block, SettingsFileSize, Store), QString());
    EXPECT_EQ(ReadFile(Target), EncodeSettings(Block, SettingsFileSize));
    char Points[4096];
    const ssize_t Length = readlink(Link.constData(), Points, sizeof Points);
    // The link must still be a link with its old target, not a regular file put in its place.
    // readlink returns -1 on failure, which becomes length 0 and an empty string that cannot
    // match.
    EXPECT_EQ(QByteArray(Points, int(qMax<ssize_t>(0, Length))), Target);
  }
}

TEST_F(Settings, AStoreThatFailsAtSaveStillWritesEmptySlots) {
  ASSERT_TRUE(WriteFile(File(), TImage().Bytes));
  ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  Block.Entry(6).Password = "typed";
  // Set after the load, so the passwords count as known and the save alone meets the failure.
  Store.FailWith = QStringLiteral("locked");
  const QString Error = SaveSettings(File(), Block, SettingsFileSize, Store);
  EXPECT_TRUE(Error.contains(QStringLiteral("locked"))) << qPrintable(Error);
  // The error does not mean that nothing was written: the file is complete, and the typed password
  // appears nowhere in it. Memory keeps the password, so a later save can try the store again.
  EXPECT_EQ(ReadFile(File()), TImage().Bytes);
  EXPECT_EQ(Block.Entry(6).Password, "typed");
}

}  // namespace
