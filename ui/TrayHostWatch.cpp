/*
 * Keeps two flags, one for a StatusNotifierItem host and one for an XEmbed tray, each fed from its
 * own source. On the D-Bus side a new owner or a host signal only prompts a fresh asynchronous
 * question, and the latest answer sets the flag. On the X11 side the constructor reads the
 * selection's owner once, then XFixes events reach the native event filter and are queued to the
 * event loop. After construction the tray flag is thus current at once, while the host flag stays
 * false until the first answer arrives.
 */
#include "ui/TrayHostWatch.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QCoreApplication>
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

// Null when Qt runs on another platform such as Wayland; the constructor then leaves out the whole
// X11 part.
xcb_connection_t* X11Connection() {
  const auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return X11 ? X11->connection() : nullptr;
}

// The selection that the XEmbed tray of the display's default screen owns.
quint32 TraySelectionAtom(xcb_connection_t* Connection, int Screen) {
  const QByteArray Name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(Screen);
  xcb_intern_atom_reply_t* Reply = xcb_intern_atom_reply(
      Connection, xcb_intern_atom(Connection, 0, Name.size(), Name.constData()), nullptr);
  // A failed request gives 0; free() accepts the null reply.
  const quint32 Atom = Reply ? Reply->atom : 0;
  free(Reply);
  return Atom;
}

xcb_window_t RootWindow(xcb_connection_t* Connection, int Screen) {
  xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(Connection));
  // Screens come as a list that has to be walked: for Screen 1 one step is made. A number past the
  // last screen runs rem down to 0 and gives XCB_NONE.
  for (int N = 0; N < Screen && It.rem; ++N) xcb_screen_next(&It);
  return It.rem ? It.data->root : XCB_NONE;
}

bool SelectionOwned(xcb_connection_t* Connection, quint32 Selection) {
  xcb_get_selection_owner_reply_t* Reply = xcb_get_selection_owner_reply(
      Connection, xcb_get_selection_owner(Connection, Selection), nullptr);
  const bool Owned = Reply && Reply->owner != XCB_NONE;
  free(Reply);
  return Owned;
}

// Qt reads this property to decide; owning the watcher's name is not enough.
QDBusMessage HostQuestion() {
  QDBusMessage Get = QDBusMessage::createMethodCall(WatcherService, WatcherPath,
                                                    "org.freedesktop.DBus.Properties", "Get");
  // The arguments of Get are an interface and a property; the watcher's interface has the same
  // name as its service, so one constant serves for both.
  Get << WatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  return Get;
}

}  // namespace

TTrayHostWatch::TTrayHostWatch(QObject* Parent) : QObject(Parent) {
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (Bus.isConnected()) {
    WatcherName.setConnection(Bus);
    WatcherName.addWatchedService(WatcherService);
    WatcherName.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    // A new owner (a panel started or restarted) registers its hosts anew: its answer decides,
    // and an item is made anew for it.
    connect(&WatcherName, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& Owner) {
              SetSniHost(false);
              if (Owner.isEmpty()) {
                ++Question;  // an answer still on its way is from the watcher that went
                return;
              }
              AskWatcher();
            });
    for (const char* Signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
      Bus.connect(WatcherService, WatcherPath, WatcherService, QString::fromLatin1(Signal), this,
                  SLOT(HostChanged()));
    // Asked after the signals are connected, so that a host registering meanwhile still prompts
    // another question.
    AskWatcher();
  }

  xcb_connection_t* Connection = X11Connection();
  if (!Connection) return;
  // The reply belongs to the connection's cache and must not be freed, unlike the other replies
  // here.
  const xcb_query_extension_reply_t* XFixes = xcb_get_extension_data(Connection, &xcb_xfixes_id);
  if (!XFixes || !XFixes->present) return;
  // XFixes expects a client to announce its version before other requests; the answer itself is
  // not needed, only freed.
  free(xcb_xfixes_query_version_reply(
      Connection, xcb_xfixes_query_version(Connection, XCB_XFIXES_MAJOR_VERSION, 0), nullptr));
  char* Host = nullptr;
  int Display = 0;
  int Screen = 0;
  // A null name means the DISPLAY variable: ":0.1" gives Screen 1 and so the selection
  // _NET_SYSTEM_TRAY_S1. If parsing fails, Screen stays 0.
  if (xcb_parse_display(nullptr, &Host, &Display, &Screen) != 0) free(Host);
  TraySelection = TraySelectionAtom(Connection, Screen);
  SelectionNotify = XFixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
  // Every change of the selection's owner, including its owner's window or connection going.
  xcb_xfixes_select_selection_input(Connection, RootWindow(Connection, Screen), TraySelection,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  QCoreApplication::instance()->installNativeEventFilter(this);
  // After the selection is watched: a change from here on comes as an event.
  FXEmbedTray = SelectionOwned(Connection, TraySelection);
}

TTrayHostWatch::~TTrayHostWatch() {
  if (TraySelection) QCoreApplication::instance()->removeNativeEventFilter(this);
}

// The signal is not taken as the answer: after one host unregisters another may remain, so the
// property is read again.
void TTrayHostWatch::HostChanged() {
  AskWatcher();
}

// Blocks the caller until the reply or a timeout, and leaves FSniHost alone, so Changed is not
// emitted from here.
bool TTrayHostWatch::SniHostNow() {
  const QDBusReply<QDBusVariant> Reply = QDBusConnection::sessionBus().call(HostQuestion());
  return Reply.isValid() && Reply.value().variant().toBool();
}

void TTrayHostWatch::AskWatcher() {
  // Two host signals in quick succession may ask questions 5 and 6; the answer to 5 then finds
  // Question at 6 and is dropped.
  const quint64 This = ++Question;
  auto* Call =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(HostQuestion()), this);
  connect(Call, &QDBusPendingCallWatcher::finished, this,
          [this, This](QDBusPendingCallWatcher* Call) {
            // Before the check for staleness, so that the watcher of a dropped answer is released
            // too.
            Call->deleteLater();
            if (This != Question) return;
            const QDBusPendingReply<QDBusVariant> Reply = *Call;
            // An error reply, as when no watcher runs, counts as no host.
            SetSniHost(Reply.isValid() && Reply.value().variant().toBool());
          });
}

void TTrayHostWatch::SetSniHost(bool Value) {
  // An unchanged value emits nothing, which is why a change of the watcher's owner sets false
  // first: going from true to true would go unnoticed.
  if (Value == FSniHost) return;
  FSniHost = Value;
  emit Changed();
}

void TTrayHostWatch::SetXEmbedTray(bool Value) {
  if (Value == FXEmbedTray) return;
  FXEmbedTray = Value;
  emit Changed();
}

bool TTrayHostWatch::nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) {
  if (Type != "xcb_generic_event_t") return false;
  const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
  // The top bit only marks events sent by another client with SendEvent; the event code is in the
  // lower seven.
  if ((Event->response_type & 0x7f) != SelectionNotify) return false;
  const auto* Notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(Event);
  if (Notify->selection != TraySelection) return false;
  // The other two subtypes report the owner's window or connection going, and a set to XCB_NONE
  // gives the selection up: all of these mean no tray.
  const bool Owned = Notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                     Notify->owner != XCB_NONE;
  // Not inside Qt's own event handling: what follows may make or remove windows.
  QMetaObject::invokeMethod(
      this, [this, Owned] { SetXEmbedTray(Owned); }, Qt::QueuedConnection);
  // False lets the event go on to Qt and other filters.
  return false;
}
