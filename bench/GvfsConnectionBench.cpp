// AddConnection and CancelConnection against `gio mount` and `gio mount -u` on the same share of
// a Samba test host (run by bench/run through the wrapper beside it), and how long the event loop
// stands still meanwhile. Prints figures only.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/Stall.h"
#include "platform/GvfsConnection.h"
#include "tests/support/SambaHost.h"
#include "tests/support/WaitFor.h"

namespace {

constexpr int kRounds = 15;

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

double Worst(const std::vector<double>& Values) {
  return *std::max_element(Values.begin(), Values.end());
}

double Milliseconds(const std::function<void()>& Work) {
  QElapsedTimer Timer;
  Timer.start();
  Work();
  return Timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  if (!TSambaHost::Inside()) {
    std::fprintf(stderr, "run through bench/run (with-session.sh with-samba.sh)\n");
    return 1;
  }
  const TSambaHost Host = TSambaHost::FromEnvironment();
  const QString Uri = "smb://" + Host.Address + '/' + Host.Share;
  TGvfsConnection Connection;
  auto Gone = [&] { return !Connection.ConnectionExists("", Host.Unc()); };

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

    // gio reads user, domain and password from its standard input when asked.
    QProcess Gio;
    GioMount.push_back(Milliseconds([&] {
      Gio.start("gio", {"mount", Uri});
      Gio.write(Host.User + '\n' + Host.Domain + '\n' + Host.Password + '\n');
      Gio.closeWriteChannel();
      Gio.waitForFinished();
    }));
    if (Gio.exitCode() != 0) {
      std::fprintf(stderr, "gio mount failed: %s\n", Gio.readAllStandardError().constData());
      return 1;
    }
    GioUnmount.push_back(Milliseconds([&] { QProcess::execute("gio", {"mount", "-u", Uri}); }));
    WaitFor(Gone, 30000);
  }

  std::printf("%d rounds against smbd in a test-host namespace, medians:\n", kRounds);
  std::printf("  AddConnection (link X:)      %8.1f ms   gio mount     %8.1f ms   ratio %.2f\n",
              Median(Add), Median(GioMount), Median(Add) / Median(GioMount));
  std::printf("  CancelConnection (returns)   %8.1f ms   gio mount -u  %8.1f ms   ratio %.2f\n",
              Median(Cancel), Median(GioUnmount), Median(Cancel) / Median(GioUnmount));
  std::printf("  ConnectionExists             %8.1f ms\n", Median(Exists));
  std::printf("  CancelConnection until gone  %8.1f ms\n", Median(CancelToGone));
  // Waiting on a private GLib context used to hold the loop for each whole call.
  std::printf(
      "Longest event-loop stall (a 5 ms timer's worst lateness; goal under 50 ms; it was\n"
      "the whole call before, the AddConnection figure above, 20 s and more for a silent\n"
      "server):\n");
  std::printf("  during AddConnection         median %6.1f ms   worst %6.1f ms\n", Median(AddStall),
              Worst(AddStall));
  std::printf("  during CancelConnection      median %6.1f ms   worst %6.1f ms\n",
              Median(CancelStall), Worst(CancelStall));
  return 0;
}
