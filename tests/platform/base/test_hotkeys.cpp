/*
 * Turns shortcut texts into numbers and back. The low byte holds the virtual-key code, and the
 * modifiers are bits above it: Shift 0x2000, Ctrl 0x4000, Alt 0x8000, Win 0x10000. Zero means no
 * shortcut, and it is also the answer for text that cannot be parsed.
 */
#include "platform/base/HotKeys.h"

#include <gtest/gtest.h>

using namespace qb;

TEST(HotKeys, ParsesTexts) {
  // Ctrl+Alt+Q is 0x4000 + 0x8000 + 0x51 = 0xC051. A character that needs Shift brings that bit
  // along: "$" gives 0x2000 + 0x4000 + 0x34 = 0x6034. In "Ctrl++" the second plus is the key,
  // whereas "Ctrl+" names no key and gives 0.
  struct {
    const char* text;
    TShortCut value;
  } cases[] = {
      {"Ctrl+Alt+Q", 0xC051},
      {"Shift+Ctrl", 0},
      {"Foo+Q", 0},
      {"q", 0x51},
      {" ctrl + alt + q ", 0xC051},
      {"F5", 0x74},
      {"Shift+Ctrl+K", 0x604B},
      {"Win+F24", 0x10087},
      {"ctrl+del", 0x402E},
      {"Ctrl+Num *", 0x406A},
      {"Ctrl+Num +", 0x406B},
      {"Ctrl+*", 0x406A}, // the keypad key that types "*"
      {"Alt+*", 0x806A},
      {"Ctrl+$", 0x6034}, // "$" is Shift+4 on the US layout
      {"Ctrl++", 0x406B},
      {"Ctrl+;", 0x40BA},
      {"Alt+Escape", 0x801B},
      {"", 0},
      {"Ctrl+", 0},
      {"+Q", 0},
      {"Ctrl+Bogus", 0},
      {"Alt", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextToHotKey(c.text, false), c.value) << '"' << c.text << '"';
}

TEST(HotKeys, LocalizedModifierNamesOnlyWhenAsked) {
  EXPECT_EQ(TextToHotKey("Strg+Q", true), 0x4051u);
  EXPECT_EQ(TextToHotKey("Maj+Ctrl+P", true), 0x6050u);
  EXPECT_EQ(TextToHotKey("Strg+Q", false), 0u);
}

TEST(HotKeys, WriterOrderAndEmptyForNone) {
  EXPECT_EQ(ShortCutToText(0), "");
  EXPECT_EQ(ShortCutToText(VK_F5), "F5");
  // The order of the names is fixed, whatever order the bits were combined in.
  EXPECT_EQ(ShortCutToText(scWin | scAlt | scCtrl | scShift | 'K'), "Shift+Ctrl+Alt+Win+K");
  EXPECT_EQ(ShortCutToText(scCtrl | VK_INSERT), "Ctrl+Ins");
  EXPECT_EQ(ShortCutToText(scCtrl | 0xFF), ""); // a key without a name
}

TEST(HotKeys, EveryNamedKeyRoundTripsWithEveryModifierCombination) {
  const TShortCut bits[] = {scShift, scCtrl, scAlt, scWin};
  for (const auto& k : KeyNames()) {
    // The bits of m pick the modifiers, so 0 to 15 covers each combination; m = 5 gives Shift+Alt.
    for (int m = 0; m < 16; ++m) {
      TShortCut mods = 0;
      for (int b = 0; b < 4; ++b)
        if (m & (1 << b))
          mods |= bits[b];
      TShortCut value = mods | static_cast<TShortCut>(k.code);
      std::string text = ShortCutToText(value);
      ASSERT_FALSE(text.empty()) << k.name;
      EXPECT_EQ(TextToHotKey(text, false), value) << text;
      // Accepting localized names must not change how the standard ones are read.
      EXPECT_EQ(TextToHotKey(text, true), value) << text;
    }
  }
}
