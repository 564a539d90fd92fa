// The password store over the Credential Manager's own calls, run under Wine.
#include "platform/windows/CredentialManager.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wincred.h>

#include <cstdlib>
#include <string>

namespace {

const QString Key = QStringLiteral("entry 7");

// Bytes that are not text, a NUL and a Windows-1252 letter among them, and a long one.
const QByteArray Passwords[] = {QByteArray("s3cret"), QByteArray("\xe9t\xe9\0\xff\x81", 6),
                                QByteArray(1000, 'p')};

TEST(WinCredentialManager, RoundTripReplaceRemove) {
  TCredentialManager Store;
  for (const QByteArray& Password : Passwords) {
    ASSERT_EQ(Store.Write(Key, Password), QString());
    const auto Read = Store.Read(Key);
    EXPECT_TRUE(Read.Found);
    EXPECT_EQ(Read.Error, QString());
    EXPECT_EQ(Read.Password, Password);
  }
  EXPECT_EQ(Store.Remove(Key), QString());
  const auto Gone = Store.Read(Key);
  EXPECT_FALSE(Gone.Found);
  EXPECT_EQ(Gone.Error, QString()) << "a missing key is no failure";
  EXPECT_EQ(Store.Remove(Key), QString()) << "nor is removing it again";
}

// What other programs see: a generic credential "HUZ/entry N", one per entry.
TEST(WinCredentialManager, OneGenericCredentialPerEntry) {
  TCredentialManager Store;
  ASSERT_EQ(Store.Write(QStringLiteral("entry 1"), "one"), QString());
  ASSERT_EQ(Store.Write(QStringLiteral("entry 2"), "two"), QString());
  PCREDENTIALW Credential = nullptr;
  ASSERT_TRUE(CredReadW(L"HUZ/entry 2", CRED_TYPE_GENERIC, 0, &Credential));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Credential->CredentialBlob),
                       int(Credential->CredentialBlobSize)),
            "two");
  CredFree(Credential);
  EXPECT_EQ(Store.Read(QStringLiteral("entry 1")).Password, "one");
  EXPECT_EQ(Store.Remove(QStringLiteral("entry 1")), QString());
  EXPECT_EQ(Store.Read(QStringLiteral("entry 2")).Password, "two");
  EXPECT_EQ(Store.Remove(QStringLiteral("entry 2")), QString());
}

// Written in one Wine session, read in the next: tests/windows/run stops the wineserver between
// the two (HUZ_WINE_PHASE).
TEST(WinCredentialManager, KeptAcrossSessions) {
  const char* Phase = std::getenv("HUZ_WINE_PHASE");
  if (!Phase) GTEST_SKIP() << "run by tests/windows/run";
  TCredentialManager Store;
  const QByteArray Password("\xe9t\xe9 \xff", 5);
  if (std::string(Phase) == "write") {
    EXPECT_EQ(Store.Write(QStringLiteral("entry 9"), Password), QString());
  } else {
    const auto Read = Store.Read(QStringLiteral("entry 9"));
    EXPECT_TRUE(Read.Found);
    EXPECT_EQ(Read.Password, Password);
    EXPECT_EQ(Store.Remove(QStringLiteral("entry 9")), QString());
  }
}

}  // namespace
