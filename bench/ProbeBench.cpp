// The probe's speed against iputils ping, inside the test hosts: figures, never pass/fail.
//   round trip: TICMP::SendEcho against ping's own reported rtt (goal: within 1.2x)
//   whole probe: `huz --probe` against `ping -c1`, both as whole processes
//   silent host: SendEcho's time against its Timeout (goal: within Timeout + 20 ms), and the
//   event loop's longest stall meanwhile (goal: under 50 ms)
#include "bench/Stall.h"
#include "probe/Ping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 30;

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const size_t Middle = Values.size() / 2;
  return Values.size() % 2 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

double Milliseconds(const QElapsedTimer& Clock) {
  return double(Clock.nsecsElapsed()) / 1e6;
}

// Median in-process round trip of SendEcho to Address, in milliseconds.
double EchoRoundTrip(const QByteArray& Address) {
  TICMP Icmp;
  Icmp.SetAddress(Address);
  Icmp.SendEcho();  // resolves and warms the neighbour cache
  std::vector<double> Times;
  for (int I = 0; I < Rounds; ++I) {
    QElapsedTimer Clock;
    Clock.start();
    if (Icmp.SendEcho() != 1) std::fprintf(stderr, "no answer from %s\n", Address.constData());
    Times.push_back(Milliseconds(Clock));
  }
  return Median(Times);
}

// Median time of `huz --probe` to Address as a whole process: start, lookup, echo, exit.
double WholeProbe(const QByteArray& Address) {
  std::vector<double> Times;
  for (int I = 0; I < Rounds; ++I) {
    QProcess Huz;
    QElapsedTimer Clock;
    Clock.start();
    Huz.start(qEnvironmentVariable("HUZ_PROGRAM"),
              {"--probe", QString(Address), "--timeout", "2000"});
    Huz.waitForFinished();
    Times.push_back(Milliseconds(Clock));
  }
  return Median(Times);
}

// Medians of `ping -c1` to Address: its reported rtt and its whole process time, in milliseconds.
void IputilsPing(const QByteArray& Address, double& Rtt, double& Process) {
  const QRegularExpression Time("time=([0-9.]+) ms");
  std::vector<double> Rtts;
  std::vector<double> Processes;
  for (int I = 0; I < Rounds; ++I) {
    QProcess Ping;
    QElapsedTimer Clock;
    Clock.start();
    Ping.start("ping", {"-c1", "-n", "-W2", QString(Address)});
    Ping.waitForFinished();
    Processes.push_back(Milliseconds(Clock));
    const QRegularExpressionMatch Match = Time.match(QString(Ping.readAllStandardOutput()));
    if (Match.hasMatch()) Rtts.push_back(Match.captured(1).toDouble());
  }
  Rtt = Rtts.empty() ? 0 : Median(Rtts);
  Process = Median(Processes);
}

void Compare(const char* Label, const QByteArray& Address) {
  const double Echo = EchoRoundTrip(Address);
  const double Probe = WholeProbe(Address);
  double PingRtt = 0;
  double PingProcess = 0;
  IputilsPing(Address, PingRtt, PingProcess);
  std::printf("%s (%s), medians of %d:\n", Label, Address.constData(), Rounds);
  std::printf("  round trip   huz %8.3f ms   ping rtt     %8.3f ms   ratio %5.2f (goal <= 1.2)\n",
              Echo, PingRtt, PingRtt > 0 ? Echo / PingRtt : 0.0);
  std::printf("  whole process huz --probe %8.3f ms   ping -c1 %8.3f ms   ratio %5.2f\n", Probe,
              PingProcess, Probe / PingProcess);
}

void Silent(const QByteArray& Address, qint32 Timeout) {
  TICMP Icmp;
  Icmp.SetAddress(Address);
  Icmp.SetTimeout(Timeout);
  std::vector<double> Times;
  double Stall = 0;
  for (int I = 0; I < 5; ++I) {
    QElapsedTimer Clock;
    Clock.start();
    Stall = std::max(Stall, WorstStallMs([&] { Icmp.SendEcho(); }));
    Times.push_back(Milliseconds(Clock));
  }
  const double Time = Median(Times);
  std::printf("silent host (%s), median of 5:\n", Address.constData());
  std::printf("  no answer after %8.3f ms   Timeout %d ms   over by %6.3f ms (goal <= 20)\n", Time,
              Timeout, Time - Timeout);
  std::printf("  event loop's longest stall during the echo %6.3f ms (goal < 50)\n", Stall);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  try {
    Compare("loopback", "127.0.0.1");
    Compare("answering test host", "198.18.2.2");
    Silent("198.18.3.2", 200);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "probe bench: %s\n", Error.what());
    return 1;
  }
  return 0;
}
