#include "platform/ProgramPart.h"

#include "platform/LocalFile.h"

#include <dlfcn.h>

void* LoadProgramPart(const char* FileName, const char* Symbol, QByteArray& Error) {
  const QByteArray Path = ExecutableDirectory() + '/' + FileName;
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
