/*
 * Shows a plain-text value in a sunken label and gives assistive technology its own view of it.
 * The first panel constructed installs a factory, which Qt calls to make the accessible object for
 * a panel; that object reads the label's text afresh at each query.
 */
#include "ui/ValuePanel.h"

#include <QAccessibleWidget>

namespace {

// A label whose name is the panel's and whose text is the value shown, read whole or in part.
// Nothing in it can be selected, and the caret stays at 0.
class TValuePanelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TValuePanelAccessible(TValuePanel* Panel)
      : QAccessibleWidget(Panel, QAccessible::StaticText) {}

  using QAccessibleWidget::text;

  void* interface_cast(QAccessible::InterfaceType Type) override {
    // The text methods are reached only through this cast; without it a screen reader would find
    // just the name.
    if (Type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(Type);
  }

  // End is exclusive: for "12.50", Start 1 and End 4 give "2.5".
  QString text(int Start, int End) const override { return Value().mid(Start, End - Start); }
  int characterCount() const override { return int(Value().size()); }
  void selection(int, int* Start, int* End) const override { *Start = *End = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int Offset, int* Start, int* End) const override {
    *Start = *End = Offset;
    // An empty run at Offset without attributes.
    return QString();
  }

 private:
  QString Value() const { return static_cast<const QLabel*>(widget())->text(); }
};

QAccessibleInterface* Factory(const QString& ClassName, QObject* Object) {
  // Null leaves other classes to Qt's remaining factories.
  if (ClassName == QLatin1String("TValuePanel"))
    return new TValuePanelAccessible(static_cast<TValuePanel*>(Object));
  return nullptr;
}

}  // namespace

TValuePanel::TValuePanel(const QString& Name, QWidget* Parent) : QLabel(Parent) {
  // A function's static is initialised once, so further panels do not install the factory again.
  static const bool Installed = (QAccessible::installFactory(Factory), true);
  Q_UNUSED(Installed);
  setAccessibleName(Name);
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setTextFormat(Qt::PlainText);
}
