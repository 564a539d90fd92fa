#pragma once

#include <QByteArray>
#include <QString>

// The password store through QtKeychain, in a library of its own (huz-keychain.so) that
// TSecretStore loads only where it does not reach the Secret Service with libsecret itself: a
// KDE 4 or Plasma 5 session, whose passwords QtKeychain keeps in KWallet, or a machine without
// libsecret. Elsewhere neither QtKeychain nor Qt D-Bus is loaded.

enum TKeychainJob { kjRead, kjWrite, kjRemove };
enum TKeychainOutcome { koDone, koNotFound, koFailed };

// Runs one job of QtKeychain for the service and key to its end, in a local event loop on the
// calling thread, with QtKeychain's plain-file fallback off. Data is the password to write, or
// the one read; Text says why a job failed. Returns a TKeychainOutcome.
using TKeychainRun = int (*)(int Job, const QString& Service, const QString& Key, QByteArray& Data,
                             QString& Text);

inline constexpr char kKeychainPart[] = "huz-keychain.so";
inline constexpr char kKeychainRun[] = "HuzKeychainRun";
