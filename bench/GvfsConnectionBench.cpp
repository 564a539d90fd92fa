// AddConnection and CancelConnection on a share of a Samba test host (run by bench/run through the
// wrapper beside it) against the GIO calls `gio mount` and `gio mount -u` make, in process too,
// and how long the event loop stands still meanwhile. Prints figures (bench/Figures.h).
#include <gio/gio.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <vector>

#include "bench/Figures.h"
#include "bench/Stall.h"
#include "platform/linux/GvfsConnection.h"
#include "tests/support/SambaHost.h"
#include "tests/support/WaitFor.h"

namespace {

constexpr int kRounds = 15;

double Milliseconds(const std::function<void()>& Work) {
  QElapsedTimer Timer;
  Timer.start();
  Work();
  return Timer.nsecsElapsed() / 1e6;
}

// The GIO mount and unmount of the share as gio mount does them, each waited for by running the
// event loop, which iterates GLib's default context. A call that outlives its wait ends the
// benchmark, so its callback never comes after the wait has returned.
class TGioShare {
 public:
  explicit TGioShare(const TSambaHost& Host)
      : Host(Host),
        File(g_file_new_for_uri(("smb://" + Host.Address + '/' + Host.Share).constData())) {}
  ~TGioShare() { g_object_unref(File); }

  bool Mount() {
    GMountOperation* Operation = g_mount_operation_new();
    g_signal_connect(Operation, "ask-password", G_CALLBACK(AskPassword), this);
    TCall Call;
    g_file_mount_enclosing_volume(
        File, G_MOUNT_MOUNT_NONE, Operation, nullptr,
        [](GObject* Source, GAsyncResult* Result, gpointer Data) {
          auto* Call = static_cast<TCall*>(Data);
          Call->Succeeded = g_file_mount_enclosing_volume_finish(G_FILE(Source), Result, nullptr);
          Call->Done = true;
        },
        &Call);
    const bool Ended = WaitFor([&] { return Call.Done; }, 30000);
    g_object_unref(Operation);
    return Ended && Call.Succeeded;
  }

  bool Unmount() {
    GMount* Mount = g_file_find_enclosing_mount(File, nullptr, nullptr);
    if (!Mount) return false;
    TCall Call;
    g_mount_unmount_with_operation(
        Mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
        [](GObject* Source, GAsyncResult* Result, gpointer Data) {
          auto* Call = static_cast<TCall*>(Data);
          Call->Succeeded = g_mount_unmount_with_operation_finish(G_MOUNT(Source), Result, nullptr);
          Call->Done = true;
        },
        &Call);
    const bool Ended = WaitFor([&] { return Call.Done; }, 30000);
    g_object_unref(Mount);
    return Ended && Call.Succeeded;
  }

 private:
  struct TCall {
    bool Done = false;
    bool Succeeded = false;
  };

  static void AskPassword(GMountOperation* Operation, gchar*, gchar*, gchar*, GAskPasswordFlags,
                          gpointer Data) {
    const TSambaHost& Host = static_cast<TGioShare*>(Data)->Host;
    g_signal_stop_emission_by_name(Operation, "ask-password");
    g_mount_operation_set_username(Operation, Host.User.constData());
    g_mount_operation_set_domain(Operation, Host.Domain.constData());
    g_mount_operation_set_password(Operation, Host.Password.constData());
    g_mount_operation_reply(Operation, G_MOUNT_OPERATION_HANDLED);
  }

  const TSambaHost& Host;
  GFile* File;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  const std::optional<TSambaHost> Found = TSambaHost::ForBenchmark();
  if (!Found) return 1;
  const TSambaHost& Host = *Found;
  TGvfsConnection Connection;
  auto Gone = [&] { return !Connection.ConnectionExists("", Host.Unc()); };
  TGioShare Gio(Host);

  std::vector<double> Add, AddStall, Exists, Cancel, CancelStall, CancelToGone, GioMount,
      GioUnmount;
  for (int Round = 0; Round < kRounds; ++Round) {
    qint32 Code = -1;
    AddStall.push_back(WorstStallMs([&] {
      Add.push_back(Milliseconds([&] {
        Code = Connection.AddConnection("X:", Host.Unc(), Host.User, Host.Password).Code;
      }));
    }));
    if (Code != 0) {
      std::fprintf(stderr, "AddConnection failed with %d\n", Code);
      return 1;
    }
    Exists.push_back(Milliseconds([&] { Connection.ConnectionExists("X:", Host.Unc()); }));
    CancelToGone.push_back(Milliseconds([&] {
      CancelStall.push_back(WorstStallMs([&] {
        Cancel.push_back(Milliseconds([&] { Code = Connection.CancelConnection("X:", {}); }));
      }));
      WaitFor(Gone, 30000);
    }));

    bool Mounted = false;
    GioMount.push_back(Milliseconds([&] { Mounted = Gio.Mount(); }));
    if (!Mounted) {
      std::fprintf(stderr, "the GIO mount failed\n");
      return 1;
    }
    // Found before the clock starts, as the cancel finds it in its monitor's list.
    WaitFor([&] { return !Gone(); }, 30000);
    bool Unmounted = false;
    GioUnmount.push_back(Milliseconds([&] { Unmounted = Gio.Unmount(); }));
    if (!Unmounted) {
      std::fprintf(stderr, "the GIO unmount failed\n");
      return 1;
    }
    WaitFor(Gone, 30000);
  }

  Figure("add_connection_ms", Median(Add), "ms", Peer("GIO mount call", Median(GioMount)));
  Figure("cancel_connection_returns_ms", Median(Cancel), "ms");
  Figure("cancel_connection_until_gone_ms", Median(CancelToGone), "ms",
         Peer("GIO unmount call", Median(GioUnmount)));
  Figure("connection_exists_ms", Median(Exists), "ms");
  // The longest stall of a 5 ms timer: waiting on a private GLib context used to hold the loop
  // for each whole call.
  Figure("stall_add_connection_median_ms", Median(AddStall), "ms", std::nullopt, "<50");
  Figure("stall_add_connection_worst_ms", Worst(AddStall), "ms", std::nullopt, "<50");
  Figure("stall_cancel_connection_median_ms", Median(CancelStall), "ms", std::nullopt, "<50");
  Figure("stall_cancel_connection_worst_ms", Worst(CancelStall), "ms", std::nullopt, "<50");
  return 0;
}
