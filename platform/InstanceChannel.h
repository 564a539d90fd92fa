#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;

// The call of a second start to the process that runs on the same settings file: a Unix stream
// socket beside the instance lock (TInstanceLock::ChannelNames). A connection is the call; the
// holder runs its handler and answers with one byte. Both ends accept only a peer of their own
// user (SO_PEERCRED): in /tmp another user could have taken the socket's name.
class TInstanceChannel : public QObject {
 public:
  // Listens on Name, which only the lock's holder does: a socket left there by an ended holder is
  // removed first. Calls wait in the socket's queue until Answer is given. A socket that cannot be
  // made leaves the channel closed: the second start is then refused as before.
  explicit TInstanceChannel(const QByteArray& Name);
  // Closes the socket and removes its name.
  ~TInstanceChannel() override;
  TInstanceChannel(const TInstanceChannel&) = delete;
  TInstanceChannel& operator=(const TInstanceChannel&) = delete;

  // From now on each call runs OnCall on the event loop's thread and is answered after it.
  void Answer(std::function<void()> OnCall);

  // In the second process: calls the holder listening on Name; true once it has answered, within
  // Milliseconds.
  static bool Call(const QByteArray& Name, int Milliseconds);

 private:
  void Accept();

  QByteArray Name;
  int Fd = -1;
  QSocketNotifier* Notifier = nullptr;
  std::function<void()> OnCall;
};
