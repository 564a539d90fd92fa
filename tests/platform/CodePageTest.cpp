/*
 * Checks the conversion between Windows-1252 bytes and Unicode text both ways: all bytes survive a
 * round trip, chosen pairs match, and unmappable characters are replaced.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryByteRoundTrips) {
  QByteArray All;
  // An 8-bit counter would never reach 256, so b is an int.
  for (int b = 0; b < 256; ++b) All.append(char(b));
  EXPECT_EQ(ToCp1252(FromCp1252(All)), All);
}

TEST(CodePage, MapsTheHighHalfAsWindowsDoes) {
  struct Case {
    unsigned char Byte;
    char16_t Unicode;
  };
  // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no assigned character and pair with the control of equal
  // value.
  const Case Cases[] = {
      {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
      {0x8F, 0x008F}, {0x90, 0x0090}, {0x93, 0x201C}, {0x9D, 0x009D}, {0x9F, 0x0178},
      {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(int(c.Byte));
    EXPECT_EQ(FromCp1252(QByteArray(1, char(c.Byte))), QString(QChar(c.Unicode)));
    EXPECT_EQ(ToCp1252(QString(QChar(c.Unicode))), QByteArray(1, char(c.Byte)));
  }
}

// The surrogate pair must give one question mark, not two: eight UTF-16 units become seven bytes.
TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  // U+0080 is a C1 control that Windows-1252 does not hold; U+1F600 is a surrogate pair.
  EXPECT_EQ(ToCp1252(QStringLiteral("a\u0080b\u4E2Dc") + QString::fromUcs4(U"\U0001F600") + "d"),
            QByteArray("a?b?c?d"));
}
