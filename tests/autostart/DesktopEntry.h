#pragma once
// Autostart entries as the session reads them: GLib's key file and its argument splitting (what
// GLib's launcher does before it starts the program), and desktop-file-validate's verdict.

#include <QByteArrayList>
#include <QFile>
#include <QProcess>

#include <glib.h>

struct TDesktopEntry {
  bool Read = false;  // a valid key file with Name and Exec
  QByteArray Name;
  QByteArray Exec;           // the value, its string escapes undone
  QByteArrayList Arguments;  // Exec split at blanks and unquoted; field codes left as they are
};

inline TDesktopEntry ReadDesktopEntry(const QByteArray& FileName) {
  TDesktopEntry Entry;
  GKeyFile* File = g_key_file_new();
  if (g_key_file_load_from_file(File, FileName.constData(), G_KEY_FILE_NONE, nullptr)) {
    gchar* Name = g_key_file_get_string(File, "Desktop Entry", "Name", nullptr);
    gchar* Exec = g_key_file_get_string(File, "Desktop Entry", "Exec", nullptr);
    if (Name && Exec) {
      Entry.Read = true;
      Entry.Name = Name;
      Entry.Exec = Exec;
      gchar** Argv = nullptr;
      if (*Exec && g_shell_parse_argv(Exec, nullptr, &Argv, nullptr)) {
        for (gchar** Argument = Argv; *Argument; ++Argument) Entry.Arguments << *Argument;
        g_strfreev(Argv);
      }
    }
    g_free(Name);
    g_free(Exec);
  }
  g_key_file_free(File);
  return Entry;
}

// desktop-file-validate's complaints; empty when it accepts the file.
inline QByteArray DesktopEntryComplaints(const QByteArray& FileName) {
  QProcess Validate;
  Validate.setProcessChannelMode(QProcess::MergedChannels);
  Validate.start(QStringLiteral("desktop-file-validate"), {QFile::decodeName(FileName)});
  if (!Validate.waitForFinished()) return "desktop-file-validate did not run";
  const QByteArray Output = Validate.readAll();
  const bool Accepted = Validate.exitStatus() == QProcess::NormalExit && Validate.exitCode() == 0;
  return Accepted ? QByteArray() : Output.isEmpty() ? QByteArray("refused") : Output;
}
