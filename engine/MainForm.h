#pragma once
// TMain, the logic half of the main window: the settings it holds, the connection cycle that the
// timer drives, and the connecting and cancelling of the entries' shares. It talks to its window
// through TMainView; everything runs on the UI thread.
//
// The cycle is sequential: an echo and the connection or cancel that follows it finish before
// the next tick or command of the cycle starts. Those calls wait with the event loop running (see
// TLocalWait), so every entry point checks whether the cycle is waiting: a command that arrives
// meanwhile runs after the wait, in the order the commands came, and ticks that fell due run once
// after them, as timer messages coalesce.

#include "engine/Settings.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <array>
#include <deque>
#include <functional>
#include <memory>

class TCredentialStore;
class TDriveConnection;
class TICMP;
class TMainView;
class TPing;
class TServeSound;

// What the entry dialog's OK hands the cycle: the entry's six strings as the dialog holds them
// (Windows-1252), whether the password was typed, and the three global settings.
struct TEntryEdit {
  QByteArray Name, Address, LocalName, RemoteName, UserName, Password;
  bool PasswordTyped = false;
  qint32 TimerInterval = 0;
  bool SoundEnabled = false;
  bool AutoRunEnabled = false;
};

class TMain {
 public:
  // The echo the cycle sends, as the window's design settings give its ping component; --probe
  // sends the same.
  static constexpr qint32 EchoSize = 56;       // data bytes
  static constexpr qint32 EchoTimeout = 8000;  // milliseconds
  static constexpr qint32 EchoTTL = 64;

  // Ping is the component the cycle probes with; it gets the echo's settings here. The other
  // parts must outlive this object.
  TMain(TMainView& View, TCredentialStore& Store, TDriveConnection& Drive, TServeSound& Sound,
        const QByteArray& SettingsFileName, std::unique_ptr<TPing> Ping);
  // Detaches the ping events first: a lookup still pending is cancelled by Ping's destruction
  // and its event must not reach the window, which is going away too. Nothing is saved and no
  // connection is cancelled.
  ~TMain();
  TMain(const TMain&) = delete;
  TMain& operator=(const TMain&) = delete;

  // Start-up: loads the settings file or applies the defaults, stops the cycle, starts the timer
  // (never when TimerInterval is 0 or less) and shows the tray icon. The passwords that the file
  // leaves to the store come after, at the first turn of the event loop (see LoadPasswords).
  void FormCreate();
  // Each time the window goes from hidden to shown; with AutoRunEnabled, the first show starts
  // the cycle.
  void FormShow();
  // Ends the program: a wait under way is given up, nothing more of the cycle runs (no message,
  // no status change, no connection or cancel) and the event loop ends with 0. Nothing is saved.
  void EndProgram();
  // Whether the cycle is waiting for an echo, a connection, a cancel or the password store.
  bool Waiting() const { return Waits > 0; }
  // Whether the passwords have come from the store (see FormCreate).
  bool PasswordsRead() const { return !PasswordsDue; }
  // Runs Command as Enter does, once the passwords have come from the store: after the read under
  // way, or after reading them now when that has not started yet.
  void WithPasswords(std::function<void()> Command);
  // The start/stop command; the menu items do the same.
  void btnStartClick();
  void mnuStartClick() { btnStartClick(); }
  void mnuStopClick() { btnStartClick(); }
  // The tick.
  void TmrTimer();
  // The sound switch (the Sound menu item, the entry dialog's OK), with the menu's check mark:
  // counts from the next serve, and reaches the file only with a save.
  void SetSoundEnabled(bool Enabled);
  // Runs Command, a handler entered from the event loop (the window's, the entry dialog's);
  // while the cycle waits, or commands that came during a wait are still to run, keeps it for
  // after them. Dropped once the program ends.
  void Enter(std::function<void()> Command);
  // A change of the network or a resume from sleep (the opt-in watch). Once changes have settled
  // (SettleMilliseconds with no further one), a catch-up pass serves every entry not on hold once,
  // in entry order, each serve as soon as the one before has ended; the timer's ticks wait
  // meanwhile, and the cycle then goes on from CurrentEntry. A change during a pass ends it after
  // the serve under way and starts the settling again. A stopped cycle runs no pass.
  void NetworkChanged();
  static constexpr int SettleMilliseconds = 2000;
  // Whether a catch-up pass runs.
  bool CatchingUp() const { return CatchUpNext > 0; }

  // The ping component's events. They act on the entry whose serving started the lookup.
  void PingDnsLookupDone(QObject* Sender, quint16 Error);
  void PingEchoRequest(QObject* Sender, TICMP* Icmp);
  void PingEchoReply(QObject* Sender, TICMP* Icmp, qint32 Error);
  void PingDisplay(QObject* Sender, TICMP* Icmp, const QByteArray& Msg);

  // The cycle's state, for the window and the entry dialog to show.
  const QByteArray& SettingsFileName() const { return FSettingsFileName; }
  const TSettingsBlock& Config() const { return FConfig; }
  // Entry n's last message at index n - 1; never saved.
  const std::array<QByteArray, EntryCount>& StatusText() const { return FStatusText; }
  quint8 CycleStatus() const { return FCycleStatus; }
  qint32 CurrentEntry() const { return FCurrentEntry; }  // 0 until the first tick, then 1 to 10
  bool HideOnStart() const { return FHideOnStart; }
  const QTimer& Tmr() const { return FTmr; }
  // Whether the entry dialog may open: only while the cycle is stopped and not waiting.
  bool MaintenanceAllowed() const { return FCycleStatus == esStopped && !Waiting(); }

  // The entry dialog's commands. Its Hold box: entry N on hold, or active when Hold is off,
  // whatever its status was.
  void SetEntryHold(qint32 N, bool Hold);
  // Its OK: the six strings of entry N, cut to the 255 characters a string field holds, and the
  // three settings; the password counts as known only when it was typed. Status and LastPing
  // stay the cycle's.
  void ApplyEntry(qint32 N, const TEntryEdit& Edit);
  // What follows its OK or OK/Save: with Save, SaveConfig, a failure shown by the view; then the
  // list refreshed.
  void EntryDialogDone(bool Save);

 private:
  class TWaitScope;
  // Saves Config to SettingsFileName, the passwords to the store, waiting for the store with the
  // event loop running (a wait of the cycle: what comes meanwhile runs after it). Returns what
  // failed as one line of Windows-1252 text, empty when all went well.
  QByteArray SaveConfig();
  // Runs what came during a wait, one command per turn of the event loop, then a due tick.
  void ReplayLater();
  void Replay();
  // The start/stop command and the tick themselves, for the calls from within the cycle.
  void StartStop();
  // Reads the passwords from the store once, waiting for it (a wait of the cycle); a failure
  // goes to the view's failure line. The first tick calls it before anything else. Returns false
  // once the program ends.
  bool LoadPasswords();
  void Tick();
  // The sound switch with the menu's check mark.
  void ApplySound(bool Enabled);
  void ToggleCycle();
  void ShowCycleStatus();
  void ServeEntry(qint32 N);
  void PlayServeSound();
  // The catch-up pass: serves its next entry once no serve is under way, or ends.
  void CatchUp();
  void CatchUpLater();
  // Panel 2 and the StatusText of LookupEntry, then the list.
  void ShowMessageText(const QByteArray& Text);
  qint32 ConnectEntry(qint32 N);
  void DisconnectEntry(qint32 N);
  // Runs Handler; an exception that leaves it goes to the view's error display, never into the
  // event loop.
  template <typename THandler>
  void Guarded(THandler&& Handler);
  // The current local time as days since 30 December 1899.
  static double Now();

  const QByteArray FSettingsFileName;
  TSettingsBlock FConfig;
  std::array<QByteArray, EntryCount> FStatusText;
  quint8 FCycleStatus = esActive;
  qint32 FCurrentEntry = 0;
  bool FHideOnStart = false;
  qint32 StartTicks = 0;
  // The entry whose serving started the lookup and echo under way (or last run): the ping
  // events and their messages belong to it, not to whatever entry a later tick has reached.
  qint32 LookupEntry = 0;
  QTimer FTmr;
  std::unique_ptr<TPing> Ping;

  int Waits = 0;
  std::deque<std::function<void()>> Queued;
  bool TickDue = false;
  bool Ending = false;
  bool Shown = false;         // FormShow ran once
  bool PasswordsDue = false;  // the file is loaded, the store not yet asked
  QTimer Settle;              // single shot: the changes have settled
  QTimer CatchUpStep;         // single shot, 0 ms: the pass's next step
  qint32 CatchUpNext = 0;     // the entry the pass looks at next, 0 when no pass runs

  TMainView& View;
  TCredentialStore& Store;
  TDriveConnection& Drive;
  TServeSound& Sound;
};
