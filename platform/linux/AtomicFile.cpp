#include "platform/AtomicFile.h"

#include "platform/LocalFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QByteArray kTemporaryMark = ".huz-tmp-";
const int kRandomLength = 6;  // mkostemp's XXXXXX

QString ErrorText(int Errno) {
  return QString::fromLocal8Bit(strerror(Errno));
}

// The process id in Name when Name is "<Base>.huz-tmp-<pid>-XXXXXX", else 0.
pid_t TemporaryOwner(const QByteArray& Name, const QByteArray& Base) {
  const QByteArray Prefix = Base + kTemporaryMark;
  if (!Name.startsWith(Prefix) || Name.size() < Prefix.size() + 2 + kRandomLength) return 0;
  const qsizetype Dash = Name.size() - kRandomLength - 1;
  if (Name.at(Dash) != '-') return 0;
  for (const char c : Name.mid(Dash + 1))
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return 0;
  const QByteArray Digits = Name.mid(Prefix.size(), Dash - Prefix.size());
  if (Digits.startsWith('0')) return 0;
  for (const char c : Digits)
    if (c < '0' || c > '9') return 0;
  bool Ok = false;
  const int Pid = Digits.toInt(&Ok);
  return Ok ? pid_t(Pid) : 0;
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
  RemoveLeftTemporaries(Path);
  QByteArray Temporary = Path + kTemporaryMark + QByteArray::number(getpid()) + "-XXXXXX";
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

void RemoveLeftTemporaries(const QByteArray& FileName) {
  const QByteArray Path = FinalName(FileName);
  const qsizetype Slash = Path.lastIndexOf('/');
  const QByteArray DirName = Slash < 0 ? QByteArray(".") : Slash == 0 ? "/" : Path.left(Slash);
  const QByteArray Base = Path.mid(Slash + 1);
  DIR* Dir = opendir(DirName.constData());
  if (!Dir) return;
  const int DirFd = dirfd(Dir);
  while (const dirent* Entry = readdir(Dir)) {
    const QByteArray Name(Entry->d_name);
    const pid_t Owner = TemporaryOwner(Name, Base);
    // A process that still runs (EPERM: another user's) may be writing it.
    if (Owner <= 0 || kill(Owner, 0) == 0 || errno != ESRCH) continue;
    struct stat Info;
    if (fstatat(DirFd, Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(Info.st_mode) || Info.st_uid != geteuid())
      continue;
    unlinkat(DirFd, Name.constData(), 0);
  }
  closedir(Dir);
}
