#pragma once
// Qt's XEmbed tray icon as trayer holds it on the test's X server, found with xdotool and
// xwininfo.

#include <QApplication>
#include <QProcess>
#include <QWidget>

inline QString Run(const QString& Program, const QStringList& Arguments) {
  QProcess Process;
  Process.start(Program, Arguments);
  Process.waitForFinished(10000);
  return QString::fromLocal8Bit(Process.readAllStandardOutput());
}

// Our window that trayer holds, 0 for none.
inline WId EmbeddedIcon() {
  QString Trees;
  for (const QString& Trayer : Run("xdotool", {"search", "--class", "trayer"}).split('\n'))
    if (!Trayer.isEmpty()) Trees += Run("xwininfo", {"-tree", "-id", Trayer});
  for (QWidget* Widget : QApplication::topLevelWidgets()) {
    const WId Id = Widget->internalWinId();
    if (Id && Trees.contains(QString("0x%1 ").arg(Id, 0, 16))) return Id;
  }
  return 0;
}
