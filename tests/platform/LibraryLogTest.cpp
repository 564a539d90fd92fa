// The libraries' warnings, through Qt's message handler and GLib's log writer, stay off standard
// error; a fatal message still goes out as the process ends.
#include "platform/LibraryLog.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// Swaps the descriptor rather than the stderr stream, so output that bypasses stdio is caught too.
QByteArray StandardErrorOf(const std::function<void()>& Work) {
  std::fflush(stderr);
  FILE* Capture = std::tmpfile();
  const int Saved = dup(STDERR_FILENO);
  dup2(fileno(Capture), STDERR_FILENO);
  Work();
  // Text still buffered must go out before the descriptor is restored, or it would miss the
  // capture.
  std::fflush(stderr);
  dup2(Saved, STDERR_FILENO);
  close(Saved);
  QByteArray Text;
  // The duplicated descriptor shares its file offset with Capture, so writing left it at the end.
  std::rewind(Capture);
  char Buffer[4096];
  for (size_t n; (n = std::fread(Buffer, 1, sizeof Buffer, Capture)) > 0;) Text.append(Buffer, n);
  std::fclose(Capture);
  return Text;
}

TEST(LibraryLogDeathTest, WarningsStayOffStandardErrorAndFatalMessagesGoOut) {
  SilenceLibraryLogs();
  EXPECT_EQ(StandardErrorOf([] {
              qWarning("a Qt warning");
              qCritical("a Qt critical message");
              g_warning("a GLib warning");
              g_log("GLib-GIO", G_LOG_LEVEL_WARNING, "a GIO warning");
              // Structured messages go straight to the log writer, and g_printerr below is no log
              // call at all, so each needs silencing by its own route.
              g_log_structured("GLib-GIO", G_LOG_LEVEL_CRITICAL, "MESSAGE", "a structured one");
              g_printerr("Error creating proxy: as GVfs's volume monitors print it\n");
            }),
            "");
  // The statement runs in a child process, whose standard error must match the pattern.
  EXPECT_DEATH(qFatal("a fatal Qt message"), "a fatal Qt message");
  EXPECT_DEATH(g_error("a fatal GLib message"), "a fatal GLib message");
}

}  // namespace
