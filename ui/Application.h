#pragma once
// What the window mode's components need of the application object: its icon, its main form and
// the notification that it was minimised. The window mode makes one and passes it to them.

#include <QIcon>

#include <functional>

class QObject;
class QWidget;

using TNotifyEvent = std::function<void(QObject* Sender)>;

class TApplication {
 public:
  // Icon is the application's icon (ui/HUZ.xpm).
  TApplication();

  // The main form calls this once it has been minimised: fires OnMinimize, when set, with Sender.
  void Minimized(QObject* Sender);

  QIcon Icon;
  QWidget* MainForm = nullptr;  // not owned
  // False: the main form stays hidden when the program starts.
  bool ShowMainForm = true;
  TNotifyEvent OnMinimize;
};
