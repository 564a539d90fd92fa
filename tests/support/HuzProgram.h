#pragma once
// The real program (the path in HUZ_PROGRAM) started with arguments given as bytes: a Linux
// argument need not be UTF-8, and QProcess encodes its QString arguments as UTF-8. A shell builds
// each argument from octal escapes and then becomes the program, so the process id is the
// program's. The program inherits the test's environment, whose XDG configuration folders the
// test's main points at a temporary directory (PrivateConfig.h): the window mode writes or removes
// its autostart entry as it ends.

#include "tests/support/WaitFor.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

class THuzProgram {
 public:
  // Prefix runs the program (setpriv ..., say); empty runs it directly.
  explicit THuzProgram(const QByteArrayList& Arguments, const QByteArrayList& Prefix = {}) {
    QStringList ShellArguments{QStringLiteral("-c"), QStringLiteral(R"(
      for a do
        b=$(printf '%bx' "$a")
        set -- "$@" "${b%x}"
        shift
      done
      exec "$@")"),
                               QStringLiteral("sh")};
    for (const QByteArray& Argument : Prefix + QByteArrayList{Program} + Arguments)
      ShellArguments << Escaped(Argument);
    Process.start(QStringLiteral("/bin/sh"), ShellArguments);
  }
  ~THuzProgram() {
    if (Process.state() != QProcess::NotRunning) {
      Process.kill();
      Process.waitForFinished();
    }
  }

  // Runs the event loop until standard output holds Text Count times; false at the deadline.
  bool WaitForOutput(const QByteArray& Text, int Count = 1, int Milliseconds = 10000) {
    return WaitFor(
        [&] {
          Out += Process.readAllStandardOutput();
          return Out.count(Text) >= Count;
        },
        Milliseconds);
  }

  // Waits for the end, killing the program at the deadline (a program that hangs then ends with
  // -1); the exit code, or -1 when it did not exit by itself.
  int Finish(int Milliseconds = 10000) {
    if (!Process.waitForFinished(Milliseconds)) {
      Process.kill();
      Process.waitForFinished();
    }
    Out += Process.readAllStandardOutput();
    Err += Process.readAllStandardError();
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
  }

  // Whether the program (no longer the shell before it) runs and has its handler for Signal in
  // place: that signal sent before then would end it without its exit path.
  bool Catches(int Signal) const {
    const QString Proc = QStringLiteral("/proc/%1/").arg(Process.processId());
    if (QFileInfo(QFile::symLinkTarget(Proc + QStringLiteral("exe"))).canonicalFilePath() !=
        QFileInfo(QFile::decodeName(Program)).canonicalFilePath())
      return false;
    QFile Status(Proc + QStringLiteral("status"));
    if (!Status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& Line : Status.readAll().split('\n'))
      if (Line.startsWith("SigCgt:"))
        return Line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (Signal - 1));
    return false;
  }

  // Sends Signal and waits for the end. A program that has ended already gets none: its id is 0
  // then, and a signal to 0 would go to this whole process group.
  int End(int Signal = SIGTERM, int Milliseconds = 10000) {
    if (const qint64 Id = Process.processId(); Id > 0) ::kill(pid_t(Id), Signal);
    return Finish(Milliseconds);
  }

  const QByteArray Program = qgetenv("HUZ_PROGRAM");
  QProcess Process;
  QByteArray Out;
  QByteArray Err;

 private:
  // Every byte but plain ASCII as \0NNN, which printf's %b turns back into the byte.
  static QString Escaped(const QByteArray& Argument) {
    QString Text;
    for (const char Byte : Argument) {
      const uchar Code = uchar(Byte);
      if (Code > ' ' && Code < 0x7F && Code != '\\')
        Text += QLatin1Char(Byte);
      else
        Text += QStringLiteral("\\0%1").arg(Code, 3, 8, QLatin1Char('0'));
    }
    return Text;
  }
};
