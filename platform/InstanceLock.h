#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <vector>

// One HUZ process per settings file: two would take turns over the same links and mounts. The
// lock is an flock on "huz-<uid>-<hash>.lock" in $XDG_RUNTIME_DIR (/tmp when unset), the hash
// taken over the settings file's real path, so that every name of the file (a link, a relative
// name, a file not written yet) finds the same lock; and, for a file that exists, a second one
// whose hash is taken over its device and inode, so that a hard link or a bind mount of it finds
// it too. They are held while this object lives; the system drops them when the process ends,
// however it ends.
class TInstanceLock {
 public:
  explicit TInstanceLock(const QByteArray& SettingsFileName);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // Empty when this process holds the lock; otherwise one line saying why not.
  const QByteArray& Error() const { return FError; }
  // Whether another process holds the lock (Error says so then).
  bool HeldElsewhere() const { return FHeldElsewhere; }
  // The names of the sockets beside the locks, "huz-<uid>-<hash>.sock": while this process holds
  // the lock, one for each of its locks; while another does, that of the lock it was found to
  // hold.
  const QByteArrayList& ChannelNames() const { return FChannelNames; }

 private:
  std::vector<int> Fds;
  QByteArray FError;
  bool FHeldElsewhere = false;
  QByteArrayList FChannelNames;
};
