/*
 * Converts text between Windows-1252 bytes and UTF-16 unit by unit: the table is indexed to decode
 * 0x80..0x9F and searched to encode, and other bytes equal their code points.
 */
#include "platform/CodePage.h"

#include <array>

namespace {

// Unicode of the bytes 0x80..0x9F; the undefined ones map to themselves.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char16_t Decode(unsigned char Byte) {
  return Byte >= 0x80 && Byte <= 0x9F ? kHigh[Byte - 0x80] : char16_t(Byte);
}

char Encode(char16_t Unit) {
  // U+0080..U+009F must go to the search: U+0081 is found at index 1 and gives 0x81, but U+0080 is
  // not in the table and gives '?'.
  if (Unit < 0x80 || (Unit >= 0xA0 && Unit <= 0xFF)) return char(Unit);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == Unit) return char(0x80 + i);
  return '?';
}

}  // namespace

QString FromCp1252(const QByteArray& Bytes) {
  QString Text(Bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < Bytes.size(); ++i) Text[i] = QChar(Decode(uchar(Bytes[i])));
  return Text;
}

QByteArray ToCp1252(const QString& Text) {
  QByteArray Bytes;
  Bytes.reserve(Text.size());
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    // A surrogate pair is one character outside the code page: one '?'.
    if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) ++i;
    // After a skipped pair c is still the high surrogate, which the table lacks; a lone surrogate
    // ends as '?' the same way.
    Bytes.append(Encode(c.unicode()));
  }
  return Bytes;
}
