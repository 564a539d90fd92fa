#pragma once
// What a benchmark against the Samba test host starts from (bench/run starts it inside
// with-session.sh and with-samba.sh): the host, and the session's keyring holding the host's
// password for entries 1 to Entries, as SaveSettings stores it.

#include "engine/Settings.h"
#include "platform/linux/SecretStore.h"
#include "tests/support/SambaHost.h"

#include <cstdio>
#include <optional>

struct TSambaBench {
  explicit TSambaBench(int Entries) {
    const std::optional<TSambaHost> Found = TSambaHost::ForBenchmark();
    if (!Found) return;
    Host = *Found;
    for (int N = 1; N <= Entries; ++N)
      if (const QString Error = Keyring.Write(PasswordKey(N), Host.Password); !Error.isEmpty()) {
        std::fprintf(stderr, "no keyring: %s\n", qPrintable(Error));
        return;
      }
    Ready = true;
  }

  TSambaHost Host;
  TSecretStore Keyring;
  bool Ready = false;  // the host found and the passwords stored
};
