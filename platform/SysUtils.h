#pragma once
// The two conversions of the Delphi runtime that the entry dialog shows and reads its values
// with.

#include <QString>
#include <QtGlobal>

// Text as a 32-bit integer, or Default when it is none: leading blanks are skipped, then an
// optional sign and decimal digits, or hexadecimal digits after "$", "x", "X" or "0x"/"0X";
// anything else (the empty text, a trailing character, a blank after the digits) gives Default.
// Decimal values outside the 32-bit range give Default; hexadecimal ones may use all 32 bits,
// "$FFFFFFFF" being -1.
qint32 StrToIntDef(const QString& Text, qint32 Default);

// A date-time of days since 30 December 1899 (the fraction the time of day, local time) in the
// default locale's formats (the system's unless the program sets another): the short date, then
// one blank and the long time without its time-zone field; the time is left out when hours,
// minutes and seconds are all zero. Milliseconds round to the nearest. A value that is no date
// between the years 1 and 9999 (infinite, NaN, too large) gives the empty text.
QString DateTimeToStr(double Value);
