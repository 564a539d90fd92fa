#include "platform/ProgramPart.h"

#include "platform/LocalFile.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// Whether RealName (no links in it) and every directory above it belong to root or to Owner and
// no one else may change them; a directory that others may write is fine with the sticky bit,
// which keeps them off what is not theirs. Otherwise a library that another user put there (a
// lib/huz/ in /tmp above a copy of the program in /tmp/x/, say) would run as whoever runs huz.
bool OnlyOwnerMayChange(QByteArray RealName, uid_t Owner) {
  for (;;) {
    struct stat Info;
    if (lstat(RealName.constData(), &Info) != 0) return false;
    if (Info.st_uid != 0 && Info.st_uid != Owner) return false;
    const bool Sticky = S_ISDIR(Info.st_mode) && (Info.st_mode & S_ISVTX);
    if ((Info.st_mode & S_IWOTH) && !Sticky) return false;
    if (RealName == "/") return true;
    const qsizetype Slash = RealName.lastIndexOf('/');
    RealName = Slash > 0 ? RealName.left(Slash) : QByteArray("/");
  }
}

}  // namespace

void* LoadProgramPart(const char* FileName, const char* Symbol, QByteArray& Error) {
  const QByteArray Dir = ExecutableDirectory();
  // HUZ_INSTALLED_PARTS: where an installation puts the libraries, relative to the program's
  // directory.
  const QByteArray InstalledDir = Dir + "/" HUZ_INSTALLED_PARTS;
  const QByteArray Beside = Dir + '/' + FileName;
  const QByteArray Path = RealPath(FileExists(Beside) ? Beside : InstalledDir + '/' + FileName);
  if (!FileExists(Path)) {
    Error = "no " + QByteArray(FileName) + " in " + Dir + " or " + InstalledDir;
    return nullptr;
  }
  struct stat Program;
  if (stat("/proc/self/exe", &Program) != 0 || !OnlyOwnerMayChange(Path, Program.st_uid)) {
    Error = Path +
            " or a folder above it may be changed by another user than root or the "
            "program's owner: not loaded";
    return nullptr;
  }
  // Its own copies of the parts it shares with the program stay its own (RTLD_LOCAL).
  void* Library = dlopen(Path.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!Library) {
    Error = dlerror();
    return nullptr;
  }
  void* Function = dlsym(Library, Symbol);
  if (!Function) Error = "no " + QByteArray(Symbol) + " in " + Path;
  return Function;
}
