/*
 * Pins down how the host's Variant behaves: loose equality between unset, null, text and numbers,
 * which texts count as numbers, rounding and refused conversions, parsing dates and printing them
 * in the host and ISO forms, and trimming. Each test builds Variants from literals and checks one
 * rule case by case.
 */
#include <gtest/gtest.h>

#include "host/core/error.h"
#include "host/core/variant.h"

using zefra::Date;
using zefra::Variant;

// An unset Variant loosely equals both empty text and zero, but Null does not equal empty text.
// Text compares with a number by value ("5" equals 5), text that is no number never equals 0, and
// text comparison keeps letter case.
TEST(Variant, EmptyEqualsEmptyTextAndZero) {
  Variant empty;
  EXPECT_TRUE(empty.looseEquals(Variant("")));
  EXPECT_TRUE(empty.looseEquals(Variant(0)));
  EXPECT_EQ(empty.toText(), "");
  EXPECT_EQ(empty.toInteger(), 0);
  EXPECT_FALSE(Variant::Null().looseEquals(Variant("")));
  EXPECT_TRUE(Variant("5").looseEquals(Variant(5)));
  EXPECT_FALSE(Variant("abc").looseEquals(Variant(0)));
  EXPECT_FALSE(Variant("Abc").looseEquals(Variant("abc")));
}

TEST(Variant, IsNumericFollowsTheHost) {
  // Spaces around the number, a sign, a bare leading dot and an exponent are accepted. A thousands
  // separator, trailing letters, an exponent with no digits before it and a lone dot are refused.
  struct Case {
    const char* text;
    bool numeric;
  } cases[] = {{" 12 ", true}, {"-3.5", true}, {"+7", true}, {".5", true}, {"1e3", true}, {"2.5E-2", true},
               {"", false},    {"abc", false}, {"1,000", false}, {"12a", false}, {"e5", false}, {".", false}};
  for (const auto& c : cases) EXPECT_EQ(zefra::IsNumeric(Variant(c.text)), c.numeric) << c.text;
  // Unlike empty text, an unset Variant counts as numeric, while Null does not.
  EXPECT_TRUE(zefra::IsNumeric(Variant()));
  EXPECT_FALSE(zefra::IsNumeric(Variant::Null()));
}

// Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Text that is no number throws
// TypeMismatch instead of giving 0, and a true boolean prints as True.
TEST(Variant, ConversionsRoundHalfToEvenAndRefuseText) {
  EXPECT_EQ(Variant("2.5").toInteger(), 2);
  EXPECT_EQ(Variant("3.5").toInteger(), 4);
  EXPECT_EQ(Variant(" 42 ").toInteger(), 42);
  EXPECT_DOUBLE_EQ(Variant("1e2").toDouble(), 100);
  EXPECT_THROW(Variant("x1").toInteger(), zefra::TypeMismatch);
  EXPECT_EQ(Variant(5).toText(), "5");
  EXPECT_EQ(Variant(2.5).toText(), "2.5");
  EXPECT_EQ(Variant(true).toText(), "True");
  EXPECT_TRUE(Variant("True").toBool());
  EXPECT_FALSE(Variant("0").toBool());
}

// ISO pads every field and writes year 999 as 0999. The host form drops leading zeros of month,
// day and hour. It leaves out a midnight time and a zero date, so a time-only value prints as
// 9:05:07, while one second past midnight keeps 0:00:01.
TEST(Variant, DatesParseFormatAndCompare) {
  Date d = Variant("2003-5-10 11:11:11").toDate();
  EXPECT_EQ(zefra::FormatDateIso(d), "2003-05-10 11:11:11");
  EXPECT_EQ(Variant(d).toText(), "2003-5-10 11:11:11");
  EXPECT_EQ(zefra::FormatDateHost(Date::FromParts(2010, 7, 30)), "2010-7-30");
  EXPECT_EQ(zefra::FormatDateHost(Variant("9:05:07").toDate()), "9:05:07");
  EXPECT_EQ(zefra::FormatDateHost(Date::FromParts(2010, 7, 3, 0, 0, 1)), "2010-7-3 0:00:01");
  EXPECT_EQ(zefra::FormatDateIso(Date::FromParts(999, 1, 2, 3, 4, 5)), "0999-01-02 03:04:05");
  EXPECT_LT(d, Date::FromParts(2010, 7, 30, 11, 11, 11));
  EXPECT_EQ(Date::FromParts(1970, 1, 1, 0, 0, 10).secondsSinceEpoch(), 10);
  EXPECT_EQ(zefra::FormatDateIso(Date::FromSecondsSinceEpoch(1234567890)), "2009-02-13 23:31:30");
  EXPECT_EQ(zefra::FormatDateIso(Variant("2009/2/7").toDate()), "2009-02-07 00:00:00");
  // ParseDate reports a month of 13 or a word as no value, where toDate turns such text into
  // TypeMismatch.
  EXPECT_FALSE(zefra::ParseDate("2009-13-01").has_value());
  EXPECT_FALSE(zefra::ParseDate("yesterday").has_value());
  EXPECT_THROW(Variant("not a date").toDate(), zefra::TypeMismatch);
}

// Only the space character is trimmed: tabs stay, and text of spaces alone trims to empty.
TEST(Variant, TrimRemovesSpacesOnly) {
  EXPECT_EQ(zefra::Trim("  a b  "), "a b");
  EXPECT_EQ(zefra::Trim("\ta\t"), "\ta\t");
  EXPECT_EQ(zefra::Trim("   "), "");
}
