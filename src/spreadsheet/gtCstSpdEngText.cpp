/*
 * Decides whether cell text is a number, an amount of money, a time or plain text, and turns
 * numeric text into a value, using the separators and words of a locale. ClassifyCellText first
 * removes valid thousands separators, then tries number, currency and time in that order.
 * NumberCellValue cleans the text through CleanNumberText before parsing it. Both end in
 * TextToFloat, which accepts a string only if all of it is a number.
 */
#include "spreadsheet/gtCstSpdEngText.h"

#include "platform/base/CodePage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace qb {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
// The cast keeps bytes from 0x80 up, which may be negative as char, from counting as blanks.
bool isBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// pos must not lie beyond the end, or the unsigned subtraction wraps. An empty word matches
// nothing, so a locale without AM and PM words falls through to the English ones.
bool startsWithNoCase(std::string_view s, std::size_t pos, std::string_view word) {
  if (word.empty() || s.size() - pos < word.size())
    return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[pos + i])) !=
        std::toupper(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

// Separator character of a time or date format such as "%H:%M:%S" or "%m/%d/%y".
char formatSeparator(const char* fmt) {
  for (const char* p = fmt; p && *p; ++p) {
    if (*p == '%') {
      // Steps over the conversion letter, so "%H:%M:%S" yields the colon.
      if (p[1])
        ++p;
      continue;
    }
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != ' ')
      return *p;
  }
  return 0;
}

std::string removeAll(std::string s, char c) {
  s.erase(std::remove(s.begin(), s.end(), c), s.end());
  return s;
}

bool groupingValid(const std::string& s, char thousand) {
  auto last = s.rfind(thousand);
  if (last == std::string::npos)
    return true;
  if (s.size() < last + 4)
    return false;
  for (std::size_t i = last + 1; i <= last + 3; ++i)
    if (!isDigit(s[i]))
      return false;
  return s.size() == last + 4 || !isDigit(s[last + 4]);
}

bool thousandAfterDecimal(const std::string& s, const TgtSheetLocale& loc) {
  auto dec = s.find(loc.DecimalSeparator);
  return dec != std::string::npos && s.find(loc.ThousandSeparator, dec + 1) != std::string::npos;
}

// Text with doubtful grouping is left as it is, so it later fails to parse as a number and stays
// text.
void removeThousands(std::string& s, const TgtSheetLocale& loc) {
  const char th = loc.ThousandSeparator, dec = loc.DecimalSeparator, date = loc.DateSeparator;
  if (th == dec)
    return;
  const bool allowed = !thousandAfterDecimal(s, loc) && groupingValid(s, th);
  if (!allowed)
    return;
  if (date == dec) {
    // Where dates and decimals share a character, two or more of them suggest a date such as
    // 1.2.2003, which is left alone.
    if (std::count(s.begin(), s.end(), date) < 2)
      s = removeAll(s, th);
  } else if (date != th) {
    s = removeAll(s, th);
    // Brackets mark a negative amount: (1,234) has become (1234) by now and ends as -1234.
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
      std::replace(s.begin(), s.end(), '(', '-');
      s = removeAll(s, ')');
    }
  } else {
    s = removeAll(s, th);
  }
}

// Locale strings come in the locale's encoding (UTF-8 here); cell text is in the ANSI code page.
std::string toCellText(const char* s) {
  std::string v = s;
  // Text that is plain ASCII, not valid UTF-8 or not convertible in full is returned unchanged.
  if (!IsAscii(v) && IsValidUtf8(v)) {
    TEncodeResult r = Utf8ToAnsi(v);
    if (r.ok())
      return r.text;
  }
  return v;
}

// Stops after maxDigits, which keeps the value within an int. Further digits stay unread and make
// the caller's next test fail. False means no digit was found.
bool scanNumber(std::string_view s, std::size_t& pos, int& value, int maxDigits = 4) {
  std::size_t start = pos;
  value = 0;
  while (pos < s.size() && isDigit(s[pos]) && pos - start < static_cast<std::size_t>(maxDigits))
    value = value * 10 + (s[pos++] - '0');
  return pos > start;
}

} // namespace

std::string TrimText(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b]))
    ++b;
  while (e > b && isBlank(s[e - 1]))
    --e;
  return std::string(s.substr(b, e - b));
}

// Reads the C library's current locale, which is "C" until the program sets another. A separator
// that is missing or longer than one byte leaves the default, since the fields hold a single char.
TgtSheetLocale TgtSheetLocale::FromSystem() {
  TgtSheetLocale loc;
  if (const lconv* lc = std::localeconv()) {
    if (lc->decimal_point && std::strlen(lc->decimal_point) == 1)
      loc.DecimalSeparator = lc->decimal_point[0];
    if (lc->thousands_sep && std::strlen(lc->thousands_sep) == 1)
      loc.ThousandSeparator = lc->thousands_sep[0];
    if (lc->currency_symbol && *lc->currency_symbol)
      loc.CurrencyString = toCellText(lc->currency_symbol);
  }
  if (char c = formatSeparator(nl_langinfo(D_FMT)))
    loc.DateSeparator = c;
  if (char c = formatSeparator(nl_langinfo(T_FMT)))
    loc.TimeSeparator = c;
  if (const char* am = nl_langinfo(AM_STR); am && *am)
    loc.TimeAMString = toCellText(am);
  if (const char* pm = nl_langinfo(PM_STR); pm && *pm)
    loc.TimePMString = toCellText(pm);
  return loc;
}

// Rebuilds the number with a point as decimal separator, because from_chars ignores the locale.
// With a decimal comma, "1,5" becomes 1.5. Digits on one side of the separator are enough, but a
// lone sign or separator is refused.
std::optional<double> TextToFloat(std::string_view text, const TgtSheetLocale& loc) {
  std::string s = TrimText(text);
  std::string canon;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    canon += s[i++];
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i]))
    canon += s[i++], ++digits;
  if (i < s.size() && s[i] == loc.DecimalSeparator) {
    canon += '.';
    ++i;
    while (i < s.size() && isDigit(s[i]))
      canon += s[i++], ++digits;
  }
  if (digits == 0)
    return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    canon += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      canon += s[i++];
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i]))
      canon += s[i++], ++expDigits;
    if (expDigits == 0)
      return std::nullopt;
  }
  if (i != s.size())
    return std::nullopt;
  // from_chars does not accept a leading plus sign, so it is skipped.
  const char* first = canon.data() + (canon[0] == '+' ? 1 : 0);
  double v = 0;
  auto [p, ec] = std::from_chars(first, canon.data() + canon.size(), v);
  // Also refuses numbers outside the range of a double, such as 1e999.
  if (ec != std::errc() || p != canon.data() + canon.size())
    return std::nullopt;
  return v;
}

// Returns the time as a fraction of a day: 1:30 PM is 13.5 hours, or 0.5625. Minutes and seconds
// may be left out, and the AM or PM word may stand before or after the time.
std::optional<double> TextToTime(std::string_view text, const TgtSheetLocale& loc) {
  std::string s = TrimText(text);
  std::size_t pos = 0;
  int base = -1;
  auto scanAmPm = [&] {
    for (auto [word, value] : {std::pair<std::string_view, int>{loc.TimeAMString, 0},
                               {"AM", 0},
                               {loc.TimePMString, 12},
                               {"PM", 12}})
      if (startsWithNoCase(s, pos, word)) {
        pos += word.size();
        return value;
      }
    return -1;
  };
  auto skipBlanks = [&] {
    while (pos < s.size() && s[pos] == ' ')
      ++pos;
  };
  base = scanAmPm();
  if (base >= 0)
    skipBlanks();
  int hour = 0, min = 0, sec = 0, msec = 0;
  if (!scanNumber(s, pos, hour))
    return std::nullopt;
  if (pos < s.size() && s[pos] == loc.TimeSeparator) {
    ++pos;
    if (!scanNumber(s, pos, min))
      return std::nullopt;
    if (pos < s.size() && s[pos] == loc.TimeSeparator) {
      ++pos;
      if (!scanNumber(s, pos, sec))
        return std::nullopt;
      if (pos < s.size() && s[pos] == loc.DecimalSeparator) {
        ++pos;
        if (!scanNumber(s, pos, msec))
          return std::nullopt;
      }
    }
  }
  if (base < 0) {
    skipBlanks();
    base = scanAmPm();
  }
  if (base >= 0) {
    // On the 12-hour clock 12 counts as 0 before the base is added, so 12 AM is hour 0 and 12 PM
    // is hour 12. Hours 0 and 13 are refused.
    if (hour == 0 || hour > 12)
      return std::nullopt;
    hour = (hour == 12 ? 0 : hour) + base;
  }
  skipBlanks();
  if (pos != s.size() || hour > 23 || min > 59 || sec > 59 || msec > 999)
    return std::nullopt;
  return (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / 86400000.0;
}

TgtCellType ClassifyCellText(std::string_view text, const TgtSheetLocale& loc) {
  std::string s(text);
  removeThousands(s, loc);
  if (TextToFloat(s, loc)) {
    const char last = s.empty() ? 0 : s.back();
    if (last == '+' || last == '-' || last == 'e' || last == 'E')
      return TgtCellType::Text;
    // A decimal separator or an exponent makes the number a Float even if its value is whole:
    // 1,234 is Integer, while 5.0 and 1e5 are Float.
    if (s.find(loc.DecimalSeparator) != std::string::npos)
      return TgtCellType::Float;
    if (s.find_first_of("eE") != std::string::npos)
      return TgtCellType::Float;
    return TgtCellType::Integer;
  }
  if (!s.empty() && s.substr(0, 1) == loc.CurrencyString && TextToFloat(std::string_view(s).substr(1), loc))
    return TgtCellType::Currency;
  // Tried last because TextToTime accepts a bare hour, so a plain 5 would otherwise be a time.
  if (TextToTime(s, loc))
    return TgtCellType::Time;
  return TgtCellType::Text;
}

// Drops whatever cannot belong to a number, so both $12 and 12 % give 12. The result may still not
// be a number, which is for TextToFloat to decide.
std::string CleanNumberText(std::string_view text, const TgtSheetLocale& loc) {
  const std::string s = TrimText(text);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool kept =
        i == 0 ? (c == '+' || c == '-' || isDigit(c) || c == loc.DecimalSeparator)
               : (isDigit(c) || c == '+' || c == '-' || c == 'E' || c == 'e' || c == loc.DecimalSeparator);
    if (!kept)
      continue;
    // Gives the exponent an explicit sign: 1E5 becomes 1E+5.
    if (i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') && c != '+' && c != '-')
      out += '+';
    out += c;
  }
  return out;
}

// Brackets must become a minus sign before cleaning, which would drop them and lose the sign:
// (1,234) gives -1234. Text with no number in it gives nullopt.
std::optional<double> NumberCellValue(std::string_view text, const TgtSheetLocale& loc) {
  std::string s = TrimText(text);
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    std::replace(s.begin(), s.end(), '(', '-');
    s = removeAll(s, ')');
  }
  return TextToFloat(CleanNumberText(s, loc), loc);
}

} // namespace qb
