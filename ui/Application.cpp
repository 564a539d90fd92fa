#include "ui/Application.h"

#include <QPixmap>

#include "ui/HUZ.xpm"

// From the picture compiled in, through Qt's own XPM reader: a file (a resource too) goes through
// QImageReader, which loads every image format plugin (JPEG, GIF, SVG with Qt Svg, …) first.
TApplication::TApplication() : Icon(QPixmap(HUZ)) {}

void TApplication::Minimized(QObject* Sender) {
  // Calling an empty std::function would throw std::bad_function_call.
  if (OnMinimize) OnMinimize(Sender);
}
