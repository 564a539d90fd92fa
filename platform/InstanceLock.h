#pragma once

#include <QByteArray>

// One HUZ process per settings file: two would take turns over the same links and mounts. The
// lock is an flock on "huz-<uid>-<hash>.lock" in $XDG_RUNTIME_DIR (/tmp when unset), the hash
// taken over the settings file's real path, so that every name of the file (a link, a relative
// name, a file not written yet) finds the same lock. It is held while this object lives; the
// system drops it when the process ends, however it ends.
class TInstanceLock {
 public:
  explicit TInstanceLock(const QByteArray& SettingsFileName);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // Empty when this process holds the lock; otherwise one line saying why not.
  const QByteArray& Error() const { return FError; }

 private:
  int Fd = -1;
  QByteArray FError;
};
