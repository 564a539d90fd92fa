#pragma once

#include <QByteArray>
#include <QString>

// Replaces FileName with Bytes as one step: a temporary file beside it is written, synced and
// renamed over it, so that a failure at any point leaves the old file byte for byte as it was.
// A symbolic link is followed and its target replaced; a missing file is created; a name that
// holds anything but a regular file (a device, a FIFO, a directory) is refused and left alone.
// The temporary file is named "<name>.huz-tmp-<process id>-XXXXXX"; one that a killed save left
// is removed by the next write of the same name (see RemoveLeftTemporaries).
// Returns the error text, empty on success.
QString WriteFileAtomically(const QByteArray& FileName, const QByteArray& Bytes);

// Removes the temporary files that writes of FileName left when their process died (killed, or
// the power lost): regular files of this user under the name above, whose process no longer
// runs. Anything else beside FileName, a running process's temporary included, is left alone.
void RemoveLeftTemporaries(const QByteArray& FileName);
