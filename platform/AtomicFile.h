#pragma once

#include <QByteArray>
#include <QString>

// Replaces FileName with Bytes as one step: a temporary file beside it is written, synced and
// renamed over it, so that a failure at any point leaves the old file byte for byte as it was.
// A symbolic link is followed and its target replaced. Returns the error text, empty on success.
QString WriteFileAtomically(const QString& FileName, const QByteArray& Bytes);
