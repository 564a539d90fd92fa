/*
 * Gives Qt's accessibility layer a form and the buttons drawn in its caption, which are plain
 * QObjects that a widget's own child list leaves out. Factory picks the interface by class name;
 * the form's interface appends its TCaptionControl children to the child widgets, and a button's
 * interface leads back to the form through parent(). No list is kept here: the children are looked
 * up again on each query.
 */
#include "ui/FormAccessible.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>

#include "ui/Form.h"

namespace {

QList<TCaptionControl*> CaptionControls(QObject* Form) {
  return Form->findChildren<TCaptionControl*>(QString(), Qt::FindDirectChildrenOnly);
}

// The form's own controls, then its caption's buttons.
class TFormAccessible : public QAccessibleWidget {
 public:
  explicit TFormAccessible(QWidget* Form) : QAccessibleWidget(Form, QAccessible::Window) {}

  int childCount() const override {
    return QAccessibleWidget::childCount() + CaptionControls(object()).size();
  }
  QAccessibleInterface* child(int Index) const override {
    const int Controls = QAccessibleWidget::childCount();
    if (Index < Controls) return QAccessibleWidget::child(Index);
    // With one child widget, index 1 is the first caption button. Past the end, value() gives
    // null, and so does the query.
    return QAccessible::queryAccessibleInterface(CaptionControls(object()).value(Index - Controls));
  }
  int indexOfChild(const QAccessibleInterface* Child) const override {
    const auto* Control = qobject_cast<TCaptionControl*>(Child ? Child->object() : nullptr);
    // Anything but a caption control casts to null, which the list never holds, so -1 sends it to
    // the widget lookup.
    const int At = CaptionControls(object()).indexOf(Control);
    return At < 0 ? QAccessibleWidget::indexOfChild(Child) : QAccessibleWidget::childCount() + At;
  }
};

class TCaptionControlAccessible : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit TCaptionControlAccessible(TCaptionControl* Control) : QAccessibleObject(Control) {}

  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(Control()->parent());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text Kind) const override {
    return Kind == QAccessible::Name ? Control()->AccessibleName() : QString();
  }
  QRect rect() const override { return Control()->ScreenRect(); }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State State;
    // The cast relies on the parent being the form, as the control's constructor sets it.
    State.invisible =
        !Control()->Shown() || !static_cast<QWidget*>(Control()->parent())->isVisible();
    return State;
  }
  void* interface_cast(QAccessible::InterfaceType Type) override {
    // The cast selects the second base's subobject; a bare this would reach the caller through
    // void* at the wrong address.
    return Type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& Name) override {
    if (Name == pressAction()) Control()->Press();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  TCaptionControl* Control() const { return static_cast<TCaptionControl*>(object()); }
};

QAccessibleInterface* Factory(const QString& ClassName, QObject* Object) {
  // Qt retries with each superclass name, so classes derived from TForm arrive here too.
  if (ClassName == QLatin1String("TForm")) return new TFormAccessible(static_cast<TForm*>(Object));
  if (ClassName == QLatin1String("TCaptionControl")) {
    return new TCaptionControlAccessible(static_cast<TCaptionControl*>(Object));
  }
  return nullptr;
}

}  // namespace

void InstallFormAccessibility() {
  // The comma expression installs the factory while the static is initialised, so later calls skip
  // it.
  static const bool Installed = (QAccessible::installFactory(Factory), true);
  Q_UNUSED(Installed);
}
