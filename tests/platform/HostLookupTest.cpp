// Host lookups against the test hosts' hosts file and resolver; completions on the UI thread.
#include "platform/HostLookup.h"

#include "tests/support/TestHosts.h"
#include "tests/support/WaitFor.h"

#include <netdb.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <vector>

namespace {

// Comparing addresses as text keeps the expectations independent of the byte order inside the
// quint32, and a mismatch prints readably.
QByteArray Dotted(quint32 Address) {
  return THostLookup::InetNtoa(Address);
}

TEST(HostLookupText, DottedAddresses) {
  struct Case {
    const char* Text;
    const char* Dotted;  // nullptr: INADDR_NONE
  };
  for (const Case& C : std::vector<Case>{{"10.0.0.5", "10.0.0.5"},
                                         {"127.1", "127.0.0.1"},
                                         {"198.18.2.2", "198.18.2.2"},
                                         {"255.255.255.255", nullptr},
                                         {"answer.huz.test", nullptr},
                                         {"", nullptr}}) {
    const quint32 Address = THostLookup::InetAddr(C.Text);
    if (C.Dotted)
      EXPECT_EQ(Dotted(Address), C.Dotted) << C.Text;
    else
      EXPECT_EQ(Address, THostLookup::INADDR_NONE_VALUE) << C.Text;
  }
}

TEST(HostLookupText, WinsockErrors) {
  struct Case {
    int Result;
    quint16 Error;
  };
  // Several resolver results share one code: EAI_SERVICE and EAI_MEMORY give 11003 just as
  // EAI_FAIL does, while success stays 0.
  for (const Case& C : std::vector<Case>{{0, 0},
                                         {EAI_NONAME, 11001},
                                         {EAI_AGAIN, 11002},
                                         {EAI_FAIL, 11003},
                                         {EAI_NODATA, 11004},
                                         {EAI_SERVICE, 11003},
                                         {EAI_MEMORY, 11003}}) {
    EXPECT_EQ(THostLookup::ErrorForLookup(C.Result), C.Error) << gai_strerror(C.Result);
  }
}

class HostLookupNames : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so these names are not asked of
    // the machine's ordinary resolver.
    ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
  }
};

TEST_F(HostLookupNames, Blocking) {
  QByteArray Name;
  quint32 Address = 0;
  // Starts at a value no expectation accepts, so the 0 below shows that the call wrote it.
  int Error = -1;
  ASSERT_TRUE(THostLookup::GetHostByName(TestHosts::AnswerName, Name, Address, Error));
  EXPECT_EQ(Error, 0);
  EXPECT_EQ(Name, TestHosts::AnswerName);
  EXPECT_EQ(Dotted(Address), TestHosts::Answer);
  EXPECT_FALSE(THostLookup::GetHostByName(TestHosts::UnknownName, Name, Address, Error));
  EXPECT_EQ(Error, 11001);
}

struct Completed {
  quint32 Handle;
  quint16 Error;
  QByteArray Address;
  // Taken inside the callback, since the delivering thread can't be told afterwards.
  bool OnUiThread;
};

// Collects a THostLookup's completions.
class Collector {
 public:
  Collector()
      : Lookup([this](quint32 Handle, quint16 Error, quint32 Address) {
          // On an error the address is recorded as empty text, whatever number came with it.
          Done.push_back({Handle, Error, Error ? QByteArray() : Dotted(Address),
                          QThread::currentThread() == QCoreApplication::instance()->thread()});
        }) {}
  // Declared before Lookup, so it is built first and destroyed last: a completion has a vector to
  // go to for as long as Lookup exists. The callback holds this, so a Collector must stay where it
  // was built.
  std::vector<Completed> Done;
  THostLookup Lookup;
};

TEST_F(HostLookupNames, CompletionsArriveOnTheUiThreadWithTheirHandles) {
  Collector C;
  int Error = -1;
  const quint32 First = C.Lookup.Start(TestHosts::AnswerName, Error);
  EXPECT_EQ(Error, 0);
  const quint32 Second = C.Lookup.Start(TestHosts::UnknownName, Error);
  EXPECT_NE(First, 0u);
  EXPECT_NE(Second, 0u);
  EXPECT_NE(First, Second);
  // Nothing arrives before the event loop runs.
  EXPECT_TRUE(C.Done.empty());
  ASSERT_TRUE(WaitFor([&] { return C.Done.size() == 2; }));
  // The two lookups may finish in either order, so each completion is matched by its handle.
  for (const Completed& D : C.Done) {
    EXPECT_TRUE(D.OnUiThread);
    if (D.Handle == First) {
      EXPECT_EQ(D.Error, 0);
      EXPECT_EQ(D.Address, TestHosts::Answer);
    } else {
      EXPECT_EQ(D.Handle, Second);
      EXPECT_EQ(D.Error, 11001);
    }
  }
}

TEST_F(HostLookupNames, CancelledLookupsAreNeverDelivered) {
  Collector C;
  Collector Witness;  // its slow lookup ends after the cancelled one had its chance
  int Error = 0;
  const quint32 Slow = C.Lookup.Start(TestHosts::SlowName, Error);
  const quint32 Fast = C.Lookup.Start(TestHosts::AnswerName, Error);
  Witness.Lookup.Start(TestHosts::SlowName, Error);
  EXPECT_EQ(C.Lookup.Cancel(Slow), 0);
  // A cancelled handle is forgotten: the second Cancel gets the same answer as the number below,
  // which no Start here returned.
  EXPECT_EQ(C.Lookup.Cancel(Slow), THostLookup::WSAEINVAL);
  EXPECT_EQ(C.Lookup.Cancel(12345), THostLookup::WSAEINVAL);
  ASSERT_TRUE(WaitFor([&] { return Witness.Done.size() == 1; }));
  // Another pass over the queue lets a completion still waiting there reach C before its count is
  // checked.
  QCoreApplication::processEvents();
  ASSERT_EQ(C.Done.size(), 1u);
  EXPECT_EQ(C.Done[0].Handle, Fast);
}

TEST_F(HostLookupNames, DestroyedOwnerIsNeverReached) {
  Collector Witness;
  int Error = 0;
  {
    // Held on the heap and freed at the end of this block, while its two slow lookups are still
    // under way.
    auto Gone = std::make_unique<Collector>();
    Gone->Lookup.Start(TestHosts::SlowName, Error);
    Gone->Lookup.Start(TestHosts::SlowName, Error);
    Witness.Lookup.Start(TestHosts::SlowName, Error);
  }
  // The destroyed collector's workers end meanwhile; under AddressSanitizer a worker that reached
  // it would fail here.
  ASSERT_TRUE(WaitFor([&] { return Witness.Done.size() == 1; }));
  QCoreApplication::processEvents();
  // The slow name ends as not found, the same 11001 that the unknown name gives.
  EXPECT_EQ(Witness.Done[0].Error, 11001);
}

}  // namespace
