/*
 * Changes network settings of the namespace the tests run in, and runs work there without root's
 * rights. A settings file that can't be opened ends the process, while RunAsNobody reports failure
 * as text in its result.
 */
#include "tests/support/TestHosts.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

bool TestHosts::Inside() {
  return qEnvironmentVariable("HUZ_TEST_HOSTS") == "1";
}

void TestHosts::SetPingGroupRange(bool Open) {
  QFile Range("/proc/sys/net/ipv4/ping_group_range");
  // In "1 0" the lower bound exceeds the upper, so no group fits.
  if (!Range.open(QIODevice::WriteOnly) || Range.write(Open ? "0 2147483647" : "1 0") < 0)
    qFatal("can't write ping_group_range");
}

void TestHosts::SetHostsEntry(const QByteArray& Name, const QByteArray& Address) {
  QFile Hosts("/etc/hosts");
  if (!Hosts.open(QIODevice::ReadWrite)) qFatal("can't open /etc/hosts");
  QByteArray Kept;
  for (const QByteArray& Line : Hosts.readAll().split('\n')) {
    // Matching the tab and Name at the line's end makes a repeated call replace its earlier line.
    if (!Line.isEmpty() && !Line.endsWith("\t" + Name)) Kept += Line + '\n';
  }
  Kept += Address + '\t' + Name + '\n';
  // Rewritten in place: the file is a bind mount, which a rename would not reach.
  Hosts.resize(0);
  Hosts.seek(0);
  Hosts.write(Kept);
}

QByteArray TestHosts::RunAsNobody(const std::function<QByteArray()>& Work) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return "pipe failed";
  const pid_t Child = fork();
  if (Child == 0) {
    close(Pipe[0]);
    const gid_t Nobody = 65534;
    QByteArray Result;
    // Leaving uid 0 drops every capability, CAP_NET_RAW with them.
    if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
      Result = "can't become nobody";
    else
      Result = Work();
    if (write(Pipe[1], Result.constData(), size_t(Result.size())) < 0) _exit(2);
    // Skips the exit handlers and buffered output copied from the parent by fork.
    _exit(0);
  }
  // While this write end stayed open, the read loop would never see end of file.
  close(Pipe[1]);
  QByteArray Result;
  char Buffer[512];
  ssize_t Size;
  while ((Size = read(Pipe[0], Buffer, sizeof Buffer)) > 0) Result.append(Buffer, Size);
  // Reading comes before waitpid, since a child blocked on a full pipe would never exit.
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return "child ended abnormally: " + Result;
  return Result;
}
