/*
 * Looks up colour and charset identifiers by name and by number, and resolves system colours to
 * plain RGB values. Names are found in any case, and the way back gives the table's own spelling.
 * A value without a name comes back as a number instead: "$" and eight hex digits for a colour,
 * decimal for a charset.
 */
#include "platform/base/Colors.h"

#include <gtest/gtest.h>

using namespace qb;

TEST(Colors, EveryNameRoundTripsWithoutRegardToCase) {
  EXPECT_EQ(ColorIdents().size(), 52u);
  for (const auto& e : ColorIdents()) {
    std::string lower = e.name;
    for (auto& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    TColor c = 0;
    ASSERT_TRUE(IdentToColor(lower, c)) << e.name;
    EXPECT_EQ(c, e.value) << e.name;
    // This also keeps the values unique: if two names shared one, only one of them could come
    // back.
    EXPECT_EQ(ColorToIdent(e.value), e.name);
  }
  for (const auto& e : CharsetIdents()) {
    int cs = -1;
    ASSERT_TRUE(IdentToCharset(e.name, cs));
    EXPECT_EQ(cs, e.value);
    EXPECT_EQ(CharsetToIdent(e.value), e.name);
  }
}

TEST(Colors, SpecificValuesAndUnnamedForms) {
  TColor c = 0;
  ASSERT_TRUE(IdentToColor("CLWINDOW", c));
  EXPECT_EQ(static_cast<std::uint32_t>(c), 0xFF000005u);
  ASSERT_TRUE(IdentToColor("clMenuBar", c));
  EXPECT_EQ(static_cast<std::uint32_t>(c), 0xFF00001Eu);
  ASSERT_TRUE(IdentToColor("clMoneyGreen", c));
  EXPECT_EQ(c, 0x00C0DCC0);
  EXPECT_FALSE(IdentToColor("clOrange", c));
  // One above clMoneyGreen, so no name fits; near matches are not rounded to a named colour.
  EXPECT_EQ(ColorToIdent(0x00C0DCC1), "$00C0DCC1");
  EXPECT_EQ(ColorToIdent(static_cast<TColor>(0xFF000019u)), "$FF000019");
  ASSERT_TRUE(StringToColor("$000080", c));
  EXPECT_EQ(c, clMaroon);
  // The signed decimal form of a system colour: 0xFF000005 read as a 32-bit signed number is
  // -16777211.
  ASSERT_TRUE(StringToColor("-16777211", c));
  EXPECT_EQ(c, clWindow);
  EXPECT_FALSE(StringToColor("$", c));
  EXPECT_FALSE(StringToColor("12x", c));

  int cs = 0;
  ASSERT_TRUE(IdentToCharset("easteurope_charset", cs));
  EXPECT_EQ(cs, 238);
  EXPECT_FALSE(IdentToCharset("KLINGON_CHARSET", cs));
  EXPECT_EQ(CharsetToIdent(3), "3");
  EXPECT_EQ(CharsetToIdent(163), "VIETNAMESE_CHARSET");
}

TEST(Colors, SystemColoursResolveThroughClassicTable) {
  // Blue is the high byte and red the low one, so 0x800000 is dark blue and 0xE1FFFF a pale
  // yellow.
  struct {
    TColor sys;
    TColor rgb;
  } cases[] = {{clWindow, 0xFFFFFF},       {clWindowText, 0},          {clBtnFace, 0xC0C0C0},
               {clHighlight, 0x800000},    {clInfoBk, 0xE1FFFF},       {clGrayText, 0x808080},
               {clBtnHighlight, 0xFFFFFF}, {clActiveCaption, 0x800000}};
  for (const auto& c : cases)
    EXPECT_EQ(ColorToRGB(c.sys), c.rgb) << ColorToIdent(c.sys);
  // Plain colours and clNone pass through unchanged; only values marked as system colours go
  // through the table.
  EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
  EXPECT_EQ(ColorToRGB(clNone), clNone);
  EXPECT_EQ(ColorToRGB(static_cast<TColor>(0xFF0000FFu)), clBlack); // no such system colour
}
