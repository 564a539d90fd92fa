// The Delphi runtime's StrToIntDef and DateTimeToStr. The test runs with LC_ALL=de_DE.UTF-8, so
// that the system's locale is one with formats of its own; other locales are set as the default.
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

TEST(SysUtils, StrToIntDefFollowsTheDelphiRules) {
  struct Case {
    const char* Text;
    qint32 Expected;
  };
  const Case Cases[] = {
      {"", 5000},
      {"abc", 5000},
      {"12a", 5000},
      {"  10000", 10000},
      {"$1F4", 500},
      {"0x10", 16},
      {"0X10", 16},
      {"x1F", 31},
      {"X1f", 31},
      {"-5", -5},
      {"+5", 5},
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {" ", 5000},
      {"-", 5000},
      {"$", 5000},
      {"0x", 5000},
      {"10 ", 5000},   // a trailing blank
      {"\t10", 5000},  // only blanks are skipped
      {"- 5", 5000},   // nothing between the sign and the digits
      {"1e3", 5000},
      {"$G", 5000},
      {"12\u0663", 5000},  // only ASCII digits
      {"2147483647", 2147483647},
      {"2147483648", 5000},
      {"-2147483648", std::numeric_limits<qint32>::min()},
      {"-2147483649", 5000},
      {"99999999999999999999", 5000},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},  // hexadecimal takes all 32 bits, as Delphi's does
      {"$80000000", std::numeric_limits<qint32>::min()},
      {"-$1", -1},
      {"$100000000", 5000},
      {"$0000000000000001", 1},  // leading zeros are no overflow
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StrToIntDef(QString::fromUtf8(c.Text), 5000), c.Expected);
  }
}

class DateTime : public testing::Test {
 protected:
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// 45000 is 15 March 2023; 0.75 of a day is 18:00.
TEST_F(DateTime, TheShortDateThenTheLongTimeWithoutItsTimeZone) {
  struct Case {
    const char* Locale;
    double Value;
    const char* Expected;
  };
  const double Second = 1.0 / 86400;
  const Case Cases[] = {
      {"en_US", 45000.75, "3/15/23 6:00:00 PM"},
      {"en_US", 45000 + 13 * 3600 * Second + 4 * 60 * Second + 5 * Second, "3/15/23 1:04:05 PM"},
      {"en_US", 0, "12/30/99"},  // 30 December 1899, midnight: the date alone
      {"en_US", 45000, "3/15/23"},
      {"en_US", 45000 + 0.0004 * Second, "3/15/23"},  // milliseconds do not count
      {"en_US", 45000 - 0.0004 * Second, "3/15/23"},  // rounded to the next midnight
      {"en_US", 0.5, "12/30/99 12:00:00 PM"},
      {"en_US", -1.25, "12/29/99 6:00:00 AM"},  // before 1899 the time still runs forward
      {"en_US", 2958465 + 86399 * Second, "12/31/99 11:59:59 PM"},  // 31 December 9999
      {"de_DE", 45000.75, "15.03.23 18:00:00"},
      {"zh_CN", 45000.75, "2023/3/15 18:00:00"},           // the zone came first
      {"es_ES", 45000.75, "15/3/23 18:00:00"},             // the zone was in brackets
      {"fr_CA", 45000.75, "2023-03-15 18 h 00 min 00 s"},  // quoted letters stay
      {"C", 45000.75, "15 Mar 2023 18:00:00"},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(std::string(c.Locale) + " " + std::to_string(c.Value));
    QLocale::setDefault(QLocale(QString::fromLatin1(c.Locale)));
    EXPECT_EQ(DateTimeToStr(c.Value), QString::fromUtf8(c.Expected));
  }
}

// What the system's locale (LC_ALL here) says counts, until the program sets another default.
TEST_F(DateTime, TheSystemLocaleByDefault) {
  ASSERT_EQ(QLocale::system().name(), "de_DE");
  EXPECT_EQ(DateTimeToStr(45000.75), "15.03.23 18:00:00");
}

// A LastPing from a file may hold any eight bytes.
TEST_F(DateTime, AValueThatIsNoDateGivesNoText) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  for (const double Value :
       {std::nan(""), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e300, -1e300, 2958466.0, -693594.0}) {
    SCOPED_TRACE(Value);
    EXPECT_EQ(DateTimeToStr(Value), "");
  }
  EXPECT_EQ(DateTimeToStr(std::numeric_limits<double>::denorm_min()), "12/30/99");
  EXPECT_EQ(DateTimeToStr(-693593.0), "1/1/01");  // 1 January 0001, the first day there is
}

}  // namespace
