#pragma once
// A QMenu exported on the session bus as com.canonical.dbusmenu, the menu a StatusNotifierItem
// names in its Menu property: the host asks for the layout (GetLayout), draws it, and reports
// the user's choice as an Event, which triggers the QAction. Item 0 is the menu itself; every
// action gets an id of its own for the menu's life. A change of the menu's actions is announced
// with LayoutUpdated.

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QTimer>

// (ia{sv}av): an item, its properties and its children as variants of the same.
struct TMenuLayout {
  int Id = 0;
  QVariantMap Properties;
  QList<TMenuLayout> Children;
};
// (ia{sv})
struct TMenuItem {
  int Id = 0;
  QVariantMap Properties;
};
// (ias)
struct TMenuItemKeys {
  int Id = 0;
  QStringList Names;
};
// (isvu)
struct TMenuEvent {
  int Id = 0;
  QString EventId;
  QDBusVariant Data;
  uint Timestamp = 0;
};
using TMenuItemList = QList<TMenuItem>;
using TMenuItemKeysList = QList<TMenuItemKeys>;
using TMenuEventList = QList<TMenuEvent>;
Q_DECLARE_METATYPE(TMenuLayout)
Q_DECLARE_METATYPE(TMenuItem)
Q_DECLARE_METATYPE(TMenuItemKeys)
Q_DECLARE_METATYPE(TMenuEvent)

class TDBusMenu : public QObject {
  Q_OBJECT

 public:
  explicit TDBusMenu(QObject* Parent = nullptr);
  // Not owned; it may be destroyed while set.
  void SetMenu(QMenu* Value);

  uint Revision() const { return FRevision; }
  TMenuLayout Layout(int Id, int Depth, const QStringList& Names);
  QVariantMap Properties(int Id, const QStringList& Names);
  // Whether Id names the menu or one of its actions now.
  bool Knows(int Id) const;
  void Event(int Id, const QString& EventId);
  // Whether the layout changed since the host last read it: the menu's aboutToShow handlers may
  // change it.
  bool AboutToShow(int Id);

 signals:
  void LayoutUpdated(uint Revision, int Parent);
  // An event or an AboutToShow came from the host.
  void Used();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  int IdOf(QAction* Action);
  QAction* ActionOf(int Id) const;
  QMenu* MenuOf(int Id) const;
  void Watch(QMenu* Menu);
  void Changed();

  QPointer<QMenu> Menu;
  QHash<QAction*, int> Ids;
  QHash<int, QPointer<QAction>> Actions;
  int NextId = 1;
  uint FRevision = 1;
  uint AnnouncedRevision = 1;
  uint ReadRevision = 0;  // the revision the host last read
  QTimer Announce;
};

// com.canonical.dbusmenu on the TDBusMenu's object.
class TDBusMenuAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version)
  Q_PROPERTY(QString TextDirection READ TextDirection)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

 public:
  explicit TDBusMenuAdaptor(TDBusMenu* Menu);
  uint Version() const { return 3; }
  QString TextDirection() const;
  QString Status() const { return QStringLiteral("normal"); }
  QStringList IconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int ParentId, int RecursionDepth, const QStringList& PropertyNames,
                 TMenuLayout& Layout);
  TMenuItemList GetGroupProperties(const QList<int>& Ids, const QStringList& PropertyNames);
  QDBusVariant GetProperty(int Id, const QString& Name);
  void Event(int Id, const QString& EventId, const QDBusVariant& Data, uint Timestamp);
  QList<int> EventGroup(const TMenuEventList& Events);
  bool AboutToShow(int Id);
  QList<int> AboutToShowGroup(const QList<int>& Ids, QList<int>& IdErrors);

 signals:
  void ItemsPropertiesUpdated(const TMenuItemList& UpdatedProps,
                              const TMenuItemKeysList& RemovedProps);
  void LayoutUpdated(uint Revision, int Parent);
  void ItemActivationRequested(int Id, uint Timestamp);

 private:
  TDBusMenu* Menu;
};

// The marshalling of the types above; registered with Qt D-Bus by RegisterDBusMenuTypes.
void RegisterDBusMenuTypes();
QDBusArgument& operator<<(QDBusArgument& Argument, const TMenuLayout& Value);
const QDBusArgument& operator>>(const QDBusArgument& Argument, TMenuLayout& Value);
QDBusArgument& operator<<(QDBusArgument& Argument, const TMenuItem& Value);
const QDBusArgument& operator>>(const QDBusArgument& Argument, TMenuItem& Value);
QDBusArgument& operator<<(QDBusArgument& Argument, const TMenuItemKeys& Value);
const QDBusArgument& operator>>(const QDBusArgument& Argument, TMenuItemKeys& Value);
QDBusArgument& operator<<(QDBusArgument& Argument, const TMenuEvent& Value);
const QDBusArgument& operator>>(const QDBusArgument& Argument, TMenuEvent& Value);
