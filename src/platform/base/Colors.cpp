/*
 * Turns colour and character-set names into numbers and back by linear scans of constant tables,
 * and resolves system colours to plain RGB. Text comes in through StringToColor, which tries the
 * names first and integer notation second. It goes out through ColorToIdent, whose fallback of
 * eight hex digits StringToColor reads back to the same value. A negative colour refers to a
 * system colour, and ColorToRGB swaps it for an entry of a fixed table. The tables are
 * compile-time constants, so the calls need no set-up and no order.
 */
#include "platform/base/Colors.h"
#include "platform/base/Text.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace qb {

namespace {

// Order matters if two entries share a value: NameOf returns the earlier name, while Lookup
// accepts both.
constexpr TIdentMapEntry kColors[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
};

// The values are sparse, so they are searched for and not used as indexes. One that is not listed,
// such as 200, has no name.
constexpr TIdentMapEntry kCharsets[] = {
    {0, "ANSI_CHARSET"},      {1, "DEFAULT_CHARSET"},    {2, "SYMBOL_CHARSET"},
    {77, "MAC_CHARSET"},      {128, "SHIFTJIS_CHARSET"}, {129, "HANGEUL_CHARSET"},
    {130, "JOHAB_CHARSET"},   {134, "GB2312_CHARSET"},   {136, "CHINESEBIG5_CHARSET"},
    {161, "GREEK_CHARSET"},   {162, "TURKISH_CHARSET"},  {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},  {178, "ARABIC_CHARSET"},   {186, "BALTIC_CHARSET"},
    {204, "RUSSIAN_CHARSET"}, {222, "THAI_CHARSET"},     {238, "EASTEUROPE_CHARSET"},
    {255, "OEM_CHARSET"},
};

// The classic Windows scheme, by system colour index; index 25 is unused.
constexpr std::array<TColor, 31> kSystemColors = {
    RGBColor(192, 192, 192), // scroll bar
    RGBColor(0, 128, 128),   // desktop
    RGBColor(0, 0, 128),     // active caption
    RGBColor(128, 128, 128), // inactive caption
    RGBColor(192, 192, 192), // menu
    RGBColor(255, 255, 255), // window
    RGBColor(0, 0, 0),       // window frame
    RGBColor(0, 0, 0),       // menu text
    RGBColor(0, 0, 0),       // window text
    RGBColor(255, 255, 255), // caption text
    RGBColor(192, 192, 192), // active border
    RGBColor(192, 192, 192), // inactive border
    RGBColor(128, 128, 128), // application workspace
    RGBColor(0, 0, 128),     // highlight
    RGBColor(255, 255, 255), // highlight text
    RGBColor(192, 192, 192), // button face
    RGBColor(128, 128, 128), // button shadow
    RGBColor(128, 128, 128), // grey text
    RGBColor(0, 0, 0),       // button text
    RGBColor(192, 192, 192), // inactive caption text
    RGBColor(255, 255, 255), // button highlight
    RGBColor(0, 0, 0),       // 3D dark shadow
    RGBColor(192, 192, 192), // 3D light
    RGBColor(0, 0, 0),       // tooltip text
    RGBColor(255, 255, 225), // tooltip background
    RGBColor(0, 0, 0),       // unused
    RGBColor(0, 0, 128),     // hot-tracked item
    RGBColor(16, 132, 208),  // active caption gradient
    RGBColor(181, 181, 181), // inactive caption gradient
    RGBColor(0, 0, 128),     // highlighted menu item
    RGBColor(192, 192, 192), // menu bar
};

// Leaves value untouched when no name matches, so StringToColor can try a second reading into the
// same variable.
bool Lookup(std::span<const TIdentMapEntry> table, std::string_view ident, std::int32_t& value) {
  for (const auto& e : table)
    if (SameText(e.name, ident)) {
      value = e.value;
      return true;
    }
  return false;
}

// The pointer is to a string literal and stays valid for the whole run; nullptr means the value
// has no name.
const char* NameOf(std::span<const TIdentMapEntry> table, std::int32_t value) {
  for (const auto& e : table)
    if (e.value == value)
      return e.name;
  return nullptr;
}

// The sign comes before the base mark, so "-$10" gives -16. Blanks, a plus sign or trailing
// characters make it fail, and value is written only on success.
bool ParseInteger(std::string_view text, std::int32_t& value) {
  bool neg = false;
  if (!text.empty() && text.front() == '-') {
    neg = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty())
    return false;
  // The 64-bit accumulator lets a number just above 32 bits be seen and refused instead of
  // wrapping.
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n, base);
  if (ec != std::errc() || p != text.data() + text.size() || n > 0xFFFFFFFFull)
    return false;
  // Decimal text must fit a signed 32-bit integer, but hex may use all 32 bits, because system
  // colours have the top bit set: "$80000005" passes and "2147483648" does not.
  if (base == 10 && n > (neg ? 0x80000000ull : 0x7FFFFFFFull))
    return false;
  auto u = static_cast<std::uint32_t>(n);
  // Negating in unsigned arithmetic avoids signed overflow at the lowest value: 0 - 0x80000000 is
  // 0x80000000 again, which converts to -2147483648.
  value = static_cast<std::int32_t>(neg ? 0u - u : u);
  return true;
}

} // namespace

std::span<const TIdentMapEntry> ColorIdents() {
  return kColors;
}
std::span<const TIdentMapEntry> CharsetIdents() {
  return kCharsets;
}

bool IdentToColor(std::string_view ident, TColor& color) {
  return Lookup(kColors, ident, color);
}

// ident keeps its old content when the colour has no name, unlike ColorToIdent, which always
// produces text.
bool ColorToIdentName(TColor color, std::string& ident) {
  const char* n = NameOf(kColors, color);
  if (!n)
    return false;
  ident = n;
  return true;
}

std::string ColorToIdent(TColor color) {
  if (const char* n = NameOf(kColors, color))
    return n;
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "$";
  auto u = static_cast<std::uint32_t>(color);
  // Takes the highest four bits first and keeps leading zeros, so 0x00123456 gives "$00123456".
  for (int shift = 28; shift >= 0; shift -= 4)
    out += hex[(u >> shift) & 0xF];
  return out;
}

bool StringToColor(std::string_view text, TColor& color) {
  return IdentToColor(text, color) || ParseInteger(text, color);
}

// Accepts names only: the decimal text that CharsetToIdent writes for an unnamed set gives false
// here.
bool IdentToCharset(std::string_view ident, int& charset) {
  std::int32_t v = 0;
  if (!Lookup(kCharsets, ident, v))
    return false;
  charset = v;
  return true;
}

std::string CharsetToIdent(int charset) {
  if (const char* n = NameOf(kCharsets, charset))
    return n;
  return std::to_string(charset);
}

TColor SystemColorRGB(int index) {
  if (index < 0 || index >= static_cast<int>(kSystemColors.size()))
    return clBlack;
  return kSystemColors[static_cast<std::size_t>(index)];
}

// The low byte of a negative colour is the system index: 0x80000005 picks entry 5, white. An index
// above 30 gives black, and non-negative colours pass through unchanged.
TColor ColorToRGB(TColor c) {
  if (c < 0)
    return SystemColorRGB(c & 0xFF);
  return c;
}

} // namespace qb
