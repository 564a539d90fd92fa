#pragma once

#include <QByteArray>
#include <QString>

// The settings file and the engine keep texts as Windows-1252 bytes; the UI and GIO speak Unicode.
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// controls of the same number and back, so that an unedited value is saved byte for byte.

QString FromCp1252(const QByteArray& Bytes);
// A character outside the code page becomes '?'.
QByteArray ToCp1252(const QString& Text);
