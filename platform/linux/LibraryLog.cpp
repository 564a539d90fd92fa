#include "platform/LibraryLog.h"

#include <glib.h>

#include <QString>

#include <cstdio>

namespace {

void QtMessage(QtMsgType Type, const QMessageLogContext&, const QString& Text) {
  if (Type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(Text));
}

// GLib's structured writer: g_log() and g_warning() end here too, for every domain without a
// handler of its own.
GLogWriterOutput GLibMessage(GLogLevelFlags Level, const GLogField* Fields, gsize Count, gpointer) {
  if (Level & G_LOG_LEVEL_ERROR) return g_log_writer_default(Level, Fields, Count, nullptr);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void SilenceLibraryLogs() {
  qInstallMessageHandler(QtMessage);
  g_log_set_writer_func(GLibMessage, nullptr, nullptr);
  // GVfs's volume monitors print their D-Bus failures ("Error creating proxy: …") this way.
  g_set_printerr_handler([](const gchar*) {});
}
