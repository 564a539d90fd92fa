#include "ui/DBusMenu.h"

#include <QActionGroup>
#include <QDBusMetaType>
#include <QEvent>
#include <QGuiApplication>

namespace {

// Qt's mnemonic "&" as dbusmenu's "_"; a "&&" is a plain "&", a plain "_" is written "__".
QString Label(const QString& Text) {
  QString Result;
  Result.reserve(Text.size());
  for (qsizetype N = 0; N < Text.size(); ++N) {
    const QChar C = Text[N];
    if (C == QLatin1Char('&')) {
      if (N + 1 < Text.size() && Text[N + 1] == QLatin1Char('&')) {
        Result += C;
        ++N;
      } else {
        Result += QLatin1Char('_');
      }
    } else if (C == QLatin1Char('_')) {
      Result += QLatin1String("__");
    } else {
      Result += C;
    }
  }
  return Result;
}

}  // namespace

TDBusMenu::TDBusMenu(QObject* Parent) : QObject(Parent) {
  // Many changes in one turn of the event loop (a menu being built) are one announcement.
  Announce.setSingleShot(true);
  Announce.setInterval(0);
  connect(&Announce, &QTimer::timeout, this, [this] {
    if (AnnouncedRevision == FRevision) return;
    AnnouncedRevision = FRevision;
    emit LayoutUpdated(FRevision, 0);
  });
}

void TDBusMenu::SetMenu(QMenu* Value) {
  if (Menu) Menu->removeEventFilter(this);
  Menu = Value;
  if (Menu) Watch(Menu);
  Changed();
}

void TDBusMenu::Watch(QMenu* Watched) {
  Watched->removeEventFilter(this);
  Watched->installEventFilter(this);
  connect(Watched, &QObject::destroyed, this, &TDBusMenu::Changed, Qt::UniqueConnection);
}

bool TDBusMenu::eventFilter(QObject*, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
      Changed();
      break;
    default:
      break;
  }
  return false;
}

void TDBusMenu::Changed() {
  ++FRevision;
  Announce.start();
}

int TDBusMenu::IdOf(QAction* Action) {
  auto It = Ids.find(Action);
  if (It != Ids.end() && Actions.value(*It) == Action) return *It;
  const int Id = NextId++;
  Ids.insert(Action, Id);
  Actions.insert(Id, Action);
  connect(Action, &QObject::destroyed, this, [this, Action, Id] {
    Ids.remove(Action);
    Actions.remove(Id);
  });
  return Id;
}

QAction* TDBusMenu::ActionOf(int Id) const {
  return Id == 0 ? nullptr : Actions.value(Id).data();
}

QMenu* TDBusMenu::MenuOf(int Id) const {
  if (Id == 0) return Menu;
  QAction* Action = ActionOf(Id);
  return Action ? Action->menu() : nullptr;
}

bool TDBusMenu::Knows(int Id) const {
  return Id == 0 ? !Menu.isNull() : ActionOf(Id) != nullptr;
}

QVariantMap TDBusMenu::Properties(int Id, const QStringList& Names) {
  QVariantMap Result;
  // Only what differs from the protocol's defaults (a visible, enabled, standard item).
  if (QAction* Action = ActionOf(Id)) {
    if (Action->isSeparator()) {
      Result.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
      Result.insert(QStringLiteral("label"), Label(Action->text()));
      if (Action->isCheckable()) {
        const bool Radio = Action->actionGroup() && Action->actionGroup()->isExclusive();
        Result.insert(QStringLiteral("toggle-type"),
                      Radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
        Result.insert(QStringLiteral("toggle-state"), Action->isChecked() ? 1 : 0);
      }
      if (Action->menu())
        Result.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    if (!Action->isEnabled()) Result.insert(QStringLiteral("enabled"), false);
    if (!Action->isVisible()) Result.insert(QStringLiteral("visible"), false);
  } else if (Id == 0) {
    Result.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  }
  if (!Names.isEmpty())
    for (auto It = Result.begin(); It != Result.end();)
      It = Names.contains(It.key()) ? std::next(It) : Result.erase(It);
  return Result;
}

TMenuLayout TDBusMenu::Layout(int Id, int Depth, const QStringList& Names) {
  if (Id == 0) ReadRevision = FRevision;
  TMenuLayout Result;
  Result.Id = Id;
  Result.Properties = Properties(Id, Names);
  if (Depth == 0) return Result;
  if (QMenu* Sub = MenuOf(Id)) {
    Watch(Sub);
    for (QAction* Action : Sub->actions())
      Result.Children.append(Layout(IdOf(Action), Depth < 0 ? -1 : Depth - 1, Names));
  }
  return Result;
}

void TDBusMenu::Event(int Id, const QString& EventId) {
  emit Used();
  if (EventId == QLatin1String("clicked")) {
    QPointer<QAction> Action = ActionOf(Id);
    if (!Action || Action->menu()) return;
    // After the host's call has been answered: a handler may open a dialog of its own.
    QMetaObject::invokeMethod(
        this,
        [Action] {
          if (Action && Action->isEnabled() && Action->isVisible()) Action->trigger();
        },
        Qt::QueuedConnection);
  } else if (QMenu* Shown = MenuOf(Id)) {
    if (EventId == QLatin1String("opened")) emit Shown->aboutToShow();
    if (EventId == QLatin1String("closed")) emit Shown->aboutToHide();
  }
}

bool TDBusMenu::AboutToShow(int Id) {
  emit Used();
  if (QMenu* Shown = MenuOf(Id)) emit Shown->aboutToShow();
  return ReadRevision != FRevision;
}

TDBusMenuAdaptor::TDBusMenuAdaptor(TDBusMenu* Menu) : QDBusAbstractAdaptor(Menu), Menu(Menu) {
  connect(Menu, &TDBusMenu::LayoutUpdated, this, &TDBusMenuAdaptor::LayoutUpdated);
}

QString TDBusMenuAdaptor::TextDirection() const {
  return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                               : QStringLiteral("ltr");
}

uint TDBusMenuAdaptor::GetLayout(int ParentId, int RecursionDepth, const QStringList& PropertyNames,
                                 TMenuLayout& Layout) {
  Layout = Menu->Layout(Menu->Knows(ParentId) ? ParentId : 0, RecursionDepth, PropertyNames);
  return Menu->Revision();
}

TMenuItemList TDBusMenuAdaptor::GetGroupProperties(const QList<int>& Ids,
                                                   const QStringList& PropertyNames) {
  TMenuItemList Result;
  for (const int Id : Ids)
    if (Menu->Knows(Id)) Result.append({Id, Menu->Properties(Id, PropertyNames)});
  return Result;
}

QDBusVariant TDBusMenuAdaptor::GetProperty(int Id, const QString& Name) {
  return QDBusVariant(Menu->Properties(Id, {Name}).value(Name));
}

void TDBusMenuAdaptor::Event(int Id, const QString& EventId, const QDBusVariant&, uint) {
  Menu->Event(Id, EventId);
}

QList<int> TDBusMenuAdaptor::EventGroup(const TMenuEventList& Events) {
  QList<int> Unknown;
  for (const TMenuEvent& Event : Events) {
    if (Menu->Knows(Event.Id))
      Menu->Event(Event.Id, Event.EventId);
    else
      Unknown.append(Event.Id);
  }
  return Unknown;
}

bool TDBusMenuAdaptor::AboutToShow(int Id) {
  return Menu->AboutToShow(Id);
}

QList<int> TDBusMenuAdaptor::AboutToShowGroup(const QList<int>& Ids, QList<int>& IdErrors) {
  QList<int> Updates;
  for (const int Id : Ids) {
    if (!Menu->Knows(Id))
      IdErrors.append(Id);
    else if (Menu->AboutToShow(Id))
      Updates.append(Id);
  }
  return Updates;
}

void RegisterDBusMenuTypes() {
  qDBusRegisterMetaType<TMenuLayout>();
  qDBusRegisterMetaType<TMenuItem>();
  qDBusRegisterMetaType<TMenuItemList>();
  qDBusRegisterMetaType<TMenuItemKeys>();
  qDBusRegisterMetaType<TMenuItemKeysList>();
  qDBusRegisterMetaType<TMenuEvent>();
  qDBusRegisterMetaType<TMenuEventList>();
}

QDBusArgument& operator<<(QDBusArgument& Argument, const TMenuLayout& Value) {
  Argument.beginStructure();
  Argument << Value.Id << Value.Properties;
  Argument.beginArray(qMetaTypeId<QDBusVariant>());
  for (const TMenuLayout& Child : Value.Children)
    Argument << QDBusVariant(QVariant::fromValue(Child));
  Argument.endArray();
  Argument.endStructure();
  return Argument;
}

const QDBusArgument& operator>>(const QDBusArgument& Argument, TMenuLayout& Value) {
  Argument.beginStructure();
  Argument >> Value.Id >> Value.Properties;
  Argument.beginArray();
  Value.Children.clear();
  while (!Argument.atEnd()) {
    QDBusVariant Child;
    Argument >> Child;
    Value.Children.append(qdbus_cast<TMenuLayout>(Child.variant()));
  }
  Argument.endArray();
  Argument.endStructure();
  return Argument;
}

QDBusArgument& operator<<(QDBusArgument& Argument, const TMenuItem& Value) {
  Argument.beginStructure();
  Argument << Value.Id << Value.Properties;
  Argument.endStructure();
  return Argument;
}

const QDBusArgument& operator>>(const QDBusArgument& Argument, TMenuItem& Value) {
  Argument.beginStructure();
  Argument >> Value.Id >> Value.Properties;
  Argument.endStructure();
  return Argument;
}

QDBusArgument& operator<<(QDBusArgument& Argument, const TMenuItemKeys& Value) {
  Argument.beginStructure();
  Argument << Value.Id << Value.Names;
  Argument.endStructure();
  return Argument;
}

const QDBusArgument& operator>>(const QDBusArgument& Argument, TMenuItemKeys& Value) {
  Argument.beginStructure();
  Argument >> Value.Id >> Value.Names;
  Argument.endStructure();
  return Argument;
}

QDBusArgument& operator<<(QDBusArgument& Argument, const TMenuEvent& Value) {
  Argument.beginStructure();
  Argument << Value.Id << Value.EventId << Value.Data << Value.Timestamp;
  Argument.endStructure();
  return Argument;
}

const QDBusArgument& operator>>(const QDBusArgument& Argument, TMenuEvent& Value) {
  Argument.beginStructure();
  Argument >> Value.Id >> Value.EventId >> Value.Data >> Value.Timestamp;
  Argument.endStructure();
  return Argument;
}
