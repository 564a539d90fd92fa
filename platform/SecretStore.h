#pragma once

#include "platform/CredentialStore.h"

#include <QThread>

// The desktop's Secret Service (gnome-keyring, KWallet) through QtKeychain, service "HUZ", with
// QtKeychain's plain-file fallback off. QtKeychain's jobs are asynchronous and its job queue
// belongs to the first thread that ran one, so every job runs on one worker thread that lives as
// long as this object, and a process holds one TSecretStore for its whole life. The calling
// thread waits for each result: no tick or lookup completion runs in the middle of a load or save.
class TSecretStore : public TCredentialStore {
 public:
  TSecretStore();
  ~TSecretStore() override;

  TReadResult Read(const QString& Key) override;
  QString Write(const QString& Key, const QByteArray& Password) override;
  QString Remove(const QString& Key) override;

 private:
  QThread Worker;
  QObject* Context;  // lives on Worker; jobs are started through it
};
