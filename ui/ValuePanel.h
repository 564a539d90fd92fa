#pragma once
// A read-only value in a sunken panel: the status bar's panels, the entry dialog's values.
// Screen readers hear it by its name, which says what the value is (the panel's role, or the
// caption beside it), and read the value itself as its text; a plain label would give the value
// as its name, and a name set on it would hide the value. Its texts come from the entries, so
// never as rich text.

#include <QLabel>

class TValuePanel : public QLabel {
  Q_OBJECT

 public:
  TValuePanel(const QString& Name, QWidget* Parent);
};
