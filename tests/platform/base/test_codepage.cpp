/*
 * Converts text between Windows code pages and UTF-8 or UTF-32, in both directions, and checks
 * UTF-8 validation. Decoding gives back plain strings, while encoding gives a TEncodeResult: its
 * text holds "?" for each character the page lacks, and its unmapped list says where those stood
 * in the input. Conversions take the page as an argument or, without one, use the process-wide
 * default, which the first test changes and must put back.
 */
#include "platform/base/CodePage.h"

#include <gtest/gtest.h>

using namespace qb;

TEST(CodePage, DefaultIs1252UnlessEnvironmentSaysOtherwise) {
  // The 1252 default holds only while the variable is unset or empty, so a machine that sets it
  // skips this check instead of failing it.
  const char* env = std::getenv("QUORBEL_CODEPAGE");
  if (!env || !*env) {
    EXPECT_EQ(AnsiCodePage(), 1252);
  }
  EXPECT_THROW(SetAnsiCodePage(99999), ECodePageError);
  int before = AnsiCodePage();
  SetAnsiCodePage(1251);
  EXPECT_EQ(AnsiCodePage(), 1251);
  EXPECT_EQ(Utf8ToAnsi("\xD0\x96").text, "\xC6"); // Cyrillic Zhe in 1251
  // The default page is shared by the whole process; left at 1251, it would change the result of
  // later conversions that name no page.
  SetAnsiCodePage(before);
}

TEST(CodePage, Every1252ByteRoundTripsIncludingUndefinedOnes) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  std::u32string wide = AnsiToUtf32(all, 1252);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide[0x80], U'\u20AC');
  // 1252 assigns nothing to 0x81, 0x8D and 0x9D. They decode to the control characters of the same
  // number, and that is what lets the whole 256-byte string come back unchanged below.
  EXPECT_EQ(wide[0x81], U'\u0081');
  EXPECT_EQ(wide[0x8D], U'\u008D');
  EXPECT_EQ(wide[0x9D], U'\u009D');
  EXPECT_EQ(wide[0x9F], U'\u0178');
  EXPECT_EQ(wide[0xE9], U'\u00E9');
  std::string utf8 = AnsiToUtf8(all, 1252);
  EXPECT_TRUE(IsValidUtf8(utf8));
  TEncodeResult back = Utf8ToAnsi(utf8, 1252);
  EXPECT_TRUE(back.ok());
  EXPECT_EQ(back.text, all);
  EXPECT_EQ(Utf32ToAnsi(wide, 1252).text, all);
}

TEST(CodePage, UnmappableCharactersAreReportedNotDropped) {
  // "a€中b": 中 has no place in 1252; positions are byte offsets of the input.
  TEncodeResult r = Utf8ToAnsi("a\xE2\x82\xAC\xE4\xB8\xAD"
                               "b",
                               1252);
  EXPECT_EQ(r.text, "a\x80?b");
  // "a" is byte 0 and the euro sign takes bytes 1 to 3, so the unmapped character starts at byte
  // 4.
  EXPECT_EQ(r.unmapped, (std::vector<std::size_t>{4}));
  // Invalid UTF-8 bytes count one by one.
  TEncodeResult bad = Utf8ToAnsi("x\xFF\xC3", 1252);
  EXPECT_EQ(bad.text, "x??");
  EXPECT_EQ(bad.unmapped, (std::vector<std::size_t>{1, 2}));
  // For UTF-32 input the positions count characters, not bytes: the emoji is reported at 2.
  TEncodeResult wide = Utf32ToAnsi(U"\u4E2Dz\U0001F600", 1252);
  EXPECT_EQ(wide.text, "?z?");
  EXPECT_EQ(wide.unmapped, (std::vector<std::size_t>{0, 2}));
}

TEST(CodePage, MultiByteCodePageThroughIconv) {
  // Shift-JIS: "日本" and a half-width katakana.
  std::string sjis = "\x93\xFA\x96\x7B"
                     "A\xB1";
  EXPECT_EQ(AnsiToUtf8(sjis, 932), "\xE6\x97\xA5\xE6\x9C\xAC"
                                   "A\xEF\xBD\xB1");
  TEncodeResult r = Utf8ToAnsi("\xE6\x97\xA5\xE6\x9C\xAC"
                               "A\xEF\xBD\xB1\xC3\xA9",
                               932);
  EXPECT_EQ(r.text, sjis + "?"); // é is not in 932
  // Two kanji of three bytes, "A" and a three-byte katakana make 3 + 3 + 1 + 3 = 10 bytes before
  // the é.
  EXPECT_EQ(r.unmapped, (std::vector<std::size_t>{10}));
  // A truncated lead byte decodes to a replacement character.
  EXPECT_EQ(AnsiToUtf32("A\x93", 932), U"A\uFFFD");
}

TEST(CodePage, Utf8Validation) {
  struct {
    const char* text;
    bool valid;
  } cases[] = {{"plain", true},
               {"\xC3\xA9", true},
               {"\xF0\x9F\x98\x80", true},
               {"\xC0\xAF", false},         // overlong
               {"\xE0\x80\xAF", false},     // overlong
               {"\xED\xA0\x80", false},     // surrogate
               {"\xF4\x90\x80\x80", false}, // above U+10FFFF
               {"\xC3", false},             // truncated
               {"\x80", false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
  EXPECT_TRUE(IsAscii("abc\x7F"));
  EXPECT_FALSE(IsAscii("ab\x80"));
}
