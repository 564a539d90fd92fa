// The reference for what a Qt Widgets program with a tray icon costs before it does anything of
// its own: a window of the main window's size and title and a tray icon, shown until killed.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QPixmap Picture(16, 16);
  Picture.fill(Qt::darkBlue);
  QSystemTrayIcon Tray{QIcon(Picture)};
  Tray.show();
  QWidget Window;
  Window.setWindowTitle(QStringLiteral("Velmora Works Automatic Connection"));
  Window.setFixedSize(863, 234);
  Window.show();
  return QApplication::exec();
}
