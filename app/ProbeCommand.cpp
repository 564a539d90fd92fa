/*
 * Runs one name lookup and then one echo, driven by callbacks on a single TPing, and turns the
 * outcome into an exit code. The lookup's end triggers the echo, and one time budget covers both.
 * The handlers share Answered and Ended with the function body, so they are set before ResolveHost
 * is called.
 */
#include "app/ProbeCommand.h"

#include "app/EscapedLine.h"
#include "app/OpenPing.h"
#include "engine/MainForm.h"
#include "probe/Ping.h"
#include "probe/PingText.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void PrintLine(const QByteArray& Text) {
  const QByteArray Line = EscapedLine(Text);
  std::fwrite(Line.constData(), 1, size_t(Line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int ProbeCommand(const QByteArray& Address, const std::optional<QByteArray>& Timeout) {
  qint32 TimeoutMs = TMain::EchoTimeout;
  if (Timeout) {
    bool Ok = false;
    TimeoutMs = Timeout->toInt(&Ok);
    // Text that is no number or overflows an int clears Ok; 0 is accepted.
    if (!Ok || TimeoutMs < 0) {
      std::fprintf(stderr, "huz: --timeout needs a number of milliseconds, not '%s'\n",
                   Timeout->constData());
      return 2;
    }
  }
  if (Address.isEmpty()) {
    std::fprintf(stderr, "huz: --probe needs a host name or address\n");
    return 2;
  }

  std::unique_ptr<TPing> Ping = OpenPing();
  if (!Ping) return 3;
  Ping->SetSize(TMain::EchoSize);
  Ping->SetTTL(TMain::EchoTTL);
  // Counting starts before the lookup: with 3000 ms and a lookup of 1200 ms, the echo gets 1800.
  const QDeadlineTimer Deadline(TimeoutMs);

  bool Answered = false;
  bool Ended = false;
  QEventLoop Loop;
  Ping->OnDisplay = [](QObject*, TICMP*, const QByteArray& Msg) { PrintLine(Msg); };
  Ping->OnEchoRequest = [&Ping](QObject*, TICMP*) { PrintLine(TPingText::Sending(*Ping)); };
  Ping->OnEchoReply = [&Ping, &Answered](QObject*, TICMP*, qint32 Error) {
    // Here a nonzero Error means that the reply came; 0 means failure.
    Answered = Error != 0;
    PrintLine(Answered ? TPingText::Received(*Ping) : TPingText::CannotPing(*Ping));
  };
  Ping->OnDnsLookupDone = [&](QObject*, quint16 Error) {
    if (Error != 0) {
      PrintLine(TPingText::UnknownHost(Address));
    } else {
      PrintLine(TPingText::HostIs(Address, Ping->LookupResult()));
      Ping->SetAddress(Ping->LookupResult());
      Ping->SetTimeout(qint32(qMax<qint64>(0, Deadline.remainingTime())));
      Ping->SendEcho();
    }
    // Set on failure too. A quit before exec is forgotten, so the flag keeps a lookup that has
    // already ended from entering the loop.
    Ended = true;
    Loop.quit();
  };
  // A resolver that never answers would hold the probe for its own time-out (10 s here): the
  // lookup is cancelled at the deadline, which reports it as an unknown host.
  QTimer LookupDeadline;
  LookupDeadline.setSingleShot(true);
  QObject::connect(&LookupDeadline, &QTimer::timeout, &Loop, [&] {
    try {
      Ping->CancelLookup();
    } catch (const std::exception& Error) {
      std::fprintf(stderr, "huz: %s\n", Error.what());
      // Without this quit, nothing might end the loop after a failed cancel; Answered is still
      // false, so the result is 1.
      Loop.quit();
    }
  });
  LookupDeadline.start(TimeoutMs);
  try {
    // A dotted address ends inside ResolveHost; a name ends from the event loop.
    Ping->ResolveHost(Address);
    if (!Ended) Loop.exec();
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "huz: %s\n", Error.what());
    return 1;
  }
  return Answered ? 0 : 1;
}
