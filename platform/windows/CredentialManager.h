#pragma once

#include "platform/CredentialStore.h"

// The user's Credential Manager: each key is the generic credential "HUZ/<key>" ("HUZ/entry 3"),
// kept for this user on this machine. Its calls answer at once; a failure's text is Windows' own.
class TCredentialManager : public TCredentialStore {
 public:
  TReadResult Read(const QString& Key) override;
  QString Write(const QString& Key, const QByteArray& Password) override;
  QString Remove(const QString& Key) override;

  // The credential's target name for Key.
  static QString TargetName(const QString& Key);
};
