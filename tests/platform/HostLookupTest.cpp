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

// Turns the 32-bit result of InetAddr into text, so the tables below can hold readable addresses
// instead of raw integers.
QByteArray Dotted(quint32 Address) {
  return AddressText(Address);
}

// The IPv6 forms a user may write, and the text the messages show for each.
TEST(HostLookupText, Ipv6Literals) {
  // One input and its expected text. A null Shown means ParseIpv6Literal must return an empty
  // optional, which is different from returning an address with empty text.
  struct Case {
    const char* Text;
    const char* Shown;  // nullptr: not an IPv6 literal
  };
  // The accepted forms are plain, bracketed and ipv6-literal.net names. In the last, a dash stands
  // for a colon and an "s" for the percent sign before the scope, so fe80--1slo reads as
  // fe80::1%lo. Scope 1 comes back as lo because interface numbers are shown by name, which relies
  // on the loopback having index 1. Brackets must come as a pair and hold an IPv6 address, and
  // dashes count only with the suffix.
  for (const Case& C : std::vector<Case>{{"2001:db8::5", "2001:db8::5"},
                                         {"2001:DB8:0:0::5", "2001:db8::5"},
                                         {"[2001:db8::5]", "2001:db8::5"},
                                         {"2001-db8--5.ipv6-literal.net", "2001:db8::5"},
                                         {"2001-DB8--5.IPV6-LITERAL.NET", "2001:db8::5"},
                                         {"fe80::1%lo", "fe80::1%lo"},
                                         {"fe80::1%1", "fe80::1%lo"},
                                         {"[fe80::1%lo]", "fe80::1%lo"},
                                         {"fe80--1slo.ipv6-literal.net", "fe80::1%lo"},
                                         {"::1", "::1"},
                                         {"--1.ipv6-literal.net", "::1"},
                                         // An IPv4-mapped literal is the IPv4 host.
                                         {"::ffff:198.18.2.2", "198.18.2.2"},
                                         {"fe80::1%nosuch0", nullptr},
                                         {"2001:db8::5]", nullptr},
                                         {"[2001:db8::5", nullptr},
                                         {"[198.18.2.2]", nullptr},
                                         {"2001:db8:::5", nullptr},
                                         {"2001-db8--5", nullptr},
                                         {"x.ipv6-literal.net", nullptr},
                                         {".ipv6-literal.net", nullptr},
                                         {"ipv6-literal.net", nullptr},
                                         {"198.18.2.2", nullptr},
                                         {"answer6.huz.test", nullptr},
                                         {"", nullptr},
                                         {"[]", nullptr}}) {
    const std::optional<TIpAddress> Address = ParseIpv6Literal(C.Text);
    if (C.Shown) {
      // Must be fatal, since the next line dereferences the optional. A failure here therefore
      // also ends the remaining cases.
      ASSERT_TRUE(Address) << C.Text;
      EXPECT_EQ(AddressText(*Address), C.Shown) << C.Text;
    } else {
      EXPECT_FALSE(Address) << C.Text;
    }
  }
  // The explicit length of 5 keeps the NUL and the x after it in the array. Parsing that stopped
  // at the NUL would see only ::1 and accept it.
  EXPECT_FALSE(ParseIpv6Literal(QByteArray("::1\0x", 5)));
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
  // Several resolver results share one code: EAI_SERVICE and EAI_MEMORY map to 11003 just as
  // EAI_FAIL does. A result of 0 stays 0.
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
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no lookup is made against
    // the machine's ordinary resolver.
    ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
  }
};

// IPv4 first: IPv6 only for a name without any IPv4 address; a name that fails both ways keeps
// its IPv4 error.
TEST_F(HostLookupNames, Blocking) {
  struct Case {
    const char* Name;
    const char* Address;  // nullptr: not found
    int Error;
  };
  for (const Case& C : std::vector<Case>{{TestHosts::AnswerName, TestHosts::Answer, 0},
                                         {TestHosts::Answer6Name, TestHosts::Answer6, 0},
                                         {TestHosts::BothName, TestHosts::Answer, 0},
                                         {TestHosts::UnknownName, nullptr, 11001},
                                         {TestHosts::SlowName, nullptr, 11001}}) {
    QByteArray Name;
    TIpAddress Address;
    // Starts at a value no case expects, so a 0 after a successful lookup shows that the call
    // itself set it.
    int Error = -1;
    EXPECT_EQ(THostLookup::GetHostByName(C.Name, Name, Address, Error), C.Address != nullptr)
        << C.Name;
    EXPECT_EQ(Error, C.Error) << C.Name;
    // After a failed lookup only the return value and the error are checked; Name and Address are
    // left out.
    if (!C.Address) continue;
    EXPECT_EQ(Name, C.Name);
    EXPECT_EQ(AddressText(Address), C.Address) << C.Name;
  }
}

// One completion as the callback saw it. Address is empty whenever Error is nonzero.
struct Completed {
  quint32 Handle;
  quint16 Error;
  QByteArray Address;
  bool OnUiThread;
};

// Collects a THostLookup's completions.
class Collector {
 public:
  // The callback captures this, so a Collector has to stay at the address where it was built.
  Collector()
      : Lookup([this](quint32 Handle, quint16 Error, const TIpAddress& Address) {
          // The thread has to be compared inside the callback, as only there does currentThread()
          // name the thread that delivers.
          Done.push_back({Handle, Error, Error ? QByteArray() : AddressText(Address),
                          QThread::currentThread() == QCoreApplication::instance()->thread()});
        }) {}
  // Declared before Lookup, so it is built first and destroyed last: the vector the callback
  // writes to exists for as long as Lookup does.
  std::vector<Completed> Done;
  THostLookup Lookup;
};

TEST_F(HostLookupNames, CompletionsArriveOnTheUiThreadWithTheirHandles) {
  Collector C;
  int Error = -1;
  const quint32 First = C.Lookup.Start(TestHosts::AnswerName, Error);
  EXPECT_EQ(Error, 0);
  const quint32 Second = C.Lookup.Start(TestHosts::UnknownName, Error);
  const quint32 Third = C.Lookup.Start(TestHosts::Answer6Name, Error);
  EXPECT_NE(First, 0u);
  EXPECT_NE(Second, 0u);
  EXPECT_NE(First, Second);
  // Nothing arrives before the event loop runs.
  EXPECT_TRUE(C.Done.empty());
  // Runs until all three completions are in, the failed one included, since a lookup that finds
  // nothing also reports back.
  ASSERT_TRUE(WaitFor([&] { return C.Done.size() == 3; }));
  for (const Completed& D : C.Done) {
    EXPECT_TRUE(D.OnUiThread);
    // Results are matched by handle because the order in which the lookups finish isn't fixed.
    if (D.Handle == First || D.Handle == Third) {
      EXPECT_EQ(D.Error, 0);
      EXPECT_EQ(D.Address, D.Handle == First ? TestHosts::Answer : TestHosts::Answer6);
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
  // The first cancel succeeds with 0. A repeated cancel and a handle that Start didn't return both
  // give WSAEINVAL.
  EXPECT_EQ(C.Lookup.Cancel(Slow), 0);
  EXPECT_EQ(C.Lookup.Cancel(Slow), THostLookup::WSAEINVAL);
  EXPECT_EQ(C.Lookup.Cancel(12345), THostLookup::WSAEINVAL);
  ASSERT_TRUE(WaitFor([&] { return Witness.Done.size() == 1; }));
  // Handles events still queued when the wait ended, so that a stray completion for the cancelled
  // handle would be counted below.
  QCoreApplication::processEvents();
  // Fatal because the next line indexes the first element. Exactly one entry means Fast arrived
  // and Slow did not.
  ASSERT_EQ(C.Done.size(), 1u);
  EXPECT_EQ(C.Done[0].Handle, Fast);
}

TEST_F(HostLookupNames, DestroyedOwnerIsNeverReached) {
  Collector Witness;
  int Error = 0;
  {
    // Held by pointer so that leaving the block destroys it and frees its memory while its two
    // slow lookups are still pending.
    auto Gone = std::make_unique<Collector>();
    Gone->Lookup.Start(TestHosts::SlowName, Error);
    Gone->Lookup.Start(TestHosts::SlowName, Error);
    // Started after the other two for the same slow name, so its completion marks the point by
    // which theirs should have ended.
    Witness.Lookup.Start(TestHosts::SlowName, Error);
  }
  // The destroyed collector's workers end meanwhile; under AddressSanitizer a worker that reached
  // it would fail here.
  ASSERT_TRUE(WaitFor([&] { return Witness.Done.size() == 1; }));
  QCoreApplication::processEvents();
  // The slow name ends as not found, the same 11001 that the blocking lookup gives for it.
  EXPECT_EQ(Witness.Done[0].Error, 11001);
}

}  // namespace
