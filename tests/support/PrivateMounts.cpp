/*
 * Gives a test mounts that the rest of the system does not see, either in a forked child or in the
 * calling thread. Both ways enter the namespace through PrivateMountsForThisThread, which has to
 * succeed before the mount helpers are used. Errors travel as text, empty for success, and the
 * child's text comes back through a pipe.
 */
#include "tests/support/PrivateMounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString Errno(const char* What) {
  return QStringLiteral("%1: %2").arg(QString::fromUtf8(What), QString::fromUtf8(strerror(errno)));
}

}  // namespace

QString PrivateMountsForThisThread() {
  // A new mount namespace takes the thread's file system context with it, unshared from the
  // other threads.
  if (unshare(CLONE_NEWNS) != 0) return Errno("unshare");
  // The new namespace inherits shared propagation; without this, later mounts could spread back to
  // the original one.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Errno("make / private");
  return {};
}

// Body works on the child's copy of memory: only its returned text reaches the caller.
QString InPrivateMounts(const std::function<QString()>& Body) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return Errno("pipe");
  const pid_t Child = fork();
  if (Child < 0) return Errno("fork");
  if (Child == 0) {
    close(Pipe[0]);
    QString Result = PrivateMountsForThisThread();
    if (Result.isEmpty()) Result = Body();
    const QByteArray Text = Result.toUtf8();
    (void)!write(Pipe[1], Text.constData(), Text.size());
    // Skips the exit handlers and stdio buffers copied from the parent.
    _exit(0);
  }
  // While the parent held this end, read would never see the end of the data.
  close(Pipe[1]);
  QByteArray Text;
  char Buffer[4096];
  for (ssize_t n; (n = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Text.append(Buffer, n);
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  // Otherwise a killed child's empty text would pass for success.
  if (!WIFEXITED(Status)) return QStringLiteral("the child process died");
  return QString::fromUtf8(Text);
}

QString BindReadOnly(const QString& Dir) {
  const QByteArray Path = Dir.toLocal8Bit();
  if (mount(Path.constData(), Path.constData(), nullptr, MS_BIND, nullptr) != 0)
    return Errno("bind");
  // A plain bind ignores MS_RDONLY, so a remount must set it.
  if (mount(nullptr, Path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return Errno("remount read-only");
  return {};
}

QString MountTmpfs(const QString& Dir, const QString& Size, const QString& More) {
  const QByteArray Options =
      ("size=" + Size + (More.isEmpty() ? QString() : ',' + More)).toLatin1();
  if (mount("tmpfs", Dir.toLocal8Bit().constData(), "tmpfs", 0, Options.constData()) != 0)
    return Errno("mount tmpfs");
  return {};
}

QString Unmount(const QString& Dir) {
  if (umount(Dir.toLocal8Bit().constData()) != 0) return Errno("umount");
  return {};
}
