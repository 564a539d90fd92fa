#pragma once

#include "platform/CredentialStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

// The desktop's Secret Service (gnome-keyring, KWallet), service "HUZ", in the items QtKeychain
// writes: the schema org.qt.keychain with the attributes user (the key), server ("HUZ") and type
// ("base64", the password base64-encoded). The store asks libsecret itself; only in a KDE 4 or
// Plasma 5 session, where QtKeychain keeps the passwords in KWallet, or where libsecret is
// missing, does it load QtKeychain (KeychainPart.h) and leave the choice to it, so that every
// desktop finds the passwords where earlier versions of the program put them.
// Every job runs on one worker thread that lives as long as this object (QtKeychain's job queue
// belongs to the first thread that ran one), and a process holds one TSecretStore for its whole
// life. The calling thread waits for each result with its event loop running (see TLocalWait),
// for DeadlineMs at most (the store may be waiting for the user to unlock it); then the store
// counts as unreachable. Jobs go to the worker under a mutex, with an eventfd to wake it:
// hand-offs that thread checkers see, which a call queued through Qt's event loop is not. A
// Secret Service that has been restarted since the last job is met afresh, with no restart of
// the program.
class TSecretStore : public TCredentialStore {
 public:
  explicit TSecretStore(int DeadlineMs = 60000);
  ~TSecretStore() override;

  TReadResult Read(const QString& Key) override;
  QString Write(const QString& Key, const QByteArray& Password) override;
  QString Remove(const QString& Key) override;

 private:
  struct TJobResult {
    int Outcome = 0;  // TKeychainOutcome
    QString Text;
    QByteArray Data;
  };
  struct TJobOutcome {
    TJobResult Job;
    QString Unanswered;  // why there is no result: the deadline passed or the program ends
  };
  struct TShared;

  // Runs the job (a TKeychainJob) on the worker thread and waits for its result.
  TJobOutcome Run(int Job, const QString& Key, const QByteArray& Data = {});

  const int DeadlineMs;
  const std::unique_ptr<TShared> Shared;  // what the caller and the worker share
  std::thread Worker;
};
