#pragma once
// The application's icon as a StatusNotifierItem on the session bus, beside Qt's tray icon: Qt
// 6.4 chooses once per process between its StatusNotifierItem and its XEmbed icon, so an area
// that changes kind while the program runs needs an item of its own. The item owns the name
// org.kde.StatusNotifierItem-<pid>-<n> with the object /StatusNotifierItem
// (org.kde.StatusNotifierItem) and its menu at /MenuBar (com.canonical.dbusmenu, TDBusMenu), and
// registers the name with org.kde.StatusNotifierWatcher. Destroying it takes the name away,
// which removes the icon from the host.

#include "ui/DBusMenu.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>

// (iiay): one size of the icon, ARGB32 in network byte order.
struct TIconPixmap {
  int Width = 0;
  int Height = 0;
  QByteArray Data;
};
using TIconPixmapList = QList<TIconPixmap>;
// (sa(iiay)ss): the tooltip's icon name, icon, title and text.
struct TToolTip {
  QString IconName;
  TIconPixmapList Icon;
  QString Title;
  QString Text;
};
Q_DECLARE_METATYPE(TIconPixmap)
Q_DECLARE_METATYPE(TToolTip)

class TStatusNotifierItem : public QObject {
  Q_OBJECT

 public:
  explicit TStatusNotifierItem(QObject* Parent = nullptr);
  ~TStatusNotifierItem() override;

  void SetIcon(const QIcon& Value);
  void SetToolTip(const QString& Value);
  // Not owned; it may be destroyed while set.
  void SetMenu(QMenu* Value) { Menu.SetMenu(Value); }

  const TIconPixmapList& IconPixmap() const { return Pixmaps; }
  const QString& ToolTip() const { return FToolTip; }

 signals:
  // The host's requests, with the screen point it gives.
  void Activate(int X, int Y);
  void SecondaryActivate(int X, int Y);
  void ContextMenu(int X, int Y);
  // The host showed the menu or reported a choice in it.
  void MenuUsed();

  // For the adaptor.
  void NewIcon();
  void NewToolTip();

 private:
  void Register();

  QString Service;
  QIcon FIcon;
  TIconPixmapList Pixmaps;
  QString FToolTip;
  TDBusMenu Menu;
};

// org.kde.StatusNotifierItem on the item's object.
class TStatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(QString Title READ Title)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(int WindowId READ WindowId)
  Q_PROPERTY(QString IconName READ None)
  Q_PROPERTY(TIconPixmapList IconPixmap READ IconPixmap)
  Q_PROPERTY(QString OverlayIconName READ None)
  Q_PROPERTY(TIconPixmapList OverlayIconPixmap READ NoPixmap)
  Q_PROPERTY(QString AttentionIconName READ None)
  Q_PROPERTY(TIconPixmapList AttentionIconPixmap READ NoPixmap)
  Q_PROPERTY(QString AttentionMovieName READ None)
  Q_PROPERTY(TToolTip ToolTip READ ToolTip)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu)

 public:
  explicit TStatusNotifierItemAdaptor(TStatusNotifierItem* Item);

  QString Category() const { return QStringLiteral("ApplicationStatus"); }
  QString Id() const;
  QString Title() const;
  QString Status() const { return QStringLiteral("Active"); }
  int WindowId() const { return 0; }
  QString None() const { return {}; }
  TIconPixmapList IconPixmap() const { return Item->IconPixmap(); }
  TIconPixmapList NoPixmap() const { return {}; }
  TToolTip ToolTip() const;
  bool ItemIsMenu() const { return false; }
  QDBusObjectPath Menu() const { return QDBusObjectPath(QStringLiteral("/MenuBar")); }

 public slots:
  void Activate(int X, int Y);
  void SecondaryActivate(int X, int Y);
  void ContextMenu(int X, int Y);
  void Scroll(int, const QString&) {}
  // A host on Wayland gives the token that lets the window come to the front.
  void ProvideXdgActivationToken(const QString& Token);

 signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& Status);

 private:
  TStatusNotifierItem* Item;
};

QDBusArgument& operator<<(QDBusArgument& Argument, const TIconPixmap& Value);
const QDBusArgument& operator>>(const QDBusArgument& Argument, TIconPixmap& Value);
QDBusArgument& operator<<(QDBusArgument& Argument, const TToolTip& Value);
const QDBusArgument& operator>>(const QDBusArgument& Argument, TToolTip& Value);
