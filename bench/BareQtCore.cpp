// The reference for what a Qt Core program costs before it does anything of its own:
//   bare_qt_core line       prints one line and exits
//   bare_qt_core timer MS   runs a QTimer every MS milliseconds, doing nothing, until killed
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "line") == 0) {
    std::puts("bare Qt Core");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "timer") == 0) {
    QTimer Timer;
    QObject::connect(&Timer, &QTimer::timeout, [] {});
    Timer.start(std::atoi(argv[2]));
    return QCoreApplication::exec();
  }
  std::fprintf(stderr, "usage: bare_qt_core line | timer MS\n");
  return 2;
}
