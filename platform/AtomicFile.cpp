#include "platform/AtomicFile.h"

#include "platform/LocalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString ErrorText(int Errno) {
  return QString::fromLocal8Bit(strerror(Errno));
}

}  // namespace

// Qt 6.4's QSaveFile is not used: with O_TMPFILE it ignores a failed write and renames the empty
// file over the old one.
QString WriteFileAtomically(const QByteArray& FileName, const QByteArray& Bytes) {
  // The rename would put a file where a device or FIFO was (root may do that to /dev/null).
  struct stat Old;
  const bool Exists = stat(FileName.constData(), &Old) == 0;
  if (!Exists && errno != ENOENT) return ErrorText(errno);
  if (Exists && !S_ISREG(Old.st_mode)) return QStringLiteral("not a regular file");

  const QByteArray Path = FinalName(FileName);
  QByteArray Temporary = Path + ".XXXXXX";
  const int Fd = mkostemp(Temporary.data(), O_CLOEXEC);
  if (Fd < 0) return ErrorText(errno);

  int Error = fchmod(Fd, Exists ? Old.st_mode & 07777 : 0644) == 0 ? 0 : errno;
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
    return ErrorText(Error);
  }
  return {};
}
