#pragma once

#include "platform/CredentialStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace QKeychain {
class Job;
}

// The desktop's Secret Service (gnome-keyring, KWallet) through QtKeychain, service "HUZ", with
// QtKeychain's plain-file fallback off. QtKeychain's jobs are asynchronous and its job queue
// belongs to the first thread that ran one, so every job runs on one worker thread that lives as
// long as this object, and a process holds one TSecretStore for its whole life. The calling
// thread waits for each result with its event loop running (see TLocalWait), for DeadlineMs at
// most (the store may be waiting for the user to unlock it); then the store counts as
// unreachable. Jobs go to the worker under a mutex, with an eventfd to wake it: hand-offs that
// thread checkers see, which a call queued through Qt's event loop is not. A Secret Service that
// has been restarted since the last job is met afresh, with no restart of the program.
class TSecretStore : public TCredentialStore {
 public:
  explicit TSecretStore(int DeadlineMs = 60000);
  ~TSecretStore() override;

  TReadResult Read(const QString& Key) override;
  QString Write(const QString& Key, const QByteArray& Password) override;
  QString Remove(const QString& Key) override;

 private:
  struct TJobResult {
    int Error = 0;  // QKeychain::Error
    QString Text;
    QByteArray Data;
  };
  struct TJobOutcome {
    TJobResult Job;
    QString Unanswered;  // why there is no result: the deadline passed or the program ends
  };
  struct TShared;

  // Runs Job to its end in a local event loop on the worker thread.
  static TJobResult RunJob(QKeychain::Job* Job);
  // Runs the job that MakeJob creates on the worker thread and waits for its result.
  TJobOutcome Run(const std::function<QKeychain::Job*()>& MakeJob);

  const int DeadlineMs;
  const std::unique_ptr<TShared> Shared;  // what the caller and the worker share
  std::thread Worker;
};
