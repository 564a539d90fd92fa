/*
 * Wraps the Linux file calls the program needs: reading a file, resolving names, making
 * directories, and finding the executable and the configuration directories. Functions that can
 * fail with a reason hand back the system's error text as bytes, where empty means success. The
 * path functions work on names whose last parts need not exist yet. No state is kept between
 * calls.
 */
#include "platform/LocalFile.h"

#include <QByteArrayList>

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Collects short reads until MaxBytes or the end of the file. On a read error the bytes read so
// far are still returned, with Error set; a negative MaxBytes reads nothing.
QByteArray ReadUpTo(int Fd, qint64 MaxBytes, QByteArray& Error) {
  QByteArray Bytes(qMax<qint64>(0, MaxBytes), Qt::Uninitialized);
  qsizetype Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t n = read(Fd, Bytes.data() + Done, size_t(Bytes.size() - Done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Error = strerror(errno);
    if (n <= 0) break;
    Done += n;
  }
  Bytes.resize(Done);
  return Bytes;
}

}  // namespace

TFileRead ReadRegularFile(const QByteArray& FileName, qint64 MaxBytes) {
  TFileRead Result;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is checked
  // afterwards on the open descriptor, so the file checked is the file read.
  const int Fd = open(FileName.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) {
    Result.Missing = errno == ENOENT;
    Result.Error = strerror(errno);
    return Result;
  }
  struct stat Info;
  if (fstat(Fd, &Info) != 0)
    Result.Error = strerror(errno);
  else if (!S_ISREG(Info.st_mode))
    Result.Error = "not a regular file";
  else
    Result.Bytes = ReadUpTo(Fd, MaxBytes, Result.Error);
  close(Fd);
  return Result;
}

// Follows links in the last component only, and the final target may be missing. If /a/cur points
// to v2/x, the name becomes /a/v2/x, and that is looked at next.
QByteArray FinalName(const QByteArray& FileName) {
  QByteArray Name = FileName;
  // As many links as the kernel follows before it gives up with ELOOP.
  for (int Hop = 0; Hop < 40; ++Hop) {
    char Target[PATH_MAX];
    const ssize_t Length = readlink(Name.constData(), Target, sizeof Target);
    // Failure is the normal way out: the name is no link or does not exist. A result that fills
    // the buffer may have been cut off, so it is not used.
    if (Length < 0 || Length == sizeof Target) break;
    const QByteArray Link(Target, Length);
    const qsizetype Slash = Name.lastIndexOf('/');
    // A relative target is relative to the link's directory.
    Name = Link.startsWith('/') || Slash < 0 ? Link : Name.left(Slash + 1) + Link;
  }
  return Name;
}

// Resolves the longest part that exists and appends the rest unchanged. With only /etc present,
// /etc/new/x fails twice, /etc resolves, and the returns add /new and then /x.
QByteArray RealPath(const QByteArray& FileName) {
  if (char* Real = realpath(FileName.constData(), nullptr)) {
    const QByteArray Path(Real);
    free(Real);
    return Path;
  }
  const qsizetype Slash = FileName.lastIndexOf('/');
  const QByteArray Dir = Slash < 0    ? QByteArray(".")
                         : Slash == 0 ? QByteArray("/")
                                      : FileName.left(Slash);
  if (Dir == FileName) return FileName;  // "." or "/" that cannot be resolved
  const QByteArray Parent = RealPath(Dir);
  return (Parent.endsWith('/') ? Parent : Parent + '/') + FileName.mid(Slash + 1);
}

QByteArray MakeDirectories(const QByteArray& Dir) {
  // Tries each prefix that ends before a slash or at the end: for /a/b these are /a (End 2) and
  // /a/b (End 4). Starting at 1 skips the empty prefix before a leading slash.
  for (qsizetype End = 1; End <= Dir.size(); ++End) {
    if (End < Dir.size() && Dir[End] != '/') continue;
    if (mkdir(Dir.left(End).constData(), 0777) != 0 && errno != EEXIST) return strerror(errno);
  }
  return {};
}

QByteArray ExecutablePath() {
  char Path[PATH_MAX];
  const ssize_t Length = readlink("/proc/self/exe", Path, sizeof Path);
  if (Length <= 0 || Length == sizeof Path) return {};
  QByteArray Executable(Path, Length);
  // The kernel marks a file that is gone from its directory; the name itself may hold a new
  // file by now (a package upgrade renames one over it).
  static const QByteArray Deleted = " (deleted)";
  // A file whose real name ends in the marker still exists under that full name, so its name is
  // left whole.
  if (Executable.endsWith(Deleted) && !FileExists(Executable)) Executable.chop(Deleted.size());
  return Executable;
}

QByteArray ExecutableDirectory() {
  const QByteArray Executable = ExecutablePath();
  if (Executable.isEmpty()) return {};
  const qsizetype Slash = Executable.lastIndexOf('/');
  return Slash > 0 ? Executable.left(Slash) : QByteArray("/");
}

namespace {

// HOME wins over the password database; the result is empty when neither gives a directory.
QByteArray HomeDirectory() {
  const QByteArray Home = qgetenv("HOME");
  if (!Home.isEmpty()) return Home;
  passwd Entry;
  passwd* Found = nullptr;
  std::vector<char> Buffer(16384);
  if (getpwuid_r(getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found &&
      Found->pw_dir)
    return Found->pw_dir;
  return {};
}

}  // namespace

QByteArray ConfigHome() {
  const QByteArray Config = qgetenv("XDG_CONFIG_HOME");
  // A relative value is ignored, just like an unset one.
  return Config.startsWith('/') ? Config : HomeDirectory() + "/.config";
}

QByteArray FirstConfigDir() {
  // An unset variable splits into one empty entry, which fails the test and leads to the default.
  for (const QByteArray& Dir : qgetenv("XDG_CONFIG_DIRS").split(':'))
    if (Dir.startsWith('/')) return Dir;
  return "/etc/xdg";
}

bool FileExists(const QByteArray& FileName) {
  struct stat Info;
  // stat follows links, so a link whose target is gone counts as not existing, while a directory
  // counts as existing.
  return stat(FileName.constData(), &Info) == 0;
}

QByteArray RemoveFile(const QByteArray& FileName) {
  return unlink(FileName.constData()) == 0 ? QByteArray() : QByteArray(strerror(errno));
}

bool IsWritableDirectory(const QByteArray& Dir) {
  return access(Dir.constData(), W_OK) == 0;
}
