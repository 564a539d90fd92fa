// The echo over iphlpapi's own calls, run under Wine. tests/windows/run puts the Wine session in
// the client namespace of tests/support/with-test-hosts (HUZ_TEST_HOSTS=1), without the route to
// 198.18.5.0/24; outside it only loopback is asked.
#include "platform/EchoSocket.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char Payload[] = "HUZ under Wine";
constexpr quint16 PayloadSize = sizeof Payload - 1;

TIpAddress V4(quint8 A, quint8 B, quint8 C, quint8 D) {
  return TIpAddress(qToBigEndian(quint32(A) << 24 | quint32(B) << 16 | quint32(C) << 8 | D));
}

qint64 MsSince(Clock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count();
}

bool TestHosts() {
  return std::getenv("HUZ_TEST_HOSTS") != nullptr;
}

TEST(WinEchoSocket, LoopbackAnswersWithItsRecord) {
  TEchoSocket Socket;
  ASSERT_TRUE(Socket.IsOpen()) << Socket.OpenError().constData();
  ICMP_ECHO_REPLY Reply;
  quint32 Status = 99;
  EXPECT_EQ(Socket.SendEcho(V4(127, 0, 0, 1), Payload, PayloadSize, 64, 1000, Reply, Status), 1u);
  EXPECT_EQ(Status, TEchoSocket::IP_SUCCESS);
  EXPECT_EQ(Reply.Status, TEchoSocket::IP_SUCCESS);
  EXPECT_EQ(Reply.Address, V4(127, 0, 0, 1).V4);
  EXPECT_EQ(Reply.DataSize, PayloadSize);
  EXPECT_LT(Reply.RoundTripTime, 1000u);
  EXPECT_EQ(Reply.Data, 0u);
}

// Send, then TryReceive until the answer is in, as the probe does before it waits aside.
TEST(WinEchoSocket, StepsGiveTheSameAnswer) {
  TEchoSocket Socket;
  ASSERT_TRUE(Socket.IsOpen());
  ICMP_ECHO_REPLY Reply;
  quint32 Status = 99;
  ASSERT_TRUE(Socket.Send(V4(127, 0, 0, 1), Payload, PayloadSize, 64, Reply, Status));
  std::optional<quint32> Count;
  const Clock::time_point Start = Clock::now();
  while (!(Count = Socket.TryReceive(1000, Reply, Status)) && MsSince(Start) < 1000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(Count.has_value());
  EXPECT_EQ(*Count, 1u);
  EXPECT_EQ(Status, TEchoSocket::IP_SUCCESS);
}

// Nothing goes out for what the Linux side refuses too; an ICMPv6 handle is not there yet and
// says so.
TEST(WinEchoSocket, RefusalsAreFailures) {
  TEchoSocket Socket;
  ASSERT_TRUE(Socket.IsOpen());
  ICMP_ECHO_REPLY Reply;
  quint32 Status = 0;
  EXPECT_EQ(Socket.SendEcho(V4(127, 0, 0, 1), Payload, PayloadSize, 0, 1000, Reply, Status), 0u);
  EXPECT_EQ(Status, TEchoSocket::IP_GENERAL_FAILURE);
  TIpAddress Six;
  Six.IsV6 = true;
  Six.V6[15] = 1;
  EXPECT_EQ(Socket.SendEcho(Six, Payload, PayloadSize, 64, 1000, Reply, Status), 0u);
  EXPECT_EQ(Status, TEchoSocket::IP_GENERAL_FAILURE);

  TEchoSocket Socket6(true);
  EXPECT_FALSE(Socket6.IsOpen());
  EXPECT_FALSE(Socket6.OpenError().isEmpty());
}

// The outcomes the cycle tells apart: an answer, none, an ICMP error and no route at all. The
// silent host's time-out stays under the 2 s after which Wine would report the lost neighbour
// (11003) instead.
TEST(WinEchoSocket, TestHostsOutcomes) {
  if (!TestHosts()) GTEST_SKIP() << "needs tests/support/with-test-hosts";
  struct TCase {
    const char* Name;
    TIpAddress Address;
    quint32 Count, Status;
    qint64 AtLeastMs, AtMostMs;
  };
  const TCase Cases[] = {
      {"answer", V4(198, 18, 2, 2), 1, TEchoSocket::IP_SUCCESS, 0, 500},
      {"silent", V4(198, 18, 3, 2), 0, TEchoSocket::IP_REQ_TIMED_OUT, 700, 1500},
      {"unreachable", V4(198, 18, 4, 2), 0, TEchoSocket::IP_DEST_HOST_UNREACHABLE, 0, 500},
      {"no route", V4(198, 18, 5, 2), 0, TEchoSocket::IP_GENERAL_FAILURE, 0, 500},
  };
  TEchoSocket Socket;
  ASSERT_TRUE(Socket.IsOpen());
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    ICMP_ECHO_REPLY Reply;
    quint32 Status = 99;
    const Clock::time_point Start = Clock::now();
    EXPECT_EQ(Socket.SendEcho(c.Address, Payload, PayloadSize, 64, 700, Reply, Status), c.Count);
    const qint64 Took = MsSince(Start);
    EXPECT_EQ(Status, c.Status);
    EXPECT_GE(Took, c.AtLeastMs);
    EXPECT_LE(Took, c.AtMostMs);
    if (c.Count) {
      EXPECT_EQ(Reply.Address, c.Address.V4);
    }
  }
}

// An interrupted wait ends at once as unanswered; the request the system still holds must not
// spoil the next one.
TEST(WinEchoSocket, InterruptEndsTheWait) {
  if (!TestHosts()) GTEST_SKIP() << "needs tests/support/with-test-hosts";
  TEchoSocket Socket;
  ASSERT_TRUE(Socket.IsOpen());
  ICMP_ECHO_REPLY Reply;
  quint32 Status = 99;
  std::thread Interrupter([&Socket] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Socket.Interrupt();
  });
  const Clock::time_point Start = Clock::now();
  EXPECT_EQ(Socket.SendEcho(V4(198, 18, 3, 2), Payload, PayloadSize, 64, 1500, Reply, Status), 0u);
  EXPECT_LT(MsSince(Start), 1000);
  Interrupter.join();
  EXPECT_EQ(Status, TEchoSocket::IP_REQ_TIMED_OUT);
  Socket.ClearInterrupt();
  EXPECT_EQ(Socket.SendEcho(V4(198, 18, 2, 2), Payload, PayloadSize, 64, 1000, Reply, Status), 1u);
  EXPECT_EQ(Reply.Address, V4(198, 18, 2, 2).V4);
}

}  // namespace
