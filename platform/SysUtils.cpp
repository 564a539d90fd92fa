#include "platform/SysUtils.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace {

int HexDigit(QChar Char) {
  const char16_t C = Char.unicode();
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// Where an unquoted run of the letter t starts (quotes: '…', with '' for a quote), or -1.
qsizetype TimeZoneField(const QString& Format, qsizetype& Length) {
  bool Quoted = false;
  for (qsizetype i = 0; i < Format.size(); ++i) {
    if (Format[i] == u'\'') {
      Quoted = !Quoted;
    } else if (!Quoted && Format[i] == u't') {
      Length = 1;
      while (i + Length < Format.size() && Format[i + Length] == u't') ++Length;
      return i;
    }
  }
  return -1;
}

// The long time format without its time-zone field ("t"), and without the brackets and the blank
// that set it apart: "h:mm:ss AP t", "t HH:mm:ss" and "H:mm:ss (t)" lose all of it.
QString TimeFormatWithoutZone(QString Format) {
  qsizetype Length = 0;
  for (qsizetype At = TimeZoneField(Format, Length); At >= 0; At = TimeZoneField(Format, Length)) {
    if (At > 0 && At + Length < Format.size() && Format[At - 1] == u'(' &&
        Format[At + Length] == u')') {
      --At;
      Length += 2;
    }
    if (At > 0 && Format[At - 1].isSpace()) {
      --At;
      ++Length;
    } else if (At + Length < Format.size() && Format[At + Length].isSpace()) {
      ++Length;
    }
    Format.remove(At, Length);
  }
  return Format.trimmed();
}

}  // namespace

qint32 StrToIntDef(const QString& Text, qint32 Default) {
  qsizetype i = 0;
  const qsizetype End = Text.size();
  while (i < End && Text[i] == u' ') ++i;
  bool Negative = false;
  if (i < End && (Text[i] == u'-' || Text[i] == u'+')) Negative = Text[i++] == u'-';
  int Base = 10;
  if (i < End && (Text[i] == u'$' || Text[i] == u'x' || Text[i] == u'X')) {
    Base = 16;
    ++i;
  } else if (i + 1 < End && Text[i] == u'0' && (Text[i + 1] == u'x' || Text[i + 1] == u'X')) {
    Base = 16;
    i += 2;
  }
  if (i == End) return Default;  // no digits
  // Decimal: up to 2^31 for "-2147483648"; hexadecimal: any 32-bit pattern.
  const quint64 Limit = Base == 16 ? 0xFFFFFFFFu : Negative ? 0x80000000u : 0x7FFFFFFFu;
  quint64 Value = 0;
  for (; i < End; ++i) {
    const int Digit = HexDigit(Text[i]);
    if (Digit < 0 || Digit >= Base) return Default;
    Value = Value * Base + quint64(Digit);
    if (Value > Limit) return Default;
  }
  const quint32 Bits = Negative ? 0u - quint32(Value) : quint32(Value);
  return qint32(Bits);
}

QString DateTimeToStr(double Value) {
  // Beyond some 27000 years either way, where the milliseconds would not fit in 64 bits; the
  // years are checked below.
  if (!(std::fabs(Value) < 1e7)) return QString();
  constexpr qint64 MsPerDay = 86400000;
  // As Delphi decodes it: the whole value in milliseconds, rounded; before 1899 the fraction
  // still counts forward from midnight.
  const qint64 Ms = std::llround(Value * double(MsPerDay));
  const QDate Date = QDate(1899, 12, 30).addDays(Ms / MsPerDay);
  const QTime Time = QTime::fromMSecsSinceStartOfDay(int(std::llabs(Ms % MsPerDay)));
  if (Date.year() < 1 || Date.year() > 9999) return QString();
  const QLocale Locale;
  QString Text = Locale.toString(Date, Locale.dateFormat(QLocale::ShortFormat));
  if (Time.hour() != 0 || Time.minute() != 0 || Time.second() != 0)
    Text +=
        u' ' + Locale.toString(Time, TimeFormatWithoutZone(Locale.timeFormat(QLocale::LongFormat)));
  return Text;
}
