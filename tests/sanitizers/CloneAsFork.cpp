// Linked into the test programs of a ThreadSanitizer build only. QProcess starts its child with
// clone(CLONE_VM | CLONE_VFORK): until its exec the child runs in the parent's memory, and the
// calls it makes there update the checker's record of the parent's thread, which then no longer
// holds true; races are reported where there are none. ThreadSanitizer makes vfork a fork for the
// same reason; this does so for such a clone. The child runs the same function, and a pidfd asked
// for comes from pidfd_open.
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

extern "C" int clone(int (*Function)(void*), void* Stack, int Flags, void* Argument, ...) {
  va_list More;
  va_start(More, Argument);
  pid_t* ParentTid = va_arg(More, pid_t*);
  void* Tls = va_arg(More, void*);
  pid_t* ChildTid = va_arg(More, pid_t*);
  va_end(More);
  if (!(Flags & CLONE_VM) || (Flags & CLONE_THREAD)) {
    static const auto Clone = reinterpret_cast<int (*)(int (*)(void*), void*, int, void*, ...)>(
        dlsym(RTLD_NEXT, "clone"));
    return Clone(Function, Stack, Flags, Argument, ParentTid, Tls, ChildTid);
  }
  const pid_t Child = fork();
  if (Child == 0) _exit(Function(Argument));
  if (Child > 0 && (Flags & CLONE_PIDFD))
    *reinterpret_cast<int*>(ParentTid) = int(syscall(SYS_pidfd_open, Child, 0));
  return Child;
}
