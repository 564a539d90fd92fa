#pragma once

#include <QByteArray>
#include <QString>

// The user's credential store, which keeps the entries' passwords under a key per entry.
// Every call blocks until the store has answered; a failure comes back as a non-empty text.
class TCredentialStore {
 public:
  struct TReadResult {
    bool Found = false;  // the store holds a password under the key
    QByteArray Password;
    QString Error;  // non-empty when the store could not be asked
  };

  virtual ~TCredentialStore() = default;
  virtual TReadResult Read(const QString& Key) = 0;
  // Stores Password under Key, replacing what was there.
  virtual QString Write(const QString& Key, const QByteArray& Password) = 0;
  // Removing a key the store does not hold is not a failure.
  virtual QString Remove(const QString& Key) = 0;
};
