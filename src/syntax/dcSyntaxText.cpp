// Byte-level text helpers of the syntax engine.
#include "syntax/dcSyntaxText.h"

#include "platform/base/CodePage.h"

namespace qb {

// Asked for every keyword looked up: the table of the last code page is kept per thread.
const std::array<unsigned char, 256>& AnsiLowerTable() {
  thread_local int codePage = 0;
  thread_local const std::array<unsigned char, 256>* table = nullptr;
  const int now = AnsiCodePage();
  // The null test forces a lookup on a thread's first call, whatever the code page. The pointer is
  // kept between calls, so the tables must stay in place; being thread-local, it needs no lock.
  if (!table || now != codePage) {
    table = &LowerCaseTable(now);
    codePage = now;
  }
  return *table;
}

std::string AnsiLowerCase(std::string_view s) {
  const auto& t = AnsiLowerTable();
  std::string out(s);
  for (auto& c : out)
    c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return out;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so texts of different length cannot be equal.
  if (a.size() != b.size())
    return false;
  const auto& t = AnsiLowerTable();
  for (size_t i = 0; i < a.size(); ++i)
    if (t[static_cast<unsigned char>(a[i])] != t[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

std::vector<std::string> SplitCommaText(std::string_view s) {
  std::vector<std::string> items;
  // NUL is left out of the blanks because it ends the text further down.
  auto blank = [](unsigned char c) { return c >= 1 && c <= 32; };
  size_t i = 0;
  while (i < s.size() && blank(static_cast<unsigned char>(s[i])))
    ++i;
  while (i < s.size()) {
    std::string item;
    // Within quotes, commas and blanks are content and a doubled quote stands for one. The text a,
    // "b ""c""" d gives three items: a, b "c" and d.
    if (s[i] == '"') {
      ++i;
      while (i < s.size()) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += s[i++];
      }
    } else {
      while (i < s.size() && s[i] != ',' && static_cast<unsigned char>(s[i]) > 32)
        item += s[i++];
    }
    items.push_back(std::move(item));
    while (i < s.size() && blank(static_cast<unsigned char>(s[i])))
      ++i;
    // Blanks alone also separate items. "a,,b" yields an empty middle item, but a trailing comma
    // adds none.
    if (i < s.size() && s[i] == ',') {
      ++i;
      while (i < s.size() && blank(static_cast<unsigned char>(s[i])))
        ++i;
    } else if (i < s.size() && s[i] == '\0') {
      break; // NUL ends the text, as it ends a C string
    }
  }
  return items;
}

} // namespace qb
