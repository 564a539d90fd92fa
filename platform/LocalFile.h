#pragma once
// Files named by their bytes, as Linux names them: a name need not be valid UTF-8, and Qt's
// QString file names would replace what is not.

#include <QByteArray>

struct TFileRead {
  QByteArray Bytes;
  QByteArray Error;      // the system's text for why it was not read; empty when it was
  bool Missing = false;  // the name does not exist
};

// Reads at most MaxBytes of FileName. Anything but a regular file (a FIFO, a terminal, a device,
// a directory) is refused unread, and without blocking: opening a FIFO with no writer, or a
// device, would wait or act on it.
TFileRead ReadRegularFile(const QByteArray& FileName, qint64 MaxBytes);

// The name FileName stands for once the symbolic links of its last part are followed; FileName
// itself when that is no link.
QByteArray FinalName(const QByteArray& FileName);

// The real path of FileName: its directory's, every link resolved, plus its own name, so that a
// file that does not exist yet has one too.
QByteArray RealPath(const QByteArray& FileName);

// Creates Dir and the directories above it that are missing. Returns the error text, empty on
// success.
QByteArray MakeDirectories(const QByteArray& Dir);

// The running executable's full path; empty when the system does not say. A program file that
// was replaced while it runs (an upgrade) still gives the name it was started by.
QByteArray ExecutablePath();
// The directory that holds the running executable; empty when the system does not say.
QByteArray ExecutableDirectory();

// $XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute (the XDG base directory
// rules ignore a relative value). ~ is $HOME, or where that is unset or empty the user's home in
// the password database, as GLib finds it.
QByteArray ConfigHome();
// The first absolute directory of $XDG_CONFIG_DIRS, or /etc/xdg when it names none.
QByteArray FirstConfigDir();

bool FileExists(const QByteArray& FileName);
// Removes the name FileName (a symbolic link itself, never its target; never a directory).
// Returns the error text, empty on success.
QByteArray RemoveFile(const QByteArray& FileName);
// Whether this process may create files in Dir (a read-only filesystem stops root too).
bool IsWritableDirectory(const QByteArray& Dir);
