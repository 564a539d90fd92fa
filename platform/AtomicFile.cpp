#include "platform/AtomicFile.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Qt 6.4's QSaveFile is not used: with O_TMPFILE it ignores a failed write and renames the empty
// file over the old one.
QString WriteFileAtomically(const QString& FileName, const QByteArray& Bytes) {
  const QFileInfo Info(FileName);
  const QString Target = Info.isSymLink() ? Info.symLinkTarget() : FileName;
  const QByteArray Path = Target.toLocal8Bit();
  QByteArray Temporary = Path + ".XXXXXX";

  const int Fd = mkstemp(Temporary.data());
  if (Fd < 0) return QString::fromLocal8Bit(strerror(errno));

  struct stat Old;
  const mode_t Mode = stat(Path.constData(), &Old) == 0 ? Old.st_mode & 07777 : 0644;
  int Error = fchmod(Fd, Mode) == 0 ? 0 : errno;
  for (qsizetype Done = 0; !Error && Done < Bytes.size();) {
    const ssize_t n = write(Fd, Bytes.constData() + Done, Bytes.size() - Done);
    if (n < 0 && errno != EINTR) Error = errno;
    if (n > 0) Done += n;
  }
  if (!Error && fsync(Fd) != 0) Error = errno;
  if (close(Fd) != 0 && !Error) Error = errno;
  if (!Error && rename(Temporary.constData(), Path.constData()) != 0) Error = errno;
  if (Error) {
    unlink(Temporary.constData());
    return QString::fromLocal8Bit(strerror(Error));
  }
  return {};
}
