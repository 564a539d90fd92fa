#include "ui/TrayIcon.h"

#include "platform/CodePage.h"

#include <QCursor>
#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace {

// The callback message the shell sends for the icon: a number of our own in the range Windows
// gives registered messages; the record carries it to the shell.
constexpr quint32 WM_TOOLTRAYICON = 0xC000;
// szTip holds 63 characters and the zero; a tip keeps one spare byte behind the zero.
constexpr int MaxToolTip = 62;

// The first Count characters of Text. A character outside the Basic Multilingual Plane is two
// UTF-16 units but one character, and one byte in the tip.
QString FirstCharacters(const QString& Text, int Count) {
  qsizetype End = 0;
  for (int N = 0; N < Count && End < Text.size(); ++N) {
    const bool Pair =
        Text[End].isHighSurrogate() && End + 1 < Text.size() && Text[End + 1].isLowSurrogate();
    End += Pair ? 2 : 1;
  }
  return Text.left(End);
}

}  // namespace

TTrayIcon::TTrayIcon(QObject* Owner, TApplication& Application, TTrayShell& Shell)
    : QObject(Owner), Application(Application), Shell(Shell) {
  AnimationTimer.setInterval(FAnimateInterval);
  connect(&AnimationTimer, &QTimer::timeout, this, &TTrayIcon::AnimationTick);
  connect(&Shell, &TTrayShell::NotificationAreaChanged, this, &TTrayIcon::NotificationAreaChanged);
  OnDblClick = [this](QObject* Sender) { DefaultDblClick(Sender); };
  PrevOnMinimize = Application.OnMinimize;
  Application.OnMinimize = [this](QObject* Sender) { ApplicationMinimize(Sender); };
}

TTrayIcon::~TTrayIcon() {
  if (FActive) DeleteIcon();
  Application.OnMinimize = PrevOnMinimize;
}

void TTrayIcon::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  if (Value)
    AddIcon();
  else
    DeleteIcon();
}

void TTrayIcon::SetAnimate(bool Value) {
  if (Value && (FImages.isEmpty() || !FActive)) return;
  // A stop without a start would put back an empty icon.
  if (!Value && !FAnimate) return;
  FAnimate = Value;
  if (Value) {
    // A start while running starts again: the frame on show becomes the icon to put back.
    SavedIcon = FIcon;
    FrameIndex = 0;
    if (!AnimationTimer.isActive()) AnimationTimer.start();
  } else {
    AnimationTimer.stop();
    SetIcon(SavedIcon);
  }
}

void TTrayIcon::SetAnimateInterval(int Value) {
  if (Value <= 0) return;
  FAnimateInterval = Value;
  AnimationTimer.setInterval(Value);
}

void TTrayIcon::SetIcon(const QIcon& Value) {
  if (&Value == &FIcon) return;
  FIcon = Value;
  ModifyIcon(ipIcon);
}

void TTrayIcon::SetImages(const QList<QIcon>& Value) {
  FImages = Value;
  if (FImages.isEmpty()) SetAnimate(false);
}

void TTrayIcon::SetToolTip(const QString& Value) {
  FToolTip = FirstCharacters(Value, MaxToolTip);
  ModifyIcon(ipIcon | ipTip);
}

void TTrayIcon::SetPopupMenu(QMenu* Value) {
  FPopupMenu = Value;
  Shell.SetContextMenu(Value);
}

bool TTrayIcon::HasNotificationArea() const {
  return Shell.HasNotificationArea();
}

void TTrayIcon::FillIconData(int Parts) {
  IconData.cbSize = 88;
  IconData.hWnd = this;
  IconData.uID = 0;
  IconData.uFlags = 0;
  if (Parts & ipMessage) {
    IconData.uFlags |= NIF_MESSAGE;
    IconData.uCallbackMessage = WM_TOOLTRAYICON;
  }
  if (Parts & ipIcon) {
    IconData.uFlags |= NIF_ICON;
    IconData.hIcon = FIcon;
  }
  if (Parts & ipTip) {
    IconData.uFlags |= NIF_TIP;
    const QByteArray Tip = ToCp1252(FToolTip);
    IconData.szTip.fill(0);
    std::copy_n(Tip.constData(), std::min<qsizetype>(Tip.size(), MaxToolTip),
                IconData.szTip.data());
  }
}

void TTrayIcon::AddIcon() {
  if (FIcon.isNull()) FIcon = Application.Icon;
  FillIconData(ipMessage | ipIcon | ipTip);
  Shell.NotifyIcon(NIM_ADD, IconData);
  if (FToolTip.isEmpty())
    QMetaObject::invokeMethod(
        this, [this] { SetToolTip(FToolTip); }, Qt::QueuedConnection);
}

void TTrayIcon::ModifyIcon(int Parts) {
  FillIconData(Parts);
  if (FActive) Shell.NotifyIcon(NIM_MODIFY, IconData);
}

void TTrayIcon::DeleteIcon() {
  Shell.NotifyIcon(NIM_DELETE, IconData);
}

void TTrayIcon::NotifyWndProc(quint32 Message, quint32, quint32 lParam) {
  if (Message != WM_TOOLTRAYICON) return;
  switch (lParam) {
    case WM_LBUTTONUP:
      if (OnClick) OnClick(this);
      break;
    case WM_LBUTTONDBLCLK:
      if (OnDblClick) OnDblClick(this);
      break;
    case WM_RBUTTONUP:
      RightClick();
      break;
  }
}

void TTrayIcon::RightClick() {
  const QPoint At = QCursor::pos();
  const auto Fire = [this, At] {
    if (OnRightClick) OnRightClick(this, Qt::RightButton, Qt::NoModifier, At.x(), At.y());
  };
  // The shell opens the menu itself; the event comes once it has closed.
  if (FPopupMenu && FPopupMenu->isVisible())
    connect(FPopupMenu, &QMenu::aboutToHide, this, Fire, Qt::SingleShotConnection);
  else
    Fire();
}

void TTrayIcon::AnimationTick() {
  // Images 1, 2, …, k − 1, 0, …: the first tick shows image 1. A list replaced by a shorter one
  // starts again at 0.
  if (FrameIndex >= FImages.size() - 1)
    FrameIndex = 0;
  else
    ++FrameIndex;
  SetIcon(FImages.at(FrameIndex));
}

void TTrayIcon::ApplicationMinimize(QObject* Sender) {
  if (PrevOnMinimize) PrevOnMinimize(Sender);
  if (MinimizeApp) HideToTray();
}

void TTrayIcon::HideToTray() {
  if (FActive) return;
  // The main form carries the taskbar button: hiding it takes the button away too. Where the
  // desktop has no notification area the application stays minimised, since a hidden form
  // could not be reached again.
  if (Shell.HasNotificationArea()) {
    if (Application.MainForm)
      Application.MainForm->hide();
    else
      Application.ShowMainForm = false;
  }
  SetActive(true);
}

void TTrayIcon::RestoreFromTray() {
  if (!FActive) return;
  if (QWidget* Form = Application.MainForm) {
    Form->setWindowState(Form->windowState() & ~Qt::WindowMinimized);
    Form->show();
    Form->raise();
    Form->activateWindow();
  }
  SetActive(false);
}

void TTrayIcon::DefaultDblClick(QObject*) {
  RestoreFromTray();
}
