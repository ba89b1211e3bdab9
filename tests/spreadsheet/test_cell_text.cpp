// Which cell texts become numbers, currency amounts or times, under fixed locales.
#include "spreadsheet/gtCstSpdEngText.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// Relies on the member defaults of TgtSheetLocale; changing those changes what the English cases
// mean.
TgtSheetLocale English() {
  return {};
} // , thousands . decimal / date : time "$"

TgtSheetLocale German() {
  TgtSheetLocale l;
  l.ThousandSeparator = '.';
  l.DecimalSeparator = ',';
  // The same character as the thousand separator, which the parentheses case in OtherLocaleCases
  // depends on.
  l.DateSeparator = '.';
  l.CurrencyString = "\x80"; // the euro sign in code page 1252
  return l;
}

TgtSheetLocale DecimalDate() { // the date separator is the decimal separator
  TgtSheetLocale l;
  l.DateSeparator = '.';
  return l;
}

} // namespace

// A currency sign decides before the number's form does, so "$1,200.50" is Currency and not Float.
// Outer blanks are ignored, and a half-finished exponent or an hour past the day makes the cell
// Text.
TEST(ClassifyCellText, EnglishLocale) {
  const auto loc = English();
  const std::pair<const char*, TgtCellType> cases[] = {
      {"(1,234)", TgtCellType::Integer},
      {"1,234", TgtCellType::Integer},
      {"(12)", TgtCellType::Integer},
      {"1.5", TgtCellType::Float},
      {"1e5", TgtCellType::Float},
      {"-3.25", TgtCellType::Float},
      {"  42  ", TgtCellType::Integer},
      {"12:30", TgtCellType::Time},
      {"9:05:10 PM", TgtCellType::Time},
      {"$12", TgtCellType::Currency},
      {"$1,200.50", TgtCellType::Currency},
      {"x1", TgtCellType::Text},
      {"1,23", TgtCellType::Text}, // grouping of two digits is no grouping
      {"1,2345", TgtCellType::Text},
      {"1.5,000", TgtCellType::Text}, // thousand separator after the decimal separator
      {"1e", TgtCellType::Text},
      {"12-", TgtCellType::Text},
      {"25:00", TgtCellType::Text},
      {"", TgtCellType::Text},
      {"int x = 1;", TgtCellType::Text},
  };
  for (auto [text, type] : cases)
    EXPECT_EQ(ClassifyCellText(text, loc), type) << text;
}

TEST(ClassifyCellText, OtherLocaleCases) {
  const auto de = German();
  EXPECT_EQ(ClassifyCellText("1.234,5", de), TgtCellType::Float);
  EXPECT_EQ(ClassifyCellText("1,5", de), TgtCellType::Float);
  // The point is the thousand separator here and needs three digits after it, so this is not one
  // and a half.
  EXPECT_EQ(ClassifyCellText("1.5", de), TgtCellType::Text);
  // The literal is split because a hex escape takes in all hex digits that follow it, so "\x8012"
  // would be a single character.
  EXPECT_EQ(ClassifyCellText("\x80"
                             "12",
                             de),
            TgtCellType::Currency);
  // With the thousand separator as date separator parentheses are not read as a sign.
  EXPECT_EQ(ClassifyCellText("(12)", de), TgtCellType::Text);

  const auto dd = DecimalDate();
  EXPECT_EQ(ClassifyCellText("1,234", dd), TgtCellType::Integer);
  EXPECT_EQ(ClassifyCellText("1,234.5", dd), TgtCellType::Float);

  TgtSheetLocale same;
  same.ThousandSeparator = '.';
  EXPECT_EQ(ClassifyCellText("1.234", same), TgtCellType::Float); // nothing is removed
}

// Blanks, thousand separators and the currency sign go, and an exponent without a sign gets a
// plus.
TEST(CleanNumberText, KeepsWhatANumberParserAccepts) {
  const auto loc = English();
  const std::pair<const char*, const char*> cases[] = {
      {"1,234.50", "1234.50"}, {"1e5", "1e+5"},   {"1E-5", "1E-5"}, {" -$12 ", "-12"}, {"+7", "+7"},
      {"$1,200", "1200"},      {"12 34", "1234"},
  };
  for (auto [in, out] : cases)
    EXPECT_EQ(CleanNumberText(in, loc), out) << in;
  // The decimal comma stays, so the result is still in the locale's notation.
  EXPECT_EQ(CleanNumberText("1.234,50", German()), "1234,50");
}

// Parentheses mean a negative amount, and here the decimal comma is converted too. The expected
// values are exact in binary, so plain equality will do.
TEST(NumberCellValue, ParenthesesAndSeparators) {
  const auto loc = English();
  EXPECT_EQ(NumberCellValue("(12)", loc), -12.0);
  EXPECT_EQ(NumberCellValue("(1,234)", loc), -1234.0);
  EXPECT_EQ(NumberCellValue("$1,200.50", loc), 1200.5);
  EXPECT_EQ(NumberCellValue("1e5", loc), 1e5);
  EXPECT_EQ(NumberCellValue("1,5", German()), 1.5);
  EXPECT_FALSE(NumberCellValue("--", loc).has_value());
}

// A time is a fraction of a day: 12:30 is 12.5 / 24. With AM the hour 12 counts as 0, with PM 1
// becomes 13, and the marker may stand in front. An hour above 12 contradicts a marker.
TEST(TextToTime, Forms) {
  const auto loc = English();
  EXPECT_DOUBLE_EQ(*TextToTime("12:30", loc), 12.5 / 24);
  EXPECT_DOUBLE_EQ(*TextToTime("12:30 AM", loc), 0.5 / 24);
  EXPECT_DOUBLE_EQ(*TextToTime("PM 1:00", loc), 13.0 / 24);
  EXPECT_FALSE(TextToTime("13:00 PM", loc));
  EXPECT_FALSE(TextToTime("12:61", loc));
  EXPECT_FALSE(TextToTime("12:30x", loc));
}
