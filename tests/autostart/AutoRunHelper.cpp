// The program of the autostart launcher tests, copied to odd paths.
//   helper --enter-run | --enter-runonce [ARG...]
//                                          enters itself (AppSelf) as the user's value "HUZ",
//                                          to be started with the arguments ARG
//   helper [ARG...]                        writes its executable's path and its arguments,
//                                          each ended by a NUL byte, to $HUZ_AUTORUN_MARKER
#include "autostart/LW_AutoRun.h"
#include "platform/AtomicFile.h"
#include "platform/LocalFile.h"

#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 2 &&
      (std::strcmp(argv[1], "--enter-run") == 0 || std::strcmp(argv[1], "--enter-runonce") == 0)) {
    LWAutoRun AutoRun;
    QByteArrayList Arguments;
    for (int i = 2; i < argc; ++i) Arguments << argv[i];
    AutoRun.SetArguments(Arguments);
    AutoRun.SetRegistryLocation(rlCurrentUser);
    AutoRun.SetRun(std::strcmp(argv[1], "--enter-run") == 0 ? ruRun : ruRunOnce);
    AutoRun.SetKeyValue("HUZ");
    AutoRun.SetAction(acAdd);
    AutoRun.SetActive(true);
    return 0;
  }
  QByteArray Record = ExecutablePath() + '\0';
  for (int i = 1; i < argc; ++i) Record += QByteArray(argv[i]) + '\0';
  return WriteFileAtomically(qgetenv("HUZ_AUTORUN_MARKER"), Record).isEmpty() ? 0 : 1;
}
