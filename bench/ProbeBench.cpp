// The probe inside the test hosts, and the program's start, as figures (bench/Figures.h):
//   echo call: TICMP::SendEcho, which takes an answer there at once and otherwise waits on its
//   worker thread with the event loop running, against the bare socket's SendEcho on the calling
//   thread, both in process; and against the round trip that ping reports; to an IPv4 and an
//   IPv6 host (ping -6 for the latter)
//   whole process: `huz --probe` against `ping -c1`, `huz --version` against a bare Qt Core
//   program that prints one line, and that program against ping, medians of 30 interleaved runs
//   silent host: SendEcho's time past its Timeout, and the event loop's longest stall meanwhile
#include "bench/Figures.h"
#include "bench/Stall.h"
#include "bench/WholeProcess.h"
#include "platform/EchoSocket.h"
#include "platform/HostLookup.h"
#include "probe/Ping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <string>
#include <vector>

namespace {

constexpr int Rounds = 30;
constexpr quint16 EchoSize = 56;

double Milliseconds(const QElapsedTimer& Clock) {
  return double(Clock.nsecsElapsed()) / 1e6;
}

// Median time of Rounds calls of Echo, after one that warms the neighbour cache.
template <typename TEcho>
double EchoMs(TEcho&& Echo) {
  Echo();
  std::vector<double> Times;
  for (int I = 0; I < Rounds; ++I) {
    QElapsedTimer Clock;
    Clock.start();
    if (!Echo()) std::fprintf(stderr, "an echo had no answer\n");
    Times.push_back(Milliseconds(Clock));
  }
  return Median(Times);
}

// The median of HUZ's echo calls to Address, each the whole SendEcho of the ping component's ICMP
// object.
double HuzEchoMs(const QByteArray& Address) {
  TICMP Icmp;
  Icmp.SetAddress(Address);
  Icmp.SetSize(EchoSize);
  return EchoMs([&] { return Icmp.SendEcho() == 1; });
}

void EchoCall(const std::string& Key, const QByteArray& Address) {
  const double Huz = HuzEchoMs(Address);
  const std::optional<TIpAddress> Ipv6 = ParseIpv6Literal(Address);
  TEchoSocket Socket(Ipv6.has_value());
  const TIpAddress Target = Ipv6 ? *Ipv6 : TIpAddress(THostLookup::InetAddr(Address));
  const std::vector<char> Data(EchoSize, ' ');
  const double Bare = EchoMs([&] {
    ICMP_ECHO_REPLY Reply;
    quint32 Status = 0;
    return Socket.SendEcho(Target, Data.data(), EchoSize, 64, 1000, Reply, Status) == 1;
  });
  Figure(Key, Huz, "ms", TPeer{"bare socket call", Bare}, "ratio<=1.2");
}

// The median round trip that ping reports over Rounds echoes to Address, after one that warms the
// neighbour cache.
std::optional<double> PingRttMs(const QByteArray& Address, bool Ipv6) {
  QProcess Ping;
  Ping.start("ping", {Ipv6 ? "-6" : "-4", "-n", "-c", QString::number(Rounds + 1), "-i", "0.01",
                      "-W2", QString::fromLatin1(Address)});
  if (!Ping.waitForFinished(30000)) return std::nullopt;
  std::vector<double> Times;
  static const QRegularExpression Time(QStringLiteral("time=([0-9.]+) ms"));
  for (auto Match = Time.globalMatch(QString::fromLocal8Bit(Ping.readAllStandardOutput()));
       Match.hasNext();)
    Times.push_back(Match.next().captured(1).toDouble());
  if (Times.size() < 2) return std::nullopt;
  Times.erase(Times.begin());
  return Median(Times);
}

// The echo's round trip as HUZ's caller sees it (the whole call) against the round trip that
// ping reports, both to Address.
void EchoRtt(const std::string& Key, const QByteArray& Address) {
  const double Huz = HuzEchoMs(Address);
  const bool Ipv6 = ParseIpv6Literal(Address).has_value();
  Figure(Key, Huz, "ms", Peer(Ipv6 ? "ping -6 rtt" : "ping rtt", PingRttMs(Address, Ipv6)),
         "ratio<=1.2");
}

void WholeProcesses() {
  const std::string Huz = qEnvironmentVariable("HUZ_PROGRAM").toStdString();
  const std::string Bare = qEnvironmentVariable("HUZ_BARE_QT_CORE").toStdString();
  const std::vector<TCommand> Commands = {
      {Huz, "--probe", "127.0.0.1", "--timeout", "2000"},
      {"ping", "-c1", "-n", "-W2", "127.0.0.1"},
      {Huz, "--probe", "198.18.2.2", "--timeout", "2000"},
      {"ping", "-c1", "-n", "-W2", "198.18.2.2"},
      {Huz, "--version"},
      {Bare, "line"},
  };
  const std::vector<std::optional<double>> Ms = InterleavedMediansMs(Commands, Rounds);
  Figure("probe_whole_loopback_ms", Ms[0], "ms", Peer("ping -c1", Ms[1]), "ratio<=3");
  Figure("probe_whole_answer_ms", Ms[2], "ms", Peer("ping -c1", Ms[3]), "ratio<=3");
  Figure("version_whole_ms", Ms[4], "ms", Peer("bare Qt Core line", Ms[5]));
  Figure("bare_qt_line_whole_ms", Ms[5], "ms", Peer("ping -c1", Ms[3]));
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
  Figure("echo_silent_past_timeout_ms", Median(Times) - Timeout, "ms", std::nullopt, "<=20");
  Figure("echo_silent_stall_ms", Stall, "ms", std::nullopt, "<50");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  try {
    EchoCall("echo_call_loopback_ms", "127.0.0.1");
    EchoCall("echo_call_answer_ms", "198.18.2.2");
    EchoRtt("echo_rtt_answer_ms", "198.18.2.2");
    EchoCall("echo_call_answer6_ms", "2001:db8:2::2");
    EchoRtt("echo_rtt_answer6_ms", "2001:db8:2::2");
    WholeProcesses();
    Silent("198.18.3.2", 200);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "probe bench: %s\n", Error.what());
    return 1;
  }
  return 0;
}
