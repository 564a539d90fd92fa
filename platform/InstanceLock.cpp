#include "platform/InstanceLock.h"

#include "platform/LocalFile.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TInstanceLock::TInstanceLock(const QByteArray& SettingsFileName) {
  QByteArray Dir = qgetenv("XDG_RUNTIME_DIR");
  if (Dir.isEmpty()) Dir = "/tmp";
  const QByteArray Hash =
      QCryptographicHash::hash(RealPath(FinalName(SettingsFileName)), QCryptographicHash::Sha256);
  // The user's id in the name: in /tmp another user's lock must not stand in the way.
  const QByteArray Name =
      Dir + "/huz-" + QByteArray::number(geteuid()) + '-' + Hash.toHex().left(32) + ".lock";
  // Never through a link: in /tmp anyone could have put one there.
  Fd = open(Name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (Fd < 0) {
    FError = "cannot open the lock file \"" + Name + "\": " + strerror(errno);
    return;
  }
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    FError = errno == EWOULDBLOCK ? "another HUZ process runs on \"" + SettingsFileName + '"'
                                  : "cannot lock \"" + Name + "\": " + strerror(errno);
    close(Fd);
    Fd = -1;
  }
}

TInstanceLock::~TInstanceLock() {
  if (Fd >= 0) close(Fd);
}
