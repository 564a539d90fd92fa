#pragma once

#include <QByteArray>
#include <QString>

// Replaces FileName with Bytes as one step: a temporary file beside it is written, synced and
// renamed over it, so that a failure at any point leaves the old file byte for byte as it was.
// A symbolic link is followed and its target replaced; a missing file is created; a name that
// holds anything but a regular file (a device, a FIFO, a directory) is refused and left alone.
// Returns the error text, empty on success.
QString WriteFileAtomically(const QByteArray& FileName, const QByteArray& Bytes);
