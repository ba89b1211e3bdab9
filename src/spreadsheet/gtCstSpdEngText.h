#pragma once
// Cell text classification: which texts become numbers, currency amounts or times, under the
// separators and currency string of the user's locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

// Cell types shared by every spreadsheet writer; 5 and 6 only come from cells placed by a caller.
enum class TgtCellType : std::uint8_t {
  Text = 0,
  Integer = 1,
  Float = 2,
  Currency = 3,
  Time = 4,
  Date = 5,
  DateTime = 6
};

struct TgtSheetLocale {
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string CurrencyString = "$";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";

  // The separators of the C library's current locale (LC_NUMERIC, LC_MONETARY, LC_TIME); what the
  // locale leaves empty keeps the values above.
  static TgtSheetLocale FromSystem();
};

// Locale-aware conversions of a whole text; blanks around the text are allowed.
std::optional<double> TextToFloat(std::string_view text, const TgtSheetLocale& loc);
// A time of day as a fraction of a day.
std::optional<double> TextToTime(std::string_view text, const TgtSheetLocale& loc);

TgtCellType ClassifyCellText(std::string_view text, const TgtSheetLocale& loc);
std::string CleanNumberText(std::string_view text, const TgtSheetLocale& loc);

// The value of a number cell: "(12)" counts as -12, then the text is cleaned and converted.
// Empty when the cleaned text still is no number.
std::optional<double> NumberCellValue(std::string_view text, const TgtSheetLocale& loc);

std::string TrimText(std::string_view s);

} // namespace qb
