#pragma once
// Byte-level text helpers of the syntax engine (single-byte ANSI text).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// Upper-cases ASCII 'a'..'z' only: the comparison rule of case-insensitive blocks.
constexpr unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// ASCII punctuation without the underscore: 33..47, 58..64, 91..94, 96, 123..127.
constexpr bool IsAsciiPunctuation(unsigned char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
         (c >= 123 && c <= 127);
}

// Locale-independent ASCII classes (the notation and the tokenizer never follow the C locale).
constexpr bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr bool IsAlpha(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The single-byte lower-case mapping of the ANSI code page.
const std::array<unsigned char, 256>& AnsiLowerTable();
std::string AnsiLowerCase(std::string_view s);
bool AnsiSameText(std::string_view a, std::string_view b);

// Comma text: items separated by commas and bytes 1..32; a double-quoted item may hold both.
std::vector<std::string> SplitCommaText(std::string_view text);

} // namespace qb
