#include "pdf/gtPDFFontTrueType.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {
const char* kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

std::uint32_t be16(const std::string& d, std::size_t at) {
  return (static_cast<std::uint8_t>(d[at]) << 8) | static_cast<std::uint8_t>(d[at + 1]);
}
} // namespace

TEST(PdfTrueType, ReadsMapAndWidths) {
  std::string font = qtest::readFile(kMono);
  ASSERT_FALSE(font.empty()) << "needs fonts-liberation2";
  TgtCharacterMap map = ReadCharacterMap(font);
  ASSERT_FALSE(map.empty());
  auto a = map.GlyphOf('A');
  ASSERT_TRUE(a);
  EXPECT_FALSE(map.GlyphOf(0xE000F)); // outside the map
  std::vector<int> widths = ReadGlyphWidths(font);
  ASSERT_GT(widths.size(), *a);
  EXPECT_EQ(widths[*a], 600); // a monospaced face: every advance is 600 thousandths
  EXPECT_TRUE(ReadCharacterMap("not a font").empty());
}

TEST(PdfTrueType, SubsetKeepsOnlyUsedGlyphsWithValidChecksums) {
  std::string font = qtest::readFile(kMono);
  ASSERT_FALSE(font.empty());
  TgtCharacterMap map = ReadCharacterMap(font);
  auto sub = BuildSubsetFont(font, map, {'i', 'n', 't', 'x'});
  ASSERT_TRUE(sub);
  EXPECT_LT(sub->size(), font.size() / 4);
  EXPECT_EQ(TableChecksum(*sub), 0xB1B0AFBAu); // the whole-file rule of the checksum adjustment

  auto dir = ReadTableDirectory(*sub);
  ASSERT_EQ(dir.size(), 10u);
  EXPECT_EQ(be16(*sub, 4), 10u);
  const TTableEntry glyf = dir["glyf"], loca = dir["loca"];
  EXPECT_EQ(TableChecksum(sub->substr(glyf.offset, glyf.length)), glyf.checksum);
  EXPECT_EQ(TableChecksum(sub->substr(loca.offset, loca.length)), loca.checksum);
  EXPECT_EQ(dir["cmap"].offset, 172u);

  // Glyph extents: the used glyphs have data, an unused one is empty.
  std::string head = sub->substr(dir["head"].offset, dir["head"].length);
  bool longLoca = be16(head, head.size() - 4) == 1;
  auto extent = [&](std::uint16_t g) {
    if (longLoca) {
      auto at = [&](std::uint32_t i) {
        return (be16(*sub, loca.offset + 4 * i) << 16) | be16(*sub, loca.offset + 4 * i + 2);
      };
      return at(g + 1) - at(g);
    }
    return 2 * (be16(*sub, loca.offset + 2 * (g + 1)) - be16(*sub, loca.offset + 2 * g));
  };
  EXPECT_GT(extent(*map.GlyphOf('x')), 0u);
  EXPECT_EQ(extent(*map.GlyphOf('y')), 0u);
}

TEST(PdfTrueType, CompositeGlyphAbandonsTheSubset) {
  std::string font = qtest::readFile(kMono);
  ASSERT_FALSE(font.empty());
  TgtCharacterMap map = ReadCharacterMap(font);
  // Find a used character drawn as a composite glyph (accented letters usually are).
  auto dir = ReadTableDirectory(font);
  std::string head = font.substr(dir["head"].offset, dir["head"].length);
  bool longLoca = be16(head, head.size() - 4) == 1;
  auto glyphStart = [&](std::uint32_t g) -> std::uint32_t {
    std::uint32_t at = dir["loca"].offset;
    return longLoca ? (be16(font, at + 4 * g) << 16) | be16(font, at + 4 * g + 2)
                    : 2 * be16(font, at + 2 * g);
  };
  std::uint32_t composite = 0;
  for (std::uint32_t c : {0xE9u, 0xC5u, 0xF1u, 0xFCu}) {
    auto g = map.GlyphOf(c);
    if (g && glyphStart(*g + 1) > glyphStart(*g) &&
        be16(font, dir["glyf"].offset + glyphStart(*g)) == 0xFFFF) {
      composite = c;
      break;
    }
  }
  if (composite == 0)
    GTEST_SKIP() << "no composite accented glyph in this face";
  EXPECT_FALSE(BuildSubsetFont(font, map, {'a', composite}));
  EXPECT_TRUE(BuildSubsetFont(font, map, {'a'}));
}
