/*
 * Waits for the first of three events: a status notifier host reported over D-Bus, an owner of the
 * X11 tray selection, or the deadline. The D-Bus side asks once at the start and again on each
 * signal that a watcher or host has appeared, while the X11 side polls on a timer. Each path ends
 * in Decide, which accepts only the first result, stops the other sources and emits Decided.
 */
#include "ui/TrayHostWatch.h"

#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

#include <cstdlib>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
// An owner change of the selection sends no event to a client that did not ask for XFixes
// events; a look this often costs one round trip.
constexpr std::chrono::milliseconds PollInterval(500);

xcb_connection_t* X11Connection() {
  // Null when Qt runs on a platform other than X11; the selection is then not polled at all.
  const auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return X11 ? X11->connection() : nullptr;
}

// The selection that the XEmbed tray of the display's default screen owns.
quint32 TraySelectionAtom(xcb_connection_t* Connection) {
  char* Host = nullptr;
  int Display = 0;
  int Screen = 0;
  // The host string is allocated only on success; on failure Screen stays 0. A display of ":0.1"
  // gives the name _NET_SYSTEM_TRAY_S1.
  if (xcb_parse_display(nullptr, &Host, &Display, &Screen) != 0) free(Host);
  const QByteArray Name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(Screen);
  // The 0 for only_if_exists creates the atom when no tray has named it yet, so a tray that starts
  // later can still be found through it.
  xcb_intern_atom_reply_t* Reply = xcb_intern_atom_reply(
      Connection, xcb_intern_atom(Connection, 0, Name.size(), Name.constData()), nullptr);
  const quint32 Atom = Reply ? Reply->atom : 0;
  free(Reply);
  return Atom;
}

}  // namespace

TTrayHostWatch::TTrayHostWatch(std::chrono::milliseconds Limit, QObject* Parent) : QObject(Parent) {
  Deadline.setSingleShot(true);
  connect(&Deadline, &QTimer::timeout, this, [this] { Decide(false); });
  Deadline.start(Limit);

  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (Bus.isConnected()) {
    WatcherName.setConnection(Bus);
    WatcherName.addWatchedService(WatcherService);
    WatcherName.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    connect(&WatcherName, &QDBusServiceWatcher::serviceRegistered, this,
            &TTrayHostWatch::AskWatcher);
    Bus.connect(WatcherService, WatcherPath, WatcherService, "StatusNotifierHostRegistered", this,
                SLOT(HostRegistered()));
    // Asked after subscribing, so a host that registers in between is not missed; one already
    // there sends no new signal.
    AskWatcher();
  }

  if (xcb_connection_t* Connection = X11Connection()) {
    TraySelection = TraySelectionAtom(Connection);
    connect(&Poll, &QTimer::timeout, this, &TTrayHostWatch::PollSelection);
    Poll.start(PollInterval);
    // The first look waits for the event loop, so the creator can connect to Decided before it is
    // emitted.
    QTimer::singleShot(0, this, &TTrayHostWatch::PollSelection);
  }
}

void TTrayHostWatch::HostRegistered() {
  AskWatcher();
}

void TTrayHostWatch::AskWatcher() {
  if (!Watching) return;
  // Qt reads this property to decide; owning the watcher's name is not enough.
  QDBusMessage Get = QDBusMessage::createMethodCall(WatcherService, WatcherPath,
                                                    "org.freedesktop.DBus.Properties", "Get");
  Get << WatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* Call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(Get), this);
  connect(Call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* Call) {
    Call->deleteLater();
    const QDBusPendingReply<QDBusVariant> Reply = *Call;
    // An error or a false answer decides nothing: a later signal asks again, or the deadline ends
    // the watch.
    if (Reply.isValid() && Reply.value().variant().toBool()) Decide(true);
  });
}

void TTrayHostWatch::PollSelection() {
  xcb_connection_t* Connection = X11Connection();
  if (!Watching || !Connection || !TraySelection) return;
  xcb_get_selection_owner_reply_t* Reply = xcb_get_selection_owner_reply(
      Connection, xcb_get_selection_owner(Connection, TraySelection), nullptr);
  const bool Owned = Reply && Reply->owner != XCB_NONE;
  free(Reply);
  if (Owned) Decide(true);
}

void TTrayHostWatch::Decide(bool Found) {
  // Answers to several calls may still be under way when the first result comes; later ones stop
  // here.
  if (!Watching) return;
  Watching = false;
  // Set before the signal, so a receiver that calls Found gets the new result.
  FFound = Found;
  Deadline.stop();
  Poll.stop();
  WatcherName.setWatchedServices({});
  QDBusConnection::sessionBus().disconnect(WatcherService, WatcherPath, WatcherService,
                                           "StatusNotifierHostRegistered", this,
                                           SLOT(HostRegistered()));
  emit Decided(Found);
}
