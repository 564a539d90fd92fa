#include "app/ProbeCommand.h"

#include "probe/Ping.h"
#include "probe/PingText.h"

#include <QEventLoop>

#include <cstdio>
#include <memory>

namespace {

void PrintLine(const QByteArray& Line) {
  std::fwrite(Line.constData(), 1, size_t(Line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int ProbeCommand(const QString& Host, const QString& Timeout) {
  qint32 TimeoutMs = 8000;
  if (!Timeout.isNull()) {
    bool Ok = false;
    TimeoutMs = Timeout.toInt(&Ok);
    if (!Ok || TimeoutMs < 0) {
      std::fprintf(stderr, "huz: --timeout needs a number of milliseconds, not '%s'\n",
                   qPrintable(Timeout));
      return 2;
    }
  }
  if (Host.isEmpty()) {
    std::fprintf(stderr, "huz: --probe needs a host name or address\n");
    return 2;
  }
  const QByteArray Address = Host.toLocal8Bit();

  std::unique_ptr<TPing> Ping;
  try {
    Ping = std::make_unique<TPing>(nullptr);
  } catch (const TICMPException& Error) {
    std::fprintf(stderr, "huz: %s\n", Error.what());
    return 3;
  }
  Ping->SetSize(56);
  Ping->SetTimeout(TimeoutMs);
  Ping->SetTTL(64);

  bool Answered = false;
  bool Ended = false;
  QEventLoop Loop;
  Ping->OnDisplay = [](QObject*, TICMP*, const QByteArray& Msg) { PrintLine(Msg); };
  Ping->OnEchoRequest = [&Ping](QObject*, TICMP*) { PrintLine(TPingText::Sending(*Ping)); };
  Ping->OnEchoReply = [&Ping, &Answered](QObject*, TICMP*, qint32 Error) {
    Answered = Error != 0;
    PrintLine(Answered ? TPingText::Received(*Ping) : TPingText::CannotPing(*Ping));
  };
  Ping->OnDnsLookupDone = [&](QObject*, quint16 Error) {
    if (Error != 0) {
      PrintLine(TPingText::UnknownHost(Address));
    } else {
      PrintLine(TPingText::HostIs(Address, Ping->LookupResult()));
      Ping->SetAddress(Ping->LookupResult());
      Ping->SendEcho();
    }
    Ended = true;
    Loop.quit();
  };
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
