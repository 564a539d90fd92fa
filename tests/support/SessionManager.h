#pragma once
// An X session manager of the test's own (XSMP, over libSM and libICE), driven step by step: it
// listens on a local ICE socket only, names it in SESSION_MANAGER for the programs the test
// starts, and asks its one client to save itself, as a checkpoint or at the session's end, and to
// die. What the client answers is recorded. Its messages are handled while the test waits
// (Pump(), called from WaitFor's condition).

#include <QByteArray>

#include <memory>

class TSessionManager {
 public:
  TSessionManager();
  ~TSessionManager();
  TSessionManager(const TSessionManager&) = delete;
  TSessionManager& operator=(const TSessionManager&) = delete;

  // Empty once listening; otherwise what failed.
  QByteArray Error() const;

  // Handles what is waiting on the sockets; returns at once.
  void Pump();

  // Whether a client has registered and is still connected.
  bool Connected() const;
  // Asks the client to save itself: both its data and its state, interaction of any kind
  // allowed, not in a hurry; a checkpoint unless Shutdown.
  void SaveYourself(bool Shutdown);
  // Tells the client that the session's end it saved for does not come after all.
  void CancelShutdown();
  // Asks the client to end.
  void Die();

  // What the client has sent since the start: SaveYourselfDone's count and the last one's
  // success, whether it asked to interact (granted at once) and then cancelled the shutdown, and
  // whether it closed its connection.
  int Done() const;
  bool LastSucceeded() const;
  int InteractRequests() const;
  bool CancelledShutdown() const;
  bool Closed() const;

  // What libSM's callbacks record into.
  struct TState;

 private:
  std::unique_ptr<TState> State;
};
