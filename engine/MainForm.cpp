#include "engine/MainForm.h"

#include "engine/MainView.h"
#include "platform/CodePage.h"
#include "platform/DriveConnection.h"
#include "platform/ServeSound.h"
#include "probe/Ping.h"
#include "probe/PingText.h"

#include <QCoreApplication>
#include <QDateTime>

#include <exception>
#include <vector>

namespace {

// Leading and trailing blanks and control characters removed, as the entry's texts are trimmed
// for the tooltip and for choosing the name to cancel by.
QByteArray Trim(const QByteArray& Text) {
  qsizetype First = 0;
  qsizetype Last = Text.size();
  while (First < Last && quint8(Text[First]) <= ' ') ++First;
  while (Last > First && quint8(Text[Last - 1]) <= ' ') --Last;
  return Text.mid(First, Last - First);
}

}  // namespace

// Marks the stretch of the cycle that waits (the echo and the connection or cancel after it, a
// load from the store): entry points that run meanwhile keep their work for afterwards.
class TMain::TWaitScope {
 public:
  explicit TWaitScope(TMain& Main) : Main(Main) { ++Main.Waits; }
  ~TWaitScope() {
    if (--Main.Waits == 0) Main.ReplayLater();
  }
  TWaitScope(const TWaitScope&) = delete;
  TWaitScope& operator=(const TWaitScope&) = delete;

 private:
  TMain& Main;
};

TMain::TMain(TMainView& View, TCredentialStore& Store, TDriveConnection& Drive, TServeSound& Sound,
             const QByteArray& SettingsFileName, std::unique_ptr<TPing> Ping)
    : FSettingsFileName(SettingsFileName),
      Ping(std::move(Ping)),
      View(View),
      Store(Store),
      Drive(Drive),
      Sound(Sound) {
  this->Ping->SetSize(EchoSize);
  this->Ping->SetTimeout(EchoTimeout);
  this->Ping->SetTTL(EchoTTL);
  this->Ping->OnDnsLookupDone = [this](QObject* Sender, quint16 Error) {
    PingDnsLookupDone(Sender, Error);
  };
  this->Ping->OnEchoRequest = [this](QObject* Sender, TICMP* Icmp) {
    PingEchoRequest(Sender, Icmp);
  };
  this->Ping->OnEchoReply = [this](QObject* Sender, TICMP* Icmp, qint32 Error) {
    PingEchoReply(Sender, Icmp, Error);
  };
  this->Ping->OnDisplay = [this](QObject* Sender, TICMP* Icmp, const QByteArray& Msg) {
    PingDisplay(Sender, Icmp, Msg);
  };
  QObject::connect(&FTmr, &QTimer::timeout, &FTmr, [this] { TmrTimer(); });
  // Precise: a coarse timer may fire 5% early.
  Settle.setTimerType(Qt::PreciseTimer);
  Settle.setSingleShot(true);
  Settle.setInterval(SettleMilliseconds);
  QObject::connect(&Settle, &QTimer::timeout, &Settle, [this] {
    Enter([this] {
      CatchUpNext = 1;
      CatchUp();
    });
  });
  // One turn of the event loop after a serve of the pass has ended, so that what came during it
  // runs first.
  CatchUpStep.setSingleShot(true);
  CatchUpStep.setInterval(0);
  QObject::connect(&CatchUpStep, &QTimer::timeout, &CatchUpStep,
                   [this] { Enter([this] { CatchUp(); }); });
}

TMain::~TMain() {
  FTmr.stop();
  Settle.stop();
  CatchUpStep.stop();
  Ping->OnDnsLookupDone = nullptr;
  Ping->OnEchoRequest = nullptr;
  Ping->OnEchoReply = nullptr;
  Ping->OnDisplay = nullptr;
}

template <typename THandler>
void TMain::Guarded(THandler&& Handler) {
  try {
    Handler();
  } catch (const std::exception& Error) {
    View.ShowError(Error.what());
  } catch (...) {
    View.ShowError("Unknown exception");
  }
}

void TMain::Enter(std::function<void()> Command) {
  if (Ending) return;
  if (Waits > 0 || !Queued.empty()) {
    Queued.push_back(std::move(Command));
    return;
  }
  Guarded(Command);
}

void TMain::ReplayLater() {
  // A tick that fell due during a catch-up pass waits for its end.
  if (Ending || (Queued.empty() && (!TickDue || CatchingUp()))) return;
  // Tmr as the context: a replay still queued when this object goes is dropped with it.
  QTimer::singleShot(0, &FTmr, [this] { Replay(); });
}

void TMain::Replay() {
  if (Waits > 0 || Ending) return;  // the end of that wait replays again
  if (!Queued.empty()) {
    const std::function<void()> Command = std::move(Queued.front());
    Queued.pop_front();
    Guarded(Command);
  } else if (TickDue && !CatchingUp()) {
    TickDue = false;
    Guarded([this] { Tick(); });
  }
  ReplayLater();
}

void TMain::EndProgram() {
  Ending = true;
  FTmr.stop();
  Settle.stop();
  CatchUpStep.stop();
  CatchUpNext = 0;
  Queued.clear();
  TickDue = false;
  QCoreApplication::exit(0);
}

double TMain::Now() {
  const QDateTime Local = QDateTime::currentDateTime();
  return double(QDate(1899, 12, 30).daysTo(Local.date())) +
         Local.time().msecsSinceStartOfDay() / 86400000.0;
}

void TMain::FormCreate() {
  Guarded([this] {
    const bool Loaded = LoadSettingsFile(FSettingsFileName, FConfig, SettingsFileSize);
    if (!Loaded) SetDefaults(FConfig);
    PasswordsDue = Loaded;
    FCycleStatus = esActive;
    FCurrentEntry = 0;
    ToggleCycle();
    // The interval is set only here: a change in the entry dialog counts from the next start.
    // A QTimer of 0 ms would fire continuously; such an interval never ticks.
    if (FConfig.TimerInterval > 0) {
      FTmr.setInterval(FConfig.TimerInterval);
      FTmr.start();
    }
    View.SetTrayActive(true);
    FHideOnStart = true;
    StartTicks = 0;
    // The window shows before the store is asked: at the first turn of the event loop, unless
    // the first tick comes before.
    if (PasswordsDue) QTimer::singleShot(0, &FTmr, [this] { Enter([this] { LoadPasswords(); }); });
  });
}

void TMain::WithPasswords(std::function<void()> Command) {
  Enter([this, Command = std::move(Command)] {
    if (LoadPasswords()) Command();
  });
}

bool TMain::LoadPasswords() {
  if (PasswordsDue) {
    QString StoreError;
    {
      TWaitScope Waiting(*this);
      ::LoadPasswords(FConfig, Store, StoreError);
      PasswordsDue = false;
    }
    if (!Ending && !StoreError.isEmpty()) View.ShowFailure(ToCp1252(StoreError));
  }
  return !Ending;
}

QByteArray TMain::SaveConfig() {
  QString Failure;
  {
    TWaitScope Waiting(*this);
    Failure = SaveSettings(FSettingsFileName, FConfig, SettingsFileSize, Store);
  }
  // The store's failure and the file's come as two lines; the status panel has one.
  return ToCp1252(Failure.replace(QLatin1Char('\n'), QLatin1String("; ")));
}

void TMain::FormShow() {
  Enter([this] {
    View.RefreshList();
    ShowCycleStatus();
    View.SetCaption("Velmora Works Automatic Connection");
    // An autostarted cycle starts with the first show only: a later show (the window opened
    // from the tray to look at it) must neither stop nor start it.
    if (Shown) return;
    Shown = true;
    if (FConfig.AutoRunEnabled == 1) StartStop();
  });
}

void TMain::ToggleCycle() {
  if (FCycleStatus == esActive) {
    View.SetStartCaption("Start");
    View.SetMaintEnabled(true);
    View.SetStopMenuEnabled(false);
    View.SetStartMenuEnabled(true);
    FCycleStatus = esStopped;
    View.SetTrayToolTip("Status: Stopped");
  } else if (FCycleStatus == esStopped) {
    View.SetStartCaption("Stop");
    View.SetMaintEnabled(false);
    FCycleStatus = esActive;
    View.SetStopMenuEnabled(true);
    View.SetStartMenuEnabled(false);
  } else {
    return;
  }
  View.SetSoundChecked(FConfig.SoundEnabled != 0);
}

void TMain::ShowCycleStatus() {
  View.SetPanelText(1, StatusName(FCycleStatus), 0);
}

void TMain::btnStartClick() {
  Enter([this] { StartStop(); });
}

void TMain::SetSoundEnabled(bool Enabled) {
  Enter([this, Enabled] { ApplySound(Enabled); });
}

void TMain::ApplySound(bool Enabled) {
  FConfig.SoundEnabled = Enabled ? 1 : 0;
  View.SetSoundChecked(Enabled);
}

void TMain::SetEntryHold(qint32 N, bool Hold) {
  Enter([this, N, Hold] { FConfig.Entry(N).Status = Hold ? esHold : esActive; });
}

void TMain::ApplyEntry(qint32 N, const TEntryEdit& Edit) {
  Enter([this, N, Edit] {
    TConnectionEntry& Entry = FConfig.Entry(N);
    Entry.Name = Edit.Name.left(MaxStringLength);
    Entry.Address = Edit.Address.left(MaxStringLength);
    Entry.LocalName = Edit.LocalName.left(MaxStringLength);
    Entry.RemoteName = Edit.RemoteName.left(MaxStringLength);
    Entry.UserName = Edit.UserName.left(MaxStringLength);
    Entry.Password = Edit.Password.left(MaxStringLength);
    // An unchanged empty password may stand for one the store could not be asked for, which a
    // save must not remove.
    if (Edit.PasswordTyped) Entry.PasswordKnown = true;
    FConfig.TimerInterval = Edit.TimerInterval;
    FConfig.AutoRunEnabled = Edit.AutoRunEnabled ? 1 : 0;
    ApplySound(Edit.SoundEnabled);
  });
}

void TMain::EntryDialogDone(bool Save) {
  Enter([this, Save] {
    if (Save) {
      const QByteArray Failure = SaveConfig();
      if (!Failure.isEmpty()) View.ShowFailure(Failure);
    }
    View.RefreshList();
  });
}

void TMain::StartStop() {
  ToggleCycle();
  ShowCycleStatus();
  if (FCycleStatus != esStopped) Tick();
}

void TMain::TmrTimer() {
  if (Ending) return;
  if (Waits > 0 || !Queued.empty() || CatchingUp()) {
    TickDue = true;
    return;
  }
  Guarded([this] { Tick(); });
}

void TMain::Tick() {
  if (!LoadPasswords()) return;
  if (FHideOnStart) {
    if (FConfig.AutoRunEnabled == 1) {
      if (StartTicks > 0) {
        View.HideWindow();
        FHideOnStart = false;
      }
      ++StartTicks;
    } else {
      FHideOnStart = false;
    }
  }
  FCurrentEntry = FCurrentEntry >= 1 && FCurrentEntry < EntryCount ? FCurrentEntry + 1 : 1;
  View.SetPanelText(0, QByteArray::number(FCurrentEntry), 0);
  View.RepaintStatusBar();
  FConfig.Entry(FCurrentEntry).LastPing = Now();
  ShowCycleStatus();
  if (FCycleStatus == esActive) {
    ServeEntry(FCurrentEntry);
    View.ProcessMessages();
  } else {
    View.SetPanelText(2, "Global Status: " + StatusName(FCycleStatus), 0);
  }
}

void TMain::ServeEntry(qint32 N) {
  LookupEntry = N;
  const TConnectionEntry& Entry = FConfig.Entry(N);
  if (Entry.Status == esHold) {
    ShowMessageText("Status entry: " + StatusName(Entry.Status));
    return;
  }
  View.SetTrayToolTip("Executing: " + Trim(Entry.Name) + "." + '\r' +
                      "Status: " + StatusName(Entry.Status) + ".");
  ShowMessageText("Resolving host '" + Entry.Address + "'");
  FCycleStatus = esPinging;
  ShowCycleStatus();
  PlayServeSound();
  try {
    Ping->ResolveHost(Entry.Address);
  } catch (...) {
    // No lookup runs, so no completion will end the pinging state: end it here, or the
    // start/stop command could never leave it.
    FCycleStatus = esActive;
    ShowCycleStatus();
    throw;
  }
}

void TMain::NetworkChanged() {
  if (Ending) return;
  // The serve under way ends as it would; the pass goes no further, and a tick kept for its end
  // runs.
  CatchUpNext = 0;
  Settle.start();
  ReplayLater();
}

void TMain::CatchUpLater() {
  if (CatchingUp() && !Ending) CatchUpStep.start();
}

void TMain::CatchUp() {
  if (!CatchingUp()) return;
  // A serve under way (a tick's, or the pass's own name lookup) ends with a call of its own.
  if (FCycleStatus == esPinging) return;
  qint32 N = CatchUpNext;
  while (N <= EntryCount && FConfig.Entry(N).Status == esHold) ++N;
  if (FCycleStatus != esActive || N > EntryCount) {
    CatchUpNext = 0;
    ReplayLater();  // a tick that fell due meanwhile
    return;
  }
  CatchUpNext = N + 1;
  // Stamped as a tick stamps the entry it serves.
  FConfig.Entry(N).LastPing = Now();
  // A serve that throws has ended too: the pass goes on with the next entry.
  try {
    ServeEntry(N);
  } catch (...) {
    CatchUpLater();
    throw;
  }
  if (FCycleStatus != esPinging) CatchUpLater();
}

void TMain::PlayServeSound() {
  if (FConfig.SoundEnabled != 0 && FConfig.Entry(LookupEntry).Status == esActive) Sound.Play();
}

void TMain::ShowMessageText(const QByteArray& Text) {
  View.SetPanelText(2, Text, LookupEntry);
  View.RepaintStatusBar();
  if (LookupEntry >= 1 && LookupEntry <= EntryCount) FStatusText[LookupEntry - 1] = Text;
  View.RefreshList();
}

void TMain::PingDnsLookupDone(QObject* Sender, quint16 Error) {
  // From the event loop for a host name; from within the tick for a dotted address, which is
  // never during a wait.
  if (Ending) return;
  if (Waits > 0) {
    Queued.push_back([this, Sender, Error] { PingDnsLookupDone(Sender, Error); });
    return;
  }
  // Nothing may escape into the event loop.
  Guarded([this, Error] {
    if (LookupEntry < 1 || LookupEntry > EntryCount) return;  // no lookup of ours
    FCycleStatus = esActive;
    ShowCycleStatus();
    TConnectionEntry& Entry = FConfig.Entry(LookupEntry);
    if (Error != 0) {
      ShowMessageText(TPingText::UnknownHost(Entry.Address));
      Entry.Status = esActive;
      return;
    }
    ShowMessageText(TPingText::HostIs(Entry.Address, Ping->LookupResult()));
    Ping->SetAddress(Ping->LookupResult());
    TWaitScope Waiting(*this);
    Ping->SendEcho();
  });
  // That serve has ended.
  CatchUpLater();
}

void TMain::PingEchoRequest(QObject*, TICMP*) {
  ShowMessageText(TPingText::Sending(*Ping));
}

void TMain::PingEchoReply(QObject*, TICMP*, qint32 Error) {
  // An echo given up because the program ends is no answer: nothing follows from it.
  if (Ending) return;
  const qint32 N = LookupEntry;
  TConnectionEntry& Entry = FConfig.Entry(N);
  if (Error != 0) {
    ShowMessageText(TPingText::Received(*Ping));
    // A connection marked as made but gone since (ejected, lost at logout, or an esConnected
    // status loaded from the file) is made again.
    if (Entry.Status == esConnected && Drive.ConnectionExists(Entry.LocalName, Entry.RemoteName))
      return;
    if (Ending) return;
    const qint32 Result = ConnectEntry(N);
    if (!Ending) Entry.Status = Result == 0 ? esConnected : esActive;
    return;
  }
  ShowMessageText(TPingText::CannotPing(*Ping));
  // A connection whose cancel was refused (files were open on it) is still there: it is cancelled
  // again at each silent serve until it goes, as a connection marked as made but gone is made
  // again at each answer.
  if (Entry.Status == esConnected || Drive.ConnectionExists(Entry.LocalName, Entry.RemoteName))
    DisconnectEntry(N);
  if (!Ending) Entry.Status = esActive;
}

void TMain::PingDisplay(QObject*, TICMP*, const QByteArray& Msg) {
  ShowMessageText(Msg);
}

qint32 TMain::ConnectEntry(qint32 N) {
  const TConnectionEntry& Entry = FConfig.Entry(N);
  const TDriveConnection::TConnectResult Result =
      Drive.AddConnection(Entry.LocalName, Entry.RemoteName, Entry.UserName, Entry.Password);
  if (!Ending) ShowMessageText(Result.Message);
  return Result.Code;
}

void TMain::DisconnectEntry(qint32 N) {
  const TConnectionEntry& Entry = FConfig.Entry(N);
  // The share stays while another entry's local name still leads into it.
  std::vector<QByteArray> OtherLocalNames;
  for (int Other = 1; Other <= EntryCount; ++Other)
    if (Other != N && !Trim(FConfig.Entry(Other).LocalName).isEmpty())
      OtherLocalNames.push_back(FConfig.Entry(Other).LocalName);
  // The result is of no use: the entry becomes esActive whatever happened, and the next answer
  // of its host decides again.
  Drive.CancelConnection(Trim(Entry.LocalName).isEmpty() ? Entry.RemoteName : Entry.LocalName,
                         OtherLocalNames);
}
