#pragma once
// A Python script of the tests (a desktop part played on the session bus: a StatusNotifierWatcher,
// a notification server) for as long as this lives: commands go to its standard input, its
// reports come back as JSON lines on its standard output. It ends when its input closes.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "tests/support/WaitFor.h"

class TReportingScript {
 public:
  explicit TReportingScript(const QStringList& ScriptAndArguments) {
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start("/usr/bin/python3", ScriptAndArguments);
  }
  ~TReportingScript() {
    Process.closeWriteChannel();
    if (!Process.waitForFinished(5000)) Process.kill();
    Process.waitForFinished();
  }

  // The next report that carries Key, with the event loop running meanwhile; reports before it
  // are dropped. Empty when none comes.
  QJsonObject Next(const QString& Key) {
    QJsonObject Found;
    WaitFor([&] {
      while (Process.canReadLine()) {
        const QJsonObject Report = QJsonDocument::fromJson(Process.readLine()).object();
        if (Report.contains(Key)) {
          Found = Report;
          return true;
        }
      }
      return false;
    });
    return Found;
  }
  void Send(const QByteArray& Line) { Process.write(Line + "\n"); }

 private:
  QProcess Process;
};
