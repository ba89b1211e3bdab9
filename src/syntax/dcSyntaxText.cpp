// Byte-level text helpers of the syntax engine.
#include "syntax/dcSyntaxText.h"

namespace qb {

const std::array<unsigned char, 256>& AnsiLowerTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned c = 0; c < 256; ++c)
      t[c] = static_cast<unsigned char>(c);
    for (unsigned c = 'A'; c <= 'Z'; ++c)
      t[c] = static_cast<unsigned char>(c + 32);
    for (unsigned c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7)
        t[c] = static_cast<unsigned char>(c + 32);
    t[0x8A] = 0x9A; // S caron
    t[0x8C] = 0x9C; // OE
    t[0x8E] = 0x9E; // Z caron
    t[0x9F] = 0xFF; // Y diaeresis
    return t;
  }();
  return table;
}

std::string AnsiLowerCase(std::string_view s) {
  const auto& t = AnsiLowerTable();
  std::string out(s);
  for (auto& c : out)
    c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return out;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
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
  auto blank = [](unsigned char c) { return c >= 1 && c <= 32; };
  size_t i = 0;
  while (i < s.size() && blank(static_cast<unsigned char>(s[i])))
    ++i;
  while (i < s.size()) {
    std::string item;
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
