#include "ui/SystemTrayShell.h"

#include "platform/CodePage.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMenu>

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
  Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Text;
}

}  // namespace

TSystemTrayShell::TSystemTrayShell(std::chrono::milliseconds WatchLimit) : Watch(WatchLimit) {
  connect(&Watch, &TTrayHostWatch::Decided, this, [this](bool Found) {
    if (Found) CreateIcon();
    emit NotificationAreaDecided(Found);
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
  Show();
}

void TSystemTrayShell::SetContextMenu(QMenu* Value) {
  Menu = Value;
  if (Icon) Icon->setContextMenu(Value);
}

// The area of the tray Qt chose, as it is now: an icon of the other kind would not show there.
bool TSystemTrayShell::HasNotificationArea() const {
  if (!Icon) return false;
  return QtUsesSni ? Watch.SniHost() : Watch.XEmbedTray();
}

void TSystemTrayShell::Take(const TNotifyIconData& Data) {
  Record.cbSize = Data.cbSize;
  Record.hWnd = Data.hWnd;
  Record.uID = Data.uID;
  Record.uFlags |= Data.uFlags;
  if (Data.uFlags & NIF_MESSAGE) Record.uCallbackMessage = Data.uCallbackMessage;
  if (Data.uFlags & NIF_ICON) Record.hIcon = Data.hIcon;
  if (Data.uFlags & NIF_TIP) Record.szTip = Data.szTip;
}

void TSystemTrayShell::CreateIcon() {
  // Qt's choice, made at its first icon and kept for the process: the same question asked just
  // before it.
  static const bool Sni = TTrayHostWatch::SniHostNow();
  QtUsesSni = Sni;
  Icon = std::make_unique<QSystemTrayIcon>();
  // StatusNotifierItem hosts show the menu themselves: it must be set on the icon.
  Icon->setContextMenu(Menu);
  // Queued: a handler may remove the icon, which deletes Qt's window for it; that must not
  // happen inside that window's own event handler.
  connect(Icon.get(), &QSystemTrayIcon::activated, this, &TSystemTrayShell::Activated,
          Qt::QueuedConnection);
  Show();
}

void TSystemTrayShell::Show() {
  if (!Icon) return;
  if (!Added) {
    Icon->hide();
    return;
  }
  if (Icon->icon().cacheKey() != Record.hIcon.cacheKey()) Icon->setIcon(Record.hIcon);
  const QString Tip = TipText(Record);
  if (Icon->toolTip() != Tip) Icon->setToolTip(Tip);
  Icon->show();
}

void TSystemTrayShell::Activated(QSystemTrayIcon::ActivationReason Reason) {
  quint32 Mouse = 0;
  switch (Reason) {
    case QSystemTrayIcon::Trigger:
      Mouse = WM_LBUTTONUP;
      break;
    case QSystemTrayIcon::DoubleClick:
      Mouse = WM_LBUTTONDBLCLK;
      break;
    case QSystemTrayIcon::Context:
      Mouse = WM_RBUTTONUP;
      break;
    default:
      return;
  }
  if (Added && Record.hWnd && (Record.uFlags & NIF_MESSAGE))
    Record.hWnd->NotifyWndProc(Record.uCallbackMessage, Record.uID, Mouse);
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
  if (Icon && Added) Icon->showMessage(Title, Text, QSystemTrayIcon::Warning);
}
