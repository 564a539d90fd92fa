#pragma once

#include <memory>

#include "platform/DriveConnection.h"

// How long TGvfsConnection waits, in milliseconds; tests shorten them.
struct TGvfsDeadlines {
  // A mount with the look for its folder; then it counts as unanswered (53).
  int Mount = 30000;
  // The look for open files before a cancel; then the cancel counts as refused (2401).
  int BusyCheck = 5000;
  // Between the tries of an unmount that GVfs refuses as busy.
  int UnmountRetry = 5000;
};

// Drive connections through GIO/GVfs: the share is mounted in the user's GVfs session (per logon,
// never remembered) and the local name is a symbolic link to the folder the UNC name points at.
// "X:" stands for ~/Drives/X; any other local name is a path, relative to the home directory
// unless absolute. Needs a D-Bus session with gvfsd and its FUSE bridge; without them every
// connection fails with 1222. All GIO work runs on the constructing thread, whose event loop
// delivers GIO's callbacks: use it on that thread only.
class TGvfsConnection : public TDriveConnection {
 public:
  explicit TGvfsConnection(const TGvfsDeadlines& Deadlines = {});
  // Gives up the unmounts still being tried, without waiting for them.
  ~TGvfsConnection() override;
  TGvfsConnection(const TGvfsConnection&) = delete;
  TGvfsConnection& operator=(const TGvfsConnection&) = delete;

  TConnectResult AddConnection(const QByteArray& LocalName, const QByteArray& RemoteName,
                               const QByteArray& UserName, const QByteArray& Password) override;
  qint32 CancelConnection(const QByteArray& Name,
                          const std::vector<QByteArray>& OtherLocalNames) override;
  bool ConnectionExists(const QByteArray& LocalName, const QByteArray& RemoteName) override;

  // The Windows wording of the outcomes the connection codes stand for; empty for other codes.
  static QByteArray MessageText(qint32 Code);

 private:
  struct TState;
  // The session's mounts, watched from the first call on: the volume monitor's start takes some
  // 30 ms of D-Bus round trips, which would otherwise delay the program's start.
  TState& Ready();

  const TGvfsDeadlines Deadlines;
  std::unique_ptr<TState> State;
};
