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

class TMain {
 public:
  // Ping is the component the cycle probes with; it gets the window's design settings here (56
  // data bytes, 8000 ms time-out, TTL 64). The other parts must outlive this object.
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
  // Saves Config to SettingsFileName, the passwords to the store, waiting for the store with the
  // event loop running (a wait of the cycle: what comes meanwhile runs after it). Returns what
  // failed as one line of Windows-1252 text, empty when all went well.
  QByteArray SaveConfig();

  // The ping component's events. They act on the entry whose serving started the lookup.
  void PingDnsLookupDone(QObject* Sender, quint16 Error);
  void PingEchoRequest(QObject* Sender, TICMP* Icmp);
  void PingEchoReply(QObject* Sender, TICMP* Icmp, qint32 Error);
  void PingDisplay(QObject* Sender, TICMP* Icmp, const QByteArray& Msg);

  const QByteArray SettingsFileName;
  TSettingsBlock Config;
  std::array<QByteArray, EntryCount> StatusText;  // entry n at index n - 1; never saved
  quint8 CycleStatus = esActive;
  qint32 CurrentEntry = 0;  // 0 until the first tick, then 1 to 10
  bool HideOnStart = false;
  qint32 StartTicks = 0;
  // The entry whose serving started the lookup and echo under way (or last run): the ping
  // events and their messages belong to it, not to whatever entry a later tick has reached.
  qint32 LookupEntry = 0;
  QTimer Tmr;
  std::unique_ptr<TPing> Ping;

 private:
  class TWaitScope;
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
  void ToggleCycle();
  void ShowCycleStatus();
  void ServeEntry(qint32 N);
  void PlayServeSound();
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

  int Waits = 0;
  std::deque<std::function<void()>> Queued;
  bool TickDue = false;
  bool Ending = false;
  bool Shown = false;         // FormShow ran once
  bool PasswordsDue = false;  // the file is loaded, the store not yet asked

  TMainView& View;
  TCredentialStore& Store;
  TDriveConnection& Drive;
  TServeSound& Sound;
};
