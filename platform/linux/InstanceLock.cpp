#include "platform/InstanceLock.h"

#include "platform/LocalFile.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TInstanceLock::TInstanceLock(const QByteArray& SettingsFileName) {
  QByteArray Dir = qgetenv("XDG_RUNTIME_DIR");
  if (Dir.isEmpty()) Dir = "/tmp";
  QByteArrayList Keys{RealPath(FinalName(SettingsFileName))};
  struct stat Status = {};
  if (stat(SettingsFileName.constData(), &Status) == 0)
    Keys << "file " + QByteArray::number(quint64(Status.st_dev)) + ' ' +
                QByteArray::number(quint64(Status.st_ino));
  for (const QByteArray& Key : Keys) {
    const QByteArray Hash = QCryptographicHash::hash(Key, QCryptographicHash::Sha256);
    // The user's id in the name: in /tmp another user's lock must not stand in the way.
    const QByteArray Base =
        Dir + "/huz-" + QByteArray::number(geteuid()) + '-' + Hash.toHex().left(32);
    const QByteArray Name = Base + ".lock";
    // Never through a link: in /tmp anyone could have put one there.
    const int Fd = open(Name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Fd < 0) {
      FError = "cannot open the lock file \"" + Name + "\": " + strerror(errno);
    } else if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
      FHeldElsewhere = errno == EWOULDBLOCK;
      FError = FHeldElsewhere ? "another HUZ process runs on \"" + SettingsFileName + '"'
                              : "cannot lock \"" + Name + "\": " + strerror(errno);
      close(Fd);
    } else {
      Fds.push_back(Fd);
      FChannelNames << Base + ".sock";
      continue;
    }
    // Not held: none of them is.
    for (const int Held : Fds) close(Held);
    Fds.clear();
    FChannelNames.clear();
    if (FHeldElsewhere) FChannelNames << Base + ".sock";
    return;
  }
}

TInstanceLock::~TInstanceLock() {
  for (const int Fd : Fds) close(Fd);
}
