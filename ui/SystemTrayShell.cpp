#include "ui/SystemTrayShell.h"

#include "platform/CodePage.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>

#include <functional>

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage NotificationsCall(const QString& Method) {
  return QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, Method);
}

// Runs Then with the call's reply once it has come, in this thread's event loop.
void OnReply(QObject* Context, const QDBusMessage& Call,
             const std::function<void(const QDBusMessage&)>& Then) {
  auto* Watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(Call), Context);
  QObject::connect(Watcher, &QDBusPendingCallWatcher::finished, Context,
                   [Then](QDBusPendingCallWatcher* Done) {
                     Done->deleteLater();
                     Then(Done->reply());
                   });
}

// The tip as the record holds it, with the cycle's CR line breaks as Qt's.
QString TipText(const TNotifyIconData& Record) {
  const char* Tip = Record.szTip.data();
  QString Text = FromCp1252(QByteArray(Tip, qstrnlen(Tip, Record.szTip.size() - 1)));
  // Pairs go first: replacing lone CRs first would turn one CR LF into two line breaks.
  Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Text;
}

}  // namespace

TSystemTrayShell::TSystemTrayShell() {
  connect(&Watch, &TTrayHostWatch::Changed, this, [this] {
    Place();
    if (HasNotificationArea() == AreaShown) return;
    AreaShown = !AreaShown;
    emit NotificationAreaChanged(AreaShown);
  });
}

void TSystemTrayShell::NotifyIcon(quint32 Message, const TNotifyIconData& Data) {
  switch (Message) {
    case NIM_ADD:
      if (Added) return;
      Added = true;
      Record = TNotifyIconData();
      Take(Data);
      break;
    case NIM_MODIFY:
      if (!Added) return;
      Take(Data);
      break;
    case NIM_DELETE:
      if (!Added) return;
      Added = false;
      break;
    default:
      return;
  }
  Place();
}

void TSystemTrayShell::SetContextMenu(QMenu* Value) {
  Menu = Value;
  if (Sni) Sni->SetMenu(Value);
  if (XEmbed) XEmbed->setContextMenu(Value);
}

bool TSystemTrayShell::HasNotificationArea() const {
  return Area() != TArea::None;
}

// Both kinds there (a panel that hosts both): the StatusNotifierItem, as Qt would choose.
TSystemTrayShell::TArea TSystemTrayShell::Area() const {
  if (Watch.SniHost()) return TArea::Sni;
  if (Watch.XEmbedTray()) return TArea::XEmbed;
  return TArea::None;
}

void TSystemTrayShell::Take(const TNotifyIconData& Data) {
  Record.cbSize = Data.cbSize;
  Record.hWnd = Data.hWnd;
  Record.uID = Data.uID;
  // Flags accumulate: after an add with all three parts, a modify with NIF_TIP alone still leaves
  // NIF_MESSAGE set, which Activated needs.
  Record.uFlags |= Data.uFlags;
  if (Data.uFlags & NIF_MESSAGE) Record.uCallbackMessage = Data.uCallbackMessage;
  if (Data.uFlags & NIF_ICON) Record.hIcon = Data.hIcon;
  if (Data.uFlags & NIF_TIP) Record.szTip = Data.szTip;
}

// The icon where the area is now, and nowhere else.
void TSystemTrayShell::Place() {
  const TArea Want = Added ? Area() : TArea::None;
  const QString Tip = TipText(Record);
  if (Want == TArea::Sni) {
    if (!Sni) {
      Sni = std::make_unique<TStatusNotifierItem>();
      Sni->SetMenu(Menu);
      // Queued: a handler may remove the icon, which destroys the item whose call is running.
      connect(Sni.get(), &TStatusNotifierItem::Activate, this, &TSystemTrayShell::SniActivate,
              Qt::QueuedConnection);
      connect(Sni.get(), &TStatusNotifierItem::ContextMenu, this, &TSystemTrayShell::SniContextMenu,
              Qt::QueuedConnection);
      connect(Sni.get(), &TStatusNotifierItem::MenuUsed, this,
              [this] { LastActivate.invalidate(); });
    }
    Sni->SetIcon(Record.hIcon);
    Sni->SetToolTip(Tip);
  } else {
    Sni.reset();
  }
  if (Want == TArea::XEmbed && (XEmbed || MakeXEmbedIcon())) {
    if (XEmbed->icon().cacheKey() != Record.hIcon.cacheKey()) XEmbed->setIcon(Record.hIcon);
    if (XEmbed->toolTip() != Tip) XEmbed->setToolTip(Tip);
    XEmbed->show();
  } else if (XEmbed) {
    XEmbed->hide();
  }
}

bool TSystemTrayShell::MakeXEmbedIcon() {
  // Qt's choice, made at its first icon for the whole process, from the same question asked
  // just before it: while a host is registered its icon would be a StatusNotifierItem, so it
  // waits. The host's signal is on its way then, and the item serves it.
  static bool QtChoseXEmbed = false;
  if (!QtChoseXEmbed) {
    if (TTrayHostWatch::SniHostNow()) return false;
    QtChoseXEmbed = true;
  }
  XEmbed = std::make_unique<QSystemTrayIcon>();
  // Qt opens the menu itself on a right click.
  XEmbed->setContextMenu(Menu);
  // Queued: a handler may remove the icon, which deletes Qt's window for it; that must not
  // happen inside that window's own event handler.
  connect(XEmbed.get(), &QSystemTrayIcon::activated, this, &TSystemTrayShell::Activated,
          Qt::QueuedConnection);
  return true;
}

void TSystemTrayShell::Report(quint32 Mouse) {
  if (Added && Record.hWnd && (Record.uFlags & NIF_MESSAGE))
    Record.hWnd->NotifyWndProc(Record.uCallbackMessage, Record.uID, Mouse);
}

// A host sends an Activate for each click and knows no double click: a second Activate within
// the desktop's double-click time is one, as the Windows shell makes one of two clicks. Other
// input between the two (the menu, shown or used) breaks the pair, as it does a mouse's.
void TSystemTrayShell::SniActivate() {
  const int Interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  if (LastActivate.isValid() && LastActivate.elapsed() <= Interval) {
    LastActivate.invalidate();
    Report(WM_LBUTTONDBLCLK);
    return;
  }
  LastActivate.start();
  Report(WM_LBUTTONUP);
}

// A host that draws no menu of its own asks the item to show one.
void TSystemTrayShell::SniContextMenu(int X, int Y) {
  LastActivate.invalidate();
  if (Menu && !Menu->isVisible()) Menu->popup(QPoint(X, Y));
  Report(WM_RBUTTONUP);
}

void TSystemTrayShell::Activated(QSystemTrayIcon::ActivationReason Reason) {
  switch (Reason) {
    case QSystemTrayIcon::Trigger:
      return Report(WM_LBUTTONUP);
    case QSystemTrayIcon::DoubleClick:
      return Report(WM_LBUTTONDBLCLK);
    case QSystemTrayIcon::Context:
      return Report(WM_RBUTTONUP);
    default:
      return;
  }
}

void TSystemTrayShell::ShowMessage(const QString& Title, const QString& Text) {
  OnReply(this, NotificationsCall(QStringLiteral("GetCapabilities")),
          [this, Title, Text](const QDBusMessage& Reply) {
            if (Reply.type() != QDBusMessage::ReplyMessage) return ShowBalloon(Title, Text);
            // A server that shows markup would take a "<" in a host name as a tag.
            const bool Markup =
                !Reply.arguments().isEmpty() &&
                Reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
            Notify(Title, Text, Markup);
          });
}

void TSystemTrayShell::Notify(const QString& Title, const QString& Text, bool Markup) {
  QDBusMessage Call = NotificationsCall(QStringLiteral("Notify"));
  Call << QCoreApplication::applicationName() << quint32(0) << QStringLiteral("huz") << Title
       << (Markup ? Text.toHtmlEscaped() : Text) << QStringList() << QVariantMap() << qint32(-1);
  OnReply(this, Call, [this, Title, Text](const QDBusMessage& Reply) {
    if (Reply.type() != QDBusMessage::ReplyMessage) ShowBalloon(Title, Text);
  });
}

void TSystemTrayShell::ShowBalloon(const QString& Title, const QString& Text) {
  if (XEmbed && XEmbed->isVisible()) XEmbed->showMessage(Title, Text, QSystemTrayIcon::Warning);
}
