#pragma once

#include "platform/CredentialStore.h"

#include <QThread>

// The desktop's Secret Service (gnome-keyring, KWallet) through QtKeychain, service "HUZ", with
// QtKeychain's plain-file fallback off. QtKeychain's jobs are asynchronous and stay bound to the
// thread that ran the first one, so every job runs on one worker thread that lives as long as
// this object, and the calling thread waits for its result: no tick or lookup completion can run
// in the middle of a load or save.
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
