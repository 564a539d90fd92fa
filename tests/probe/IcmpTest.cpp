// TICMP against loopback and the test hosts, over both socket kinds.
#include "probe/icmp.h"

#include "tests/support/TestHosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Watches loopback for echo requests with a raw socket of its own, to see the bytes that went out.
class RequestWatch {
 public:
  RequestWatch() : Fd(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)) {}
  ~RequestWatch() { close(Fd); }
  // The next echo request's IP packet, or empty when none comes within a second.
  QByteArray NextRequest() {
    uchar Packet[70000];
    pollfd Poll{Fd, POLLIN, 0};
    while (poll(&Poll, 1, 1000) > 0) {
      const ssize_t Size = recv(Fd, Packet, sizeof Packet, 0);
      if (Size >= 28 && Packet[20] == 8) return QByteArray(reinterpret_cast<char*>(Packet), Size);
    }
    return QByteArray();
  }
  int Fd;
};

struct Recorded {
  std::vector<QByteArray> Lines;  // "display <text>", "request", "reply <count>"
  std::vector<quint32> StatusWhileDisplayed;
};

// Records the engine's notifications and checks that each comes with the engine as sender.
void Record(TICMP& Icmp, Recorded& Into) {
  Icmp.NotifyDisplay = [&Icmp, &Into](TICMP* Sender, const QByteArray& Text) {
    EXPECT_EQ(Sender, &Icmp);
    Into.Lines.push_back("display " + Text);
    Into.StatusWhileDisplayed.push_back(Sender->LastStatus());
  };
  Icmp.NotifyRequest = [&Icmp, &Into](TICMP* Sender) {
    EXPECT_EQ(Sender, &Icmp);
    Into.Lines.push_back("request");
  };
  Icmp.NotifyReply = [&Icmp, &Into](TICMP* Sender, qint32 Count) {
    EXPECT_EQ(Sender, &Icmp);
    Into.Lines.push_back("reply " + QByteArray::number(Count));
  };
}

class IcmpTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
  }
};

TEST_F(IcmpTest, NewEngine) {
  TICMP Icmp;
  EXPECT_EQ(Icmp.Size(), 56);
  EXPECT_EQ(Icmp.Timeout(), 4000);
  EXPECT_EQ(Icmp.TTL(), 64);
  EXPECT_EQ(Icmp.LastErrorText(), "No error");
  EXPECT_EQ(Icmp.LastReply(), ICMP_ECHO_REPLY());
}

TEST_F(IcmpTest, RequestBytes) {
  TICMP Icmp;
  Icmp.SetAddress("127.0.0.1");
  struct Case {
    qint32 Size;
    qint32 TTL;
    QByteArray Payload;
    quint8 SentTtl;
  };
  const QByteArray Text = "HUZ: is this file server there? Echo, please!";
  const std::vector<Case> Cases{
      {56, 64, Text + QByteArray(11, ' '), 64},
      {10, 64, Text.left(10), 64},
      {0, 64, QByteArray(), 64},
      {45, 64, Text, 64},
      {60, 300, Text + QByteArray(15, ' '), 44},  // only the low 8 bits of TTL are sent
      {65536 + 10, 64, Text.left(10), 64},        // only the low 16 bits of Size are sent
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE("size " + std::to_string(C.Size) + " ttl " + std::to_string(C.TTL));
    RequestWatch Watch;
    Icmp.SetSize(C.Size);
    Icmp.SetTTL(C.TTL);
    EXPECT_EQ(Icmp.SendEcho(), 1);
    const QByteArray Request = Watch.NextRequest();
    ASSERT_FALSE(Request.isEmpty());
    EXPECT_EQ(quint8(Request[8]), C.SentTtl);
    EXPECT_EQ(Request.mid(28), C.Payload);
    EXPECT_EQ(Icmp.LastReply().DataSize, C.Payload.size());
  }
}

TEST_F(IcmpTest, ShortAddressAndBroadcast) {
  TICMP Icmp;
  Recorded Events;
  Record(Icmp, Events);
  Icmp.SetAddress("127.1");
  EXPECT_EQ(Icmp.SendEcho(), 1);
  EXPECT_EQ(Icmp.TargetName(), "127.1");
  EXPECT_EQ(Icmp.TargetIP(), "127.0.0.1");
  EXPECT_EQ(Events.Lines, (std::vector<QByteArray>{"request", "reply 1"}));
  const ICMP_ECHO_REPLY Answered = Icmp.LastReply();

  // 255.255.255.255 is INADDR_NONE: never pinged, whatever the lookup makes of it.
  Events.Lines.clear();
  Icmp.SetAddress("255.255.255.255");
  EXPECT_EQ(Icmp.SendEcho(), 0);
  EXPECT_EQ(Icmp.LastStatus(), 11018u);
  EXPECT_EQ(Icmp.LastErrorText(), "Bad Destination");
  EXPECT_EQ(Events.Lines, (std::vector<QByteArray>{"display Invalid host address"}));
  EXPECT_EQ(Icmp.LastReply(), Answered);
}

TEST_F(IcmpTest, NameIsResolvedOnceAndKeptAfterAFailure) {
  TICMP Icmp;
  Icmp.SetTimeout(300);
  Recorded Events;
  Record(Icmp, Events);
  TestHosts::SetHostsEntry("moving.huz.test", TestHosts::Answer);
  Icmp.SetAddress("moving.huz.test");
  EXPECT_EQ(Icmp.SendEcho(), 1);
  EXPECT_EQ(Icmp.TargetName(), "moving.huz.test");
  EXPECT_EQ(Icmp.TargetIP(), TestHosts::Answer);

  // The same text again: no new lookup, so the moved host is still pinged at its old address.
  TestHosts::SetHostsEntry("moving.huz.test", TestHosts::Silent);
  Icmp.SetAddress("moving.huz.test");
  EXPECT_EQ(Icmp.SendEcho(), 1);
  EXPECT_EQ(Icmp.TargetIP(), TestHosts::Answer);

  // A name that can't be resolved: both texts, nothing sent, the old target kept.
  Events.Lines.clear();
  Icmp.SetAddress(TestHosts::UnknownName);
  EXPECT_EQ(Icmp.SendEcho(), 0);
  EXPECT_EQ(Events.Lines, (std::vector<QByteArray>{
                              "display Unable to resolve " + QByteArray(TestHosts::UnknownName),
                              "display Invalid host address"}));
  EXPECT_EQ(Events.StatusWhileDisplayed, (std::vector<quint32>{11001, 11018}));
  EXPECT_EQ(Icmp.LastErrorText(), "Bad Destination");
  EXPECT_EQ(Icmp.TargetName(), "moving.huz.test");
  EXPECT_EQ(Icmp.TargetIP(), TestHosts::Answer);

  // A different text resolves again and finds the host where it is now.
  Icmp.SetAddress("moving.huz.test");
  EXPECT_EQ(Icmp.SendEcho(), 0);
  EXPECT_EQ(Icmp.TargetIP(), TestHosts::Silent);
  EXPECT_EQ(Icmp.LastStatus(), 11010u);
}

// The process's threads by id.
std::set<std::string> Tasks() {
  std::set<std::string> Ids;
  for (const QString& Id : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    Ids.insert(Id.toStdString());
  return Ids;
}

// Every echo waits on the one thread that the engine started: no thread comes or goes, during the
// echoes or between them.
TEST_F(IcmpTest, EchoesShareOneThread) {
  TICMP Icmp;
  Icmp.SetAddress(TestHosts::Silent);
  Icmp.SetTimeout(20);
  const std::set<std::string> Before = Tasks();
  std::set<std::string> Seen = Before;
  QTimer Watch;
  QObject::connect(&Watch, &QTimer::timeout, [&] { Seen.merge(Tasks()); });
  Watch.start(5);
  for (int I = 0; I < 20; ++I) EXPECT_EQ(Icmp.SendEcho(), 0);
  EXPECT_EQ(Seen, Before);
  EXPECT_EQ(Tasks(), Before);
}

// The engine destroyed during an echo, from the event loop that the echo keeps running: the echo
// ends at once with no reply event, and the engine's thread with it.
TEST_F(IcmpTest, DestroyedDuringAnEcho) {
  const std::set<std::string> Before = Tasks();
  auto Icmp = std::make_unique<TICMP>();
  Recorded Events;
  Record(*Icmp, Events);
  Icmp->SetAddress(TestHosts::Silent);
  Icmp->SetTimeout(60000);
  QTimer::singleShot(20, [&] { Icmp.reset(); });
  TICMP* Engine = Icmp.get();
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_EQ(Engine->SendEcho(), 0);
  EXPECT_LT(Clock.elapsed(), 30000);
  EXPECT_FALSE(Icmp);
  EXPECT_EQ(Events.Lines, (std::vector<QByteArray>{"request"}));
  EXPECT_EQ(Tasks(), Before);
}

TEST_F(IcmpTest, StatusTexts) {
  struct Case {
    quint32 Status;
    const char* Text;
  };
  for (const Case& C : std::vector<Case>{{0, "No error"},
                                         {11001, "Buffer too small"},
                                         {11002, "Destination network unreachable"},
                                         {11003, "Destination host unreachable"},
                                         {11004, "Destination protocol unreachable"},
                                         {11005, "Destination port unreachable"},
                                         {11006, "No resources"},
                                         {11007, "Bad option"},
                                         {11008, "Hardware error"},
                                         {11009, "Packet too big"},
                                         {11010, "Request timed out"},
                                         {11011, "Bad request"},
                                         {11012, "Bad route"},
                                         {11013, "TTL expired in transit"},
                                         {11014, "TTL expired in reassembly"},
                                         {11015, "Parameter problem"},
                                         {11016, "Source quench"},
                                         {11017, "Option too big"},
                                         {11018, "Bad Destination"},
                                         {11019, "Address deleted"},
                                         {11020, "Spec MTU change"},
                                         {11021, "MTU change"},
                                         {11050, "General failure"},
                                         {11255, "Pending"},
                                         {5, "ICMP error #5"},
                                         {122, "ICMP error #122"},
                                         {11022, "ICMP error #11022"},
                                         {0xFFFFFFFF, "ICMP error #4294967295"}}) {
    EXPECT_EQ(TICMP::StatusText(C.Status), C.Text);
  }
}

TEST_F(IcmpTest, UnprivilegedUserWithTheGroupRangeClosedGetsNoEngine) {
  TestHosts::SetPingGroupRange(false);
  const QByteArray Result = TestHosts::RunAsNobody([] {
    try {
      TICMP Icmp;
      return QByteArray("created");
    } catch (const TICMPException& Error) {
      return QByteArray(Error.what());
    }
  });
  EXPECT_EQ(Result, "Unable to get ping handle");
}

// The probe's outcomes over the datagram socket (group range open) and the raw socket (closed).
class IcmpProbe : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
    TestHosts::SetPingGroupRange(GetParam());
  }
  void TearDown() override { TestHosts::SetPingGroupRange(false); }
};

TEST_P(IcmpProbe, Outcomes) {
  TICMP Icmp;
  Recorded Events;
  Record(Icmp, Events);
  struct Case {
    const char* Address;
    qint32 TTL;
    qint32 Count;
    quint32 Status;
    const char* Text;
    const char* TargetIP;
  };
  // An ICMP error is not an answer: the count is 0 and the error's status is reported. IPv6 hosts
  // get the same codes and texts, the address in its usual form; IPv4 and IPv6 take turns.
  for (const Case& C : std::vector<Case>{
           {TestHosts::AnswerName, 64, 1, 0, "No error", TestHosts::Answer},
           {TestHosts::Unreachable, 64, 0, 11003, "Destination host unreachable",
            TestHosts::Unreachable},
           {TestHosts::Answer, 1, 0, 11013, "TTL expired in transit", TestHosts::Answer},
           {TestHosts::Answer, 256, 0, 11050, "General failure",
            TestHosts::Answer},  // a time to live of 0
           {TestHosts::Answer6Name, 64, 1, 0, "No error", TestHosts::Answer6},
           {"[2001:DB8:2:0::2]", 64, 1, 0, "No error", TestHosts::Answer6},
           {TestHosts::AnswerName, 64, 1, 0, "No error", TestHosts::Answer},
           {"2001-db8-4--2.ipv6-literal.net", 64, 0, 11003, "Destination host unreachable",
            TestHosts::Prohibited6},
           {TestHosts::NoRoute6, 64, 0, 11002, "Destination network unreachable",
            TestHosts::NoRoute6},
           {TestHosts::Answer6, 1, 0, 11013, "TTL expired in transit", TestHosts::Answer6},
           {TestHosts::Answer6, 256, 0, 11050, "General failure", TestHosts::Answer6},
           {"::ffff:198.18.2.2", 64, 1, 0, "No error", TestHosts::Answer},
       }) {
    SCOPED_TRACE(std::string(C.Address) + " ttl " + std::to_string(C.TTL));
    Events.Lines.clear();
    Icmp.SetAddress(C.Address);
    Icmp.SetTTL(C.TTL);
    EXPECT_EQ(Icmp.SendEcho(), C.Count);
    EXPECT_EQ(Icmp.LastStatus(), C.Status);
    EXPECT_EQ(Icmp.LastReply().Status, C.Status);
    EXPECT_EQ(Icmp.LastErrorText(), C.Text);
    EXPECT_EQ(Icmp.TargetName(), C.Address);
    EXPECT_EQ(Icmp.TargetIP(), C.TargetIP);
    EXPECT_EQ(Events.Lines,
              (std::vector<QByteArray>{"request", "reply " + QByteArray::number(C.Count)}));
  }
}

TEST_P(IcmpProbe, SilentHostTimesOut) {
  TICMP Icmp;
  Icmp.SetAddress(TestHosts::Silent);
  Icmp.SetTimeout(250);
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_EQ(Icmp.SendEcho(), 0);
  const qint64 Elapsed = Clock.elapsed();
  EXPECT_EQ(Icmp.LastStatus(), 11010u);
  EXPECT_EQ(Icmp.LastErrorText(), "Request timed out");
  EXPECT_GE(Elapsed, 250);
  EXPECT_LT(Elapsed, 250 + 2000);
}

// The echo waits with the event loop running: a timer keeps firing, and an application that ends
// gives the echo up at once, as one that timed out. The next echo waits its whole time-out again.
TEST_P(IcmpProbe, TheEchoWaitsWithTheLoopRunningAndEndsWithTheApplication) {
  TICMP Icmp;
  Icmp.SetAddress(TestHosts::Silent);
  Icmp.SetTimeout(8000);
  int Fired = 0;
  QTimer Witness;
  QObject::connect(&Witness, &QTimer::timeout, [&] {
    if (++Fired == 20) QCoreApplication::exit(0);
  });
  Witness.start(5);
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_EQ(Icmp.SendEcho(), 0);
  EXPECT_LT(Clock.elapsed(), 4000);
  EXPECT_EQ(Icmp.LastStatus(), 11010u);
  EXPECT_GE(Fired, 20);
  // exit() leaves later local loops returning at once until exec() has run again.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();

  Icmp.SetTimeout(250);
  Clock.start();
  EXPECT_EQ(Icmp.SendEcho(), 0);
  EXPECT_GE(Clock.elapsed(), 250);
  EXPECT_EQ(Icmp.LastStatus(), 11010u);
}

INSTANTIATE_TEST_SUITE_P(Sockets, IcmpProbe, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Datagram" : "Raw";
                         });

}  // namespace
