#include "ui/TrayHostWatch.h"

#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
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
  const auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return X11 ? X11->connection() : nullptr;
}

// The selection that the XEmbed tray of the display's default screen owns.
quint32 TraySelectionAtom(xcb_connection_t* Connection) {
  char* Host = nullptr;
  int Display = 0;
  int Screen = 0;
  if (xcb_parse_display(nullptr, &Host, &Display, &Screen) != 0) free(Host);
  const QByteArray Name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(Screen);
  xcb_intern_atom_reply_t* Reply = xcb_intern_atom_reply(
      Connection, xcb_intern_atom(Connection, 0, Name.size(), Name.constData()), nullptr);
  const quint32 Atom = Reply ? Reply->atom : 0;
  free(Reply);
  return Atom;
}

// Qt reads this property to decide; owning the watcher's name is not enough.
QDBusMessage HostQuestion() {
  QDBusMessage Get = QDBusMessage::createMethodCall(WatcherService, WatcherPath,
                                                    "org.freedesktop.DBus.Properties", "Get");
  Get << WatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  return Get;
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
    WatcherName.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    // A new owner (a panel restarted) registers its hosts anew: its answer decides.
    connect(&WatcherName, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& Owner) {
              FSniHost = false;
              if (!Owner.isEmpty()) AskWatcher();
            });
    for (const char* Signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
      Bus.connect(WatcherService, WatcherPath, WatcherService, QString::fromLatin1(Signal), this,
                  SLOT(HostChanged()));
    AskWatcher();
  }

  if (xcb_connection_t* Connection = X11Connection()) {
    TraySelection = TraySelectionAtom(Connection);
    connect(&Poll, &QTimer::timeout, this, &TTrayHostWatch::PollSelection);
    Poll.start(PollInterval);
    QTimer::singleShot(0, this, &TTrayHostWatch::PollSelection);
  }
}

void TTrayHostWatch::HostChanged() {
  AskWatcher();
}

bool TTrayHostWatch::SniHostNow() {
  const QDBusReply<QDBusVariant> Reply = QDBusConnection::sessionBus().call(HostQuestion());
  return Reply.isValid() && Reply.value().variant().toBool();
}

void TTrayHostWatch::AskWatcher() {
  auto* Call =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(HostQuestion()), this);
  connect(Call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* Call) {
    Call->deleteLater();
    const QDBusPendingReply<QDBusVariant> Reply = *Call;
    FSniHost = Reply.isValid() && Reply.value().variant().toBool();
    if (FSniHost) Decide(true);
  });
}

bool TTrayHostWatch::XEmbedTray() const {
  xcb_connection_t* Connection = X11Connection();
  if (!Connection || !TraySelection) return false;
  xcb_get_selection_owner_reply_t* Reply = xcb_get_selection_owner_reply(
      Connection, xcb_get_selection_owner(Connection, TraySelection), nullptr);
  const bool Owned = Reply && Reply->owner != XCB_NONE;
  free(Reply);
  return Owned;
}

void TTrayHostWatch::PollSelection() {
  if (Watching && XEmbedTray()) Decide(true);
}

void TTrayHostWatch::Decide(bool Found) {
  if (!Watching) return;
  Watching = false;
  FFound = Found;
  Deadline.stop();
  Poll.stop();
  emit Decided(Found);
}
