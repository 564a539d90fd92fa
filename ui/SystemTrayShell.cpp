/*
 * Turns Windows-style add, modify and delete requests into one kept record and makes a
 * QSystemTrayIcon match it. NotifyIcon changes the record first, then Show copies it to the Qt
 * icon, or returns at once while CreateIcon has not yet run. Clicks go the other way: Activated
 * translates Qt's reasons into mouse messages for the record's hWnd.
 */
#include "ui/SystemTrayShell.h"

#include "platform/CodePage.h"

#include <QMenu>

namespace {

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

TSystemTrayShell::TSystemTrayShell(std::chrono::milliseconds WatchLimit) : Watch(WatchLimit) {
  // The icon is made before the signal goes on, so its receivers find it in place.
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
      // Take only adds flags, so a new icon must start from an empty record or it would inherit
      // those of a deleted one.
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

bool TSystemTrayShell::HasNotificationArea() const {
  return Watch.Found();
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

void TSystemTrayShell::CreateIcon() {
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
  // The activation is queued, so the icon may have been deleted before it arrives.
  if (Added && Record.hWnd && (Record.uFlags & NIF_MESSAGE))
    Record.hWnd->NotifyWndProc(Record.uCallbackMessage, Record.uID, Mouse);
}
