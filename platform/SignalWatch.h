#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>
#include <memory>

class QSocketNotifier;

// Turns the signals given (SIGINT, SIGTERM, ...) into a call on the event loop's thread: the
// handler only writes the signal's number into a pipe that the loop watches, since nothing else
// is safe inside a signal handler. One watch at a time per process; the previous handlers come
// back when it is destroyed.
class TSignalWatch : public QObject {
 public:
  using TSignalled = std::function<void(int Signal)>;

  TSignalWatch(std::initializer_list<int> Signals, TSignalled OnSignal);
  ~TSignalWatch() override;
  TSignalWatch(const TSignalWatch&) = delete;
  TSignalWatch& operator=(const TSignalWatch&) = delete;

 private:
  void Readable();

  TSignalled OnSignal;
  int Pipe[2] = {-1, -1};
  QSocketNotifier* Notifier = nullptr;
  struct TSaved;
  std::unique_ptr<TSaved> Saved;  // the handlers to put back
};
