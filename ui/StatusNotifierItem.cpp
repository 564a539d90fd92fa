#include "ui/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QImage>
#include <QtEndian>

#include <unistd.h>

namespace {

const QString ItemPath = QStringLiteral("/StatusNotifierItem");
const QString MenuPath = QStringLiteral("/MenuBar");

void RegisterTypes() {
  static const bool Registered = [] {
    qDBusRegisterMetaType<TIconPixmap>();
    qDBusRegisterMetaType<TIconPixmapList>();
    qDBusRegisterMetaType<TToolTip>();
    RegisterDBusMenuTypes();
    return true;
  }();
  (void)Registered;
}

// The sizes a panel draws; the icon scales its one picture to each.
TIconPixmapList PixmapsOf(const QIcon& Icon) {
  TIconPixmapList Result;
  if (Icon.isNull()) return Result;
  for (const int Size : {16, 22, 24, 32, 48}) {
    const QImage Image = Icon.pixmap(Size, Size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (Image.isNull()) continue;
    TIconPixmap Pixmap{Image.width(), Image.height(), {}};
    Pixmap.Data.resize(qsizetype(Image.width()) * Image.height() * 4);
    auto* Out = reinterpret_cast<quint32*>(Pixmap.Data.data());
    for (int Y = 0; Y < Image.height(); ++Y) {
      const auto* Line = reinterpret_cast<const quint32*>(Image.constScanLine(Y));
      for (int X = 0; X < Image.width(); ++X) *Out++ = qToBigEndian(Line[X]);
    }
    Result.append(Pixmap);
  }
  return Result;
}

}  // namespace

TStatusNotifierItem::TStatusNotifierItem(QObject* Parent) : QObject(Parent) {
  RegisterTypes();
  static int Count = 0;
  Service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(++Count);
  new TStatusNotifierItemAdaptor(this);
  new TDBusMenuAdaptor(&Menu);
  connect(&Menu, &TDBusMenu::Used, this, &TStatusNotifierItem::MenuUsed);
  QDBusConnection Bus = QDBusConnection::sessionBus();
  Bus.registerObject(ItemPath, this, QDBusConnection::ExportAdaptors);
  Bus.registerObject(MenuPath, &Menu, QDBusConnection::ExportAdaptors);
  Bus.registerService(Service);
  Register();
}

TStatusNotifierItem::~TStatusNotifierItem() {
  QDBusConnection Bus = QDBusConnection::sessionBus();
  Bus.unregisterService(Service);
  Bus.unregisterObject(MenuPath);
  Bus.unregisterObject(ItemPath);
}

void TStatusNotifierItem::Register() {
  QDBusMessage Call = QDBusMessage::createMethodCall(
      QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
      QStringLiteral("org.kde.StatusNotifierWatcher"),
      QStringLiteral("RegisterStatusNotifierItem"));
  Call << Service;
  // Nothing waits for the answer; a watcher that comes later gets an item of its own.
  QDBusConnection::sessionBus().asyncCall(Call);
}

void TStatusNotifierItem::SetIcon(const QIcon& Value) {
  if (Value.cacheKey() == FIcon.cacheKey()) return;
  FIcon = Value;
  Pixmaps = PixmapsOf(Value);
  emit NewIcon();
}

void TStatusNotifierItem::SetToolTip(const QString& Value) {
  if (Value == FToolTip) return;
  FToolTip = Value;
  emit NewToolTip();
}

TStatusNotifierItemAdaptor::TStatusNotifierItemAdaptor(TStatusNotifierItem* Item)
    : QDBusAbstractAdaptor(Item), Item(Item) {
  connect(Item, &TStatusNotifierItem::NewIcon, this, &TStatusNotifierItemAdaptor::NewIcon);
  connect(Item, &TStatusNotifierItem::NewToolTip, this, &TStatusNotifierItemAdaptor::NewToolTip);
}

QString TStatusNotifierItemAdaptor::Id() const {
  return QCoreApplication::applicationName();
}

QString TStatusNotifierItemAdaptor::Title() const {
  return QCoreApplication::applicationName();
}

// The whole tip as the title: the cycle's two lines are one text, and hosts show the title.
TToolTip TStatusNotifierItemAdaptor::ToolTip() const {
  return {QString(), {}, Item->ToolTip(), QString()};
}

void TStatusNotifierItemAdaptor::Activate(int X, int Y) {
  emit Item->Activate(X, Y);
}

void TStatusNotifierItemAdaptor::SecondaryActivate(int X, int Y) {
  emit Item->SecondaryActivate(X, Y);
}

void TStatusNotifierItemAdaptor::ContextMenu(int X, int Y) {
  emit Item->ContextMenu(X, Y);
}

void TStatusNotifierItemAdaptor::ProvideXdgActivationToken(const QString& Token) {
  // Qt's Wayland plugin takes the token from the environment at the window's next activation.
  qputenv("XDG_ACTIVATION_TOKEN", Token.toUtf8());
}

QDBusArgument& operator<<(QDBusArgument& Argument, const TIconPixmap& Value) {
  Argument.beginStructure();
  Argument << Value.Width << Value.Height << Value.Data;
  Argument.endStructure();
  return Argument;
}

const QDBusArgument& operator>>(const QDBusArgument& Argument, TIconPixmap& Value) {
  Argument.beginStructure();
  Argument >> Value.Width >> Value.Height >> Value.Data;
  Argument.endStructure();
  return Argument;
}

QDBusArgument& operator<<(QDBusArgument& Argument, const TToolTip& Value) {
  Argument.beginStructure();
  Argument << Value.IconName << Value.Icon << Value.Title << Value.Text;
  Argument.endStructure();
  return Argument;
}

const QDBusArgument& operator>>(const QDBusArgument& Argument, TToolTip& Value) {
  Argument.beginStructure();
  Argument >> Value.IconName >> Value.Icon >> Value.Title >> Value.Text;
  Argument.endStructure();
  return Argument;
}
