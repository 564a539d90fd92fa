#pragma once

#include <QString>
#include <QtGlobal>

// Windows' own text for a system error code (FormatMessageW), without its line end; "error N"
// when the system has none.
QString SystemErrorText(quint32 Code);
