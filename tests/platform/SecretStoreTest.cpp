// Settings and passwords against a real gnome-keyring on a private session bus. Each test runs in
// a process of its own (ctest), since a process keeps its first session bus connection.
#include "engine/MainForm.h"
#include "engine/Settings.h"
#include "platform/linux/KeychainPart.h"
#include "platform/linux/SecretStore.h"
#include "probe/Ping.h"
#include "tests/engine/CycleFixture.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/WaitFor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

namespace {

class SecretStore : public testing::Test {
 protected:
  TKeyringSession Session;  // first: it sets the environment the store connects with
  QTemporaryDir Dir;
  QByteArray File() const { return QFile::encodeName(Dir.filePath(QStringLiteral("huz.set"))); }
  QString StoreError;

  void WriteFile(const QByteArray& Bytes) {
    QFile F(File());
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Bytes);
  }
  QByteArray PasswordSlot(int N) {
    QFile F(File());
    return F.open(QIODevice::ReadOnly) ? F.readAll().mid(TImage::EntryAt(N) + TImage::Password, 256)
                                       : QByteArray();
  }
};

const QByteArray kBinary("p\xE9\x80 ss\x01word");

TEST_F(SecretStore, PasswordsGoToTheKeyringAndComeBack) {
  ASSERT_EQ(Session.StartBus(), QString());
  ASSERT_EQ(Session.StartKeyring(), QString());
  WriteFile(TImage().String(2, TImage::Password, "legacy").Bytes);
  TSecretStore Store;
  TSettingsBlock Block;
  ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  Block.Entry(1).Password = kBinary;
  ASSERT_EQ(SaveSettings(File(), Block, SettingsFileSize, Store), QString());
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(PasswordSlot(n), QByteArray(256, '\0')) << n;

  TSettingsBlock Next;
  ASSERT_TRUE(LoadSettings(File(), Next, SettingsFileSize, Store, StoreError));
  EXPECT_EQ(StoreError, QString());
  EXPECT_EQ(Next.Entry(1).Password, kBinary);
  EXPECT_EQ(Next.Entry(2).Password, "legacy");
  EXPECT_EQ(Next.Entry(3).Password, "");

  Next.Entry(1).Password.clear();
  ASSERT_EQ(SaveSettings(File(), Next, SettingsFileSize, Store), QString());
  EXPECT_FALSE(Store.Read(PasswordKey(1)).Found);
  EXPECT_TRUE(Store.Read(PasswordKey(2)).Found);
}

// The label, schema and attributes of the items under Key, as another client lists them.
QStringList Items(const QString& Key) {
  QProcess Search;
  Search.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                QStringLiteral("HUZ"), QStringLiteral("user"), Key});
  if (!Search.waitForFinished()) return {QStringLiteral("secret-tool did not finish")};
  QStringList Lines;
  const QString Output =
      QString::fromUtf8(Search.readAllStandardOutput() + Search.readAllStandardError());
  for (const QString& Line : Output.split(QLatin1Char('\n')))
    if (Line.startsWith(QLatin1String("label ")) || Line.startsWith(QLatin1String("schema ")) ||
        Line.startsWith(QLatin1String("attribute.")))
      Lines << Line;
  Lines.sort();
  return Lines;
}

// The items are QtKeychain's, as earlier versions of the program wrote them through it (and as
// it still does in a KDE session): each reads and removes what the other wrote, and both write
// the same label, schema and attributes.
TEST_F(SecretStore, ItsItemsAreThoseOfQtKeychain) {
  ASSERT_EQ(Session.StartBus(), QString());
  ASSERT_EQ(Session.StartKeyring(), QString());
  void* Part = dlopen(HUZ_KEYCHAIN_PART, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(Part, nullptr) << dlerror();
  const auto Keychain = reinterpret_cast<TKeychainRun>(dlsym(Part, kKeychainRun));
  ASSERT_NE(Keychain, nullptr);
  const QString Service = QStringLiteral("HUZ");
  TSecretStore Store;
  QString Text;

  ASSERT_EQ(Store.Write(PasswordKey(1), kBinary), QString());
  QByteArray Data = "other" + kBinary;
  ASSERT_EQ(Keychain(kjWrite, Service, PasswordKey(2), Data, Text), koDone) << qPrintable(Text);
  const QStringList Written = Items(PasswordKey(1));
  EXPECT_TRUE(Written.contains(QStringLiteral("schema = org.qt.keychain")))
      << qPrintable(Written.join('|'));
  EXPECT_TRUE(Written.contains(QStringLiteral("attribute.type = base64")));
  QStringList ByQtKeychain = Items(PasswordKey(2));
  ByQtKeychain.replaceInStrings(PasswordKey(2), PasswordKey(1));
  EXPECT_EQ(Written, ByQtKeychain);

  Data.clear();
  EXPECT_EQ(Keychain(kjRead, Service, PasswordKey(1), Data, Text), koDone) << qPrintable(Text);
  EXPECT_EQ(Data, kBinary);
  EXPECT_EQ(Store.Read(PasswordKey(2)).Password, "other" + kBinary);

  EXPECT_EQ(Keychain(kjRemove, Service, PasswordKey(1), Data, Text), koDone) << qPrintable(Text);
  EXPECT_FALSE(Store.Read(PasswordKey(1)).Found);
  EXPECT_EQ(Store.Remove(PasswordKey(2)), QString());
  EXPECT_EQ(Keychain(kjRead, Service, PasswordKey(2), Data, Text), koNotFound);
}

// No session bus at all, as when the desktop offers none.
TEST_F(SecretStore, WithoutAServiceSlotsStayEmptyAndTheFailureIsReported) {
  WriteFile(TImage().Bytes);
  TSecretStore Store;
  TSettingsBlock Block;
  ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  EXPECT_FALSE(StoreError.isEmpty());
  Block.Entry(4).Password = "typed";
  EXPECT_FALSE(SaveSettings(File(), Block, SettingsFileSize, Store).isEmpty());
  EXPECT_EQ(PasswordSlot(4), QByteArray(256, '\0'));
  EXPECT_EQ(Block.Entry(4).Password, "typed");
}

TEST_F(SecretStore, ALoadWithoutTheServiceThenASaveWithItKeepsTheStoredPasswords) {
  WriteFile(TImage().Bytes);
  TSecretStore Store;
  ASSERT_EQ(Session.StartBus(), QString());
  ASSERT_EQ(Session.StartKeyring(), QString());
  ASSERT_EQ(Store.Write(PasswordKey(3), "stored"), QString());
  Session.StopKeyring();

  // As at a login where the keyring is not up yet.
  TSettingsBlock Block;
  ASSERT_TRUE(LoadSettings(File(), Block, SettingsFileSize, Store, StoreError));
  ASSERT_FALSE(StoreError.isEmpty());

  ASSERT_EQ(Session.StartKeyring(), QString());
  ASSERT_EQ(SaveSettings(File(), Block, SettingsFileSize, Store), QString());
  // Asked through a client of its own, as the next start of the program would.
  QProcess Lookup;
  Lookup.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("HUZ"),
                QStringLiteral("user"), PasswordKey(3)});
  ASSERT_TRUE(Lookup.waitForFinished());
  EXPECT_EQ(QByteArray::fromBase64(Lookup.readAllStandardOutput()), "stored");
}

// A keyring that never answers, as one waiting for the user to unlock it: the call gives up at
// its deadline, with the event loop running meanwhile.
TEST_F(SecretStore, AStoreThatNeverAnswersIsGivenUpAtTheDeadline) {
  ASSERT_EQ(Session.StartBus(), QString());
  ASSERT_EQ(Session.StartKeyring(), QString());
  TSecretStore Store(1000);
  ASSERT_EQ(Store.Write(PasswordKey(1), "stored"), QString());
  Session.PauseKeyring(true);
  int Ticks = 0;
  QTimer Witness;
  QObject::connect(&Witness, &QTimer::timeout, [&] { ++Ticks; });
  Witness.start(5);
  const TCredentialStore::TReadResult Read = Store.Read(PasswordKey(1));
  const QString Written = Store.Write(PasswordKey(2), "new");
  Session.PauseKeyring(false);
  EXPECT_FALSE(Read.Found);
  EXPECT_EQ(Read.Error, "the password store did not answer within 1 s");
  EXPECT_EQ(Written, "the password store did not answer within 1 s");
  EXPECT_GT(Ticks, 10);
}

// The Secret Service goes away while the program runs, killed or ended: a save afterwards keeps
// no password in the file (neither one the store gave nor one typed since) and says so once, in
// one line; the passwords stay in memory for the connections.
class SecretServiceGone : public SecretStore, public testing::WithParamInterface<bool> {};

TEST_P(SecretServiceGone, ASaveKeepsNoPasswordInTheFileAndSaysSoOnce) {
  ASSERT_EQ(Session.StartBus(), QString());
  ASSERT_EQ(Session.StartKeyring(), QString());
  const QByteArray Unique = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
  const QByteArray Kept = "kept-" + Unique, Typed = "typed-" + Unique;
  TSecretStore Store;
  ASSERT_EQ(Store.Write(PasswordKey(1), Kept), QString());
  TSettingsFile Settings;
  TFakeStore Unused;
  TRecordingView View;
  TRecordingDrive Drive;
  TCountingSound Sound;
  TMain Main(View, Store, Drive, Sound, Settings.Write(Unused), std::make_unique<TPing>(nullptr));
  Main.FormCreate();
  // The passwords come at the first turn of the event loop.
  ASSERT_TRUE(WaitFor([&] { return Main.PasswordsRead(); }, 10000));
  ASSERT_EQ(View.Failures, std::vector<QByteArray>());
  ASSERT_EQ(Main.Config().Entry(1).Password, Kept);

  Session.StopKeyring(GetParam());
  // What the entry dialog stores, and OK/Save.
  TEntryEdit Edit = Unedited(Main, 2);
  Edit.Password = Typed;
  Edit.PasswordTyped = true;
  Main.ApplyEntry(2, Edit);
  Edit = Unedited(Main, 3);
  Edit.Name = "renamed";
  Main.ApplyEntry(3, Edit);
  Main.EntryDialogDone(true);
  ASSERT_EQ(View.Failures.size(), 1u);
  const QByteArray& Failure = View.Failures[0];
  EXPECT_TRUE(Failure.startsWith("Cannot keep the passwords in the password store: "))
      << Failure.constData();
  EXPECT_EQ(Failure.count("Cannot keep the passwords"), 1) << Failure.constData();
  EXPECT_FALSE(Failure.contains('\n'));
  EXPECT_EQ(View.Errors, std::vector<QByteArray>());

  QFile File(QFile::decodeName(Main.SettingsFileName()));
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const QByteArray Image = File.readAll();
  EXPECT_FALSE(Image.contains(Unique));
  TSettingsBlock Saved;
  DecodeSettings(Image, SettingsFileSize, Saved);
  EXPECT_EQ(Saved.Entry(3).Name, "renamed");
  EXPECT_EQ(Main.Config().Entry(1).Password, Kept);
  EXPECT_EQ(Main.Config().Entry(2).Password, Typed);
}

// The keyring ends and starts again while the program runs (a restarted or re-logged desktop):
// the store serves the new keyring from the next call on, with no restart of the program.
TEST_P(SecretServiceGone, AKeyringStartedAgainServesTheNextCalls) {
  ASSERT_EQ(Session.StartBus(), QString());
  ASSERT_EQ(Session.StartKeyring(), QString());
  TSecretStore Store;
  ASSERT_EQ(Store.Write(PasswordKey(1), "before"), QString());
  Session.StopKeyring(GetParam());
  ASSERT_EQ(Session.StartKeyring(), QString());

  EXPECT_EQ(Store.Write(PasswordKey(2), kBinary), QString());
  const TCredentialStore::TReadResult Read = Store.Read(PasswordKey(2));
  EXPECT_EQ(Read.Error, QString());
  EXPECT_EQ(Read.Password, kBinary);
  EXPECT_EQ(Store.Remove(PasswordKey(2)), QString());
  EXPECT_FALSE(Store.Read(PasswordKey(2)).Found);
}

INSTANTIATE_TEST_SUITE_P(Ways, SecretServiceGone, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Killed" : "Ended";
                         });

}  // namespace
