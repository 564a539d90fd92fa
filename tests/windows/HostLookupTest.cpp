// Host lookups over Winsock, run under Wine. Names are looked up only inside the client namespace
// of tests/support/with-test-hosts (HUZ_TEST_HOSTS=1), whose hosts file and resolver answer them;
// never the machine's resolver.
#include "platform/HostLookup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <cstdlib>
#include <vector>

namespace {

struct TDone {
  quint32 Handle;
  quint16 Error;
  TIpAddress Address;
};

bool TestHosts() {
  return std::getenv("HUZ_TEST_HOSTS") != nullptr;
}

// Runs the event loop until Count completions came, or 5 s passed.
void WaitFor(const std::vector<TDone>& Done, size_t Count) {
  QElapsedTimer Timer;
  Timer.start();
  while (Done.size() < Count && Timer.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

TEST(WinHostLookup, InetAddrTakesWinsockForms) {
  EXPECT_EQ(THostLookup::InetAddr("127.0.0.1"), qToBigEndian(0x7F000001u));
  EXPECT_EQ(THostLookup::InetAddr("127.1"), qToBigEndian(0x7F000001u));
  EXPECT_EQ(THostLookup::InetAddr("host.huz.test"), THostLookup::INADDR_NONE_VALUE);
}

// Completions come through the owner's event loop, on its thread; a cancelled lookup's never.
TEST(WinHostLookup, CompletionsOnTheOwnersLoop) {
  if (!TestHosts()) GTEST_SKIP() << "needs tests/support/with-test-hosts";
  std::vector<TDone> Done;
  THostLookup Lookup([&Done](quint32 Handle, quint16 Error, const TIpAddress& Address) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    Done.push_back({Handle, Error, Address});
  });
  int Error = -1;
  const quint32 Answer = Lookup.Start("answer.huz.test", Error);
  ASSERT_NE(Answer, 0u);
  EXPECT_EQ(Error, 0);
  const quint32 Missing = Lookup.Start("nosuch.huz.test", Error);
  const quint32 Cancelled = Lookup.Start("silent.huz.test", Error);
  EXPECT_EQ(Lookup.Cancel(Cancelled), 0);
  EXPECT_EQ(Lookup.Cancel(Cancelled), THostLookup::WSAEINVAL);
  WaitFor(Done, 2);
  QCoreApplication::processEvents();  // a late completion of the cancelled lookup would be here
  ASSERT_EQ(Done.size(), 2u);
  for (const TDone& d : Done) {
    EXPECT_NE(d.Handle, Cancelled);
    if (d.Handle == Answer) {
      EXPECT_EQ(d.Error, 0);
      EXPECT_EQ(d.Address.V4, qToBigEndian(0xC6120202u));  // 198.18.2.2
    } else {
      EXPECT_EQ(d.Handle, Missing);
      EXPECT_EQ(d.Error, THostLookup::WSAHOST_NOT_FOUND);
    }
  }
}

// An owner destroyed while its lookup runs is never called.
TEST(WinHostLookup, DestroyedOwnerIsNotCalled) {
  if (!TestHosts()) GTEST_SKIP() << "needs tests/support/with-test-hosts";
  bool Called = false;
  {
    THostLookup Lookup([&Called](quint32, quint16, const TIpAddress&) { Called = true; });
    int Error = 0;
    ASSERT_NE(Lookup.Start("slowanswer.huz.test", Error), 0u);
  }
  QElapsedTimer Timer;
  Timer.start();
  while (Timer.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(Called);
}

}  // namespace
