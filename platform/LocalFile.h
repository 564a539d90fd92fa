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

// The directory that holds the running executable; empty when the system does not say.
QByteArray ExecutableDirectory();

bool FileExists(const QByteArray& FileName);
// Whether this process may create files in Dir (a read-only filesystem stops root too).
bool IsWritableDirectory(const QByteArray& Dir);
