// TPing: lookups through the event loop, the handle discipline, and the probe as the connection
// cycle drives it, against the test hosts.
#include "probe/Ping.h"

#include "probe/PingText.h"
#include "tests/support/TestHosts.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include <vector>

namespace {

// Records a component's lookup completions, checking the Sender of each.
struct LookupEvents {
  // Takes over the component's completion handler, which keeps a pointer to this record. No lookup
  // may still be running when the record goes out of scope, because destroying a TPing during a
  // lookup calls the handler once more.
  explicit LookupEvents(TPing& Ping) {
    Ping.OnDnsLookupDone = [this, &Ping](QObject* Sender, quint16 Error) {
      EXPECT_EQ(Sender, &Ping);
      Errors.push_back(Error);
      // Copied at each completion, because the next lookup replaces LookupResult(). Errors[i] and
      // Results[i] thus belong to the same lookup.
      Results.push_back(Ping.LookupResult());
    };
  }
  std::vector<quint16> Errors;
  std::vector<QByteArray> Results;
};

class PingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestHosts::Inside()) << "run under tests/support/with-test-hosts";
  }
  // Waits until a slow lookup started now has ended: by then every slow lookup started
  // earlier has ended too, and its completion, if any, has been posted.
  static void WaitForSlowLookups() {
    // A component of its own, so that waiting leaves the tested component's handle, result and
    // handlers alone.
    TPing Witness(nullptr);
    LookupEvents Done(Witness);
    Witness.ResolveHost(TestHosts::SlowName);
    ASSERT_TRUE(WaitFor([&] { return !Done.Errors.empty(); }));
    // The wait may end on the witness's completion while another one is still queued; this
    // delivers it, so that a stale completion shows up before the caller checks.
    QCoreApplication::processEvents();
  }
};

TEST_F(PingTest, PropertiesAreTheEngines) {
  TPing Ping(nullptr);
  EXPECT_EQ(Ping.Size(), 56);
  EXPECT_EQ(Ping.Timeout(), 4000);
  EXPECT_EQ(Ping.TTL(), 64);
  EXPECT_EQ(Ping.LastErrorText(), "No error");
  // A handle of 0 means that no lookup is in progress.
  EXPECT_EQ(Ping.LookupHandle(), 0u);
  Ping.SetSize(10);
  Ping.SetTimeout(8000);
  Ping.SetTTL(1);
  Ping.SetAddress("127.1");
  EXPECT_EQ(Ping.Size(), 10);
  EXPECT_EQ(Ping.Timeout(), 8000);
  EXPECT_EQ(Ping.TTL(), 1);
  EXPECT_EQ(Ping.Address(), "127.1");
}

TEST_F(PingTest, DottedAddressesCompleteInsideResolveHost) {
  TPing Ping(nullptr);
  LookupEvents Done(Ping);
  Ping.ResolveHost("10.0.0.5");
  Ping.ResolveHost("127.1");
  // The event loop has not run since the calls, so both completions must have come from inside
  // ResolveHost.
  EXPECT_EQ(Done.Errors, (std::vector<quint16>{0, 0}));
  EXPECT_EQ(Done.Results, (std::vector<QByteArray>{"10.0.0.5", "127.0.0.1"}));
  EXPECT_EQ(Ping.LookupHandle(), 0u);
}

TEST_F(PingTest, NamesCompleteFromTheEventLoop) {
  TPing Ping(nullptr);
  LookupEvents Done(Ping);
  Ping.ResolveHost(TestHosts::AnswerName);
  EXPECT_NE(Ping.LookupHandle(), 0u);
  // Even if the worker has already finished, nothing is reported before the event loop runs.
  EXPECT_TRUE(Done.Errors.empty());
  ASSERT_TRUE(WaitFor([&] { return !Done.Errors.empty(); }));
  EXPECT_EQ(Done.Errors, std::vector<quint16>{0});
  EXPECT_EQ(Ping.LookupResult(), TestHosts::Answer);
  EXPECT_EQ(Ping.LookupHandle(), 0u);

  // inet_addr can't tell 255.255.255.255 from a failure: it goes to the lookup.
  Ping.ResolveHost("255.255.255.255");
  EXPECT_NE(Ping.LookupHandle(), 0u);
  ASSERT_TRUE(WaitFor([&] { return Done.Errors.size() == 2; }));
  EXPECT_EQ(Done.Errors[1], 0);
  EXPECT_EQ(Done.Results[1], "255.255.255.255");

  // A failure leaves the result empty even after a success.
  Ping.ResolveHost(TestHosts::UnknownName);
  ASSERT_TRUE(WaitFor([&] { return Done.Errors.size() == 3; }));
  EXPECT_EQ(Done.Errors[2], 11001);
  EXPECT_EQ(Ping.LookupResult(), "");
}

TEST_F(PingTest, ReplacedLookupIsDroppedAndCannotOverwriteTheNewerResult) {
  TPing Ping(nullptr);
  LookupEvents Done(Ping);
  Ping.ResolveHost(TestHosts::SlowName);
  const quint32 First = Ping.LookupHandle();
  Ping.ResolveHost(TestHosts::AnswerName);
  // The handles must differ for a late completion of the first lookup to be told from one of the
  // second.
  EXPECT_NE(Ping.LookupHandle(), First);
  ASSERT_TRUE(WaitFor([&] { return !Done.Errors.empty(); }));
  // Without this wait the test would pass merely because the slow lookup had not ended yet.
  // Replacing a lookup reports nothing for the old one, unlike CancelLookup with its 10004.
  WaitForSlowLookups();
  EXPECT_EQ(Done.Errors, std::vector<quint16>{0});
  EXPECT_EQ(Ping.LookupResult(), TestHosts::Answer);
}

TEST_F(PingTest, CancelLookup) {
  TPing Ping(nullptr);
  LookupEvents Done(Ping);
  Ping.CancelLookup();  // nothing in progress: nothing happens
  EXPECT_TRUE(Done.Errors.empty());
  Ping.ResolveHost(TestHosts::SlowName);
  Ping.CancelLookup();
  // The cancel is reported before CancelLookup returns, with no event loop involved.
  EXPECT_EQ(Done.Errors, std::vector<quint16>{10004});
  EXPECT_EQ(Ping.LookupHandle(), 0u);
  EXPECT_EQ(Ping.LookupResult(), "");
  WaitForSlowLookups();
  EXPECT_EQ(Done.Errors, std::vector<quint16>{10004});
}

TEST_F(PingTest, DestructionDuringALookupReportsTheCancelAndNothingLater) {
  QObject* Owner = new QObject;
  TPing* Ping = new TPing(Owner);
  std::vector<quint16> Errors;
  // The handler runs while the component is being destroyed, so it only compares the pointer and
  // writes to a vector that outlives the component.
  Ping->OnDnsLookupDone = [&Errors, Ping](QObject* Sender, quint16 Error) {
    EXPECT_EQ(Sender, Ping);
    Errors.push_back(Error);
  };
  Ping->ResolveHost(TestHosts::SlowName);
  delete Owner;  // the owner takes the component with it
  EXPECT_EQ(Errors, std::vector<quint16>{10004});
  // The worker ends after the component is gone; under AddressSanitizer a worker or a completion
  // that reached it would fail here.
  WaitForSlowLookups();
  EXPECT_EQ(Errors, std::vector<quint16>{10004});
}

// Drives the component as the connection cycle does and collects the lines it shows.
struct CycleLines {
  // Address is captured by value, since a lookup may complete long after the constructor has
  // returned.
  CycleLines(TPing& Ping, const QByteArray& Address) {
    Ping.OnDisplay = [this, &Ping](QObject* Sender, TICMP* Icmp, const QByteArray& Msg) {
      EXPECT_EQ(Sender, &Ping);
      EXPECT_NE(Icmp, nullptr);
      Lines.push_back(Msg);
    };
    Ping.OnEchoRequest = [this, &Ping](QObject* Sender, TICMP* Icmp) {
      EXPECT_EQ(Sender, &Ping);
      EXPECT_NE(Icmp, nullptr);
      Lines.push_back(TPingText::Sending(Ping));
    };
    Ping.OnEchoReply = [this, &Ping](QObject* Sender, TICMP* Icmp, qint32 Error) {
      EXPECT_EQ(Sender, &Ping);
      EXPECT_NE(Icmp, nullptr);
      // Despite its name, Error works as a count of replies: nonzero means that the host answered,
      // 0 that the echo failed.
      Lines.push_back(Error ? TPingText::Received(Ping) : TPingText::CannotPing(Ping));
      Ended = true;
    };
    Ping.OnDnsLookupDone = [this, &Ping, Address](QObject*, quint16 Error) {
      if (Error != 0) {
        Lines.push_back(TPingText::UnknownHost(Address));
        Ended = true;
        return;
      }
      Lines.push_back(TPingText::HostIs(Address, Ping.LookupResult()));
      Ping.SetAddress(Ping.LookupResult());
      // SendEcho returns only when the echo is over, so the request and reply handlers add their
      // lines during this call. The address set is the lookup's result, not the name, which is why
      // the Sending line shows the numeric address twice.
      Ping.SendEcho();
    };
  }
  std::vector<QByteArray> Lines;
  bool Ended = false;
};

TEST_F(PingTest, ProbeAsTheCycleDoesIt) {
  TPing Ping(nullptr);
  Ping.SetSize(56);
  Ping.SetTimeout(8000);
  Ping.SetTTL(64);
  struct Case {
    QByteArray Address;
    std::vector<QByteArray> Lines;  // the last one as a pattern
  };
  const std::vector<Case> Cases{
      {"answer.huz.test",
       {"Host 'answer.huz.test' is 198.18.2.2", "Sending 56 bytes to 198.18.2.2 (198.18.2.2)",
        "Received 56 bytes from 198.18\\.2\\.2 in \\d+ msecs"}},
      {"198.18.4.2",
       {"Host '198.18.4.2' is 198.18.4.2", "Sending 56 bytes to 198.18.4.2 (198.18.4.2)",
        "Cannot ping host \\(198\\.18\\.4\\.2\\) : Destination host unreachable"}},
      {"nosuch.huz.test", {"Unknown Host 'nosuch\\.huz\\.test'"}},
      {"answer6.huz.test",
       {"Host 'answer6.huz.test' is 2001:db8:2::2",
        "Sending 56 bytes to 2001:db8:2::2 (2001:db8:2::2)",
        "Received 56 bytes from 2001:db8:2::2 in \\d+ msecs"}},
      {"2001-db8-4--2.ipv6-literal.net",
       {"Host '2001-db8-4--2.ipv6-literal.net' is 2001:db8:4::2",
        "Sending 56 bytes to 2001:db8:4::2 (2001:db8:4::2)",
        "Cannot ping host \\(2001:db8:4::2\\) : Destination host unreachable"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Address.toStdString());
    // A new record for each address replaces all four handlers before the next lookup starts, so
    // none is called with the previous, destroyed record.
    CycleLines Cycle(Ping, C.Address);
    Ping.ResolveHost(C.Address);
    ASSERT_TRUE(WaitFor([&] { return Cycle.Ended; }, 10000));
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(Cycle.Lines.size(), C.Lines.size());
    // Leaves out the last line, whose time in msecs varies: of three lines, 0 and 1 are compared
    // as text and 2 as a pattern. The unknown host has one line, so the loop does nothing.
    for (size_t I = 0; I + 1 < C.Lines.size(); ++I) EXPECT_EQ(Cycle.Lines[I], C.Lines[I]);
    EXPECT_TRUE(QRegularExpression("^" + QString(C.Lines.back()) + "$")
                    .match(QString(Cycle.Lines.back()))
                    .hasMatch())
        << Cycle.Lines.back().constData();
  }
}

TEST_F(PingTest, UnusableAddressIsDisplayedAndNothingIsSent) {
  TPing Ping(nullptr);
  CycleLines Cycle(Ping, "");
  Ping.SetAddress("255.255.255.255");
  EXPECT_EQ(Ping.SendEcho(), 0);
  EXPECT_EQ(Cycle.Lines, std::vector<QByteArray>{"Invalid host address"});
  // An address refused before sending brings no reply event, only the text and the return value 0.
  EXPECT_FALSE(Cycle.Ended);
}

}  // namespace
