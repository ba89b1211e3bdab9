/*
 * Checks the character map, widths and subsets of a real monospaced TrueType face, and the parsing
 * of composite glyphs. A font file is held as a string; ReadCharacterMap() gives its map, and both
 * go to BuildSubsetFont(), whose result is again a font file with a table directory. The subset
 * keeps the glyph numbers, so the source's map is used to look into both files. The last test
 * needs no font and feeds hand-made glyph data to ComponentGlyphs().
 */
#include "pdf/gtPDFFontTrueType.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {
const char* kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

std::uint32_t be16(const std::string& d, std::size_t at) {
  // TrueType numbers are big-endian. The casts matter because char may be signed: 0xFF would widen
  // to -1 and spoil the result.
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
  // Has to hold before the glyph number is used as an index.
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
  // Bytes 4 and 5 of the file hold the table count, which must agree with the directory.
  EXPECT_EQ(be16(*sub, 4), 10u);
  const TTableEntry glyf = dir["glyf"], loca = dir["loca"];
  EXPECT_EQ(TableChecksum(sub->substr(glyf.offset, glyf.length)), glyf.checksum);
  EXPECT_EQ(TableChecksum(sub->substr(loca.offset, loca.length)), loca.checksum);
  // The first table follows the directory directly: 12 header bytes + 10 entries of 16 bytes =
  // 172. Another number of tables would move it.
  EXPECT_EQ(dir["cmap"].offset, 172u);

  // Glyph extents: the used glyphs have data, an unused one is empty.
  std::string head = sub->substr(dir["head"].offset, dir["head"].length);
  // The next-to-last 16-bit field of head gives the loca format: 1 for 32-bit offsets, 0 for
  // 16-bit offsets stored halved.
  bool longLoca = be16(head, head.size() - 4) == 1;
  // A glyph's data runs from its own loca offset to that of the next glyph, so equal offsets mean
  // an empty glyph.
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

// Accented letters of the Liberation faces are composite glyphs: the single-byte subset gives up on
// them, the Unicode one keeps the glyphs they are made of (and nothing else).
TEST(PdfTrueType, CompositeGlyphsAbandonTheSubsetOrBringTheirComponents) {
  std::string font = qtest::readFile(kMono);
  ASSERT_FALSE(font.empty());
  TgtCharacterMap map = ReadCharacterMap(font);
  auto dir = ReadTableDirectory(font);
  std::string head = font.substr(dir["head"].offset, dir["head"].length);
  const bool longLoca = be16(head, head.size() - 4) == 1;
  // The directory is read for the file passed in, because offsets differ between font and subset.
  // longLoca comes from the source font, so this fits the subset only while it keeps the same loca
  // format.
  auto glyphOf = [&](const std::string& file, std::uint32_t g) {
    auto d = ReadTableDirectory(file);
    auto at = [&](std::uint32_t i) -> std::uint32_t {
      const std::uint32_t loca = d["loca"].offset;
      return longLoca ? (be16(file, loca + 4 * i) << 16) | be16(file, loca + 4 * i + 2)
                      : 2 * be16(file, loca + 2 * i);
    };
    return file.substr(d["glyf"].offset + at(g), at(g + 1) - at(g));
  };
  std::vector<std::uint32_t> composites;
  for (std::uint32_t c : {0xE9u, 0xC5u, 0xF1u, 0xFCu}) {
    std::string g = glyphOf(font, *map.GlyphOf(c));
    // A contour count of -1, read as 0xFFFF, marks a composite glyph. An empty glyph has no count
    // at all, hence the size check.
    if (g.size() >= 2 && be16(g, 0) == 0xFFFF)
      composites.push_back(c);
  }
  ASSERT_FALSE(composites.empty()) << "the accented letters of this face are composite glyphs";
  const std::uint32_t e = composites[0];
  auto parts = ComponentGlyphs(glyphOf(font, *map.GlyphOf(e)));
  ASSERT_TRUE(parts);
  ASSERT_GE(parts->size(), 2u) << "a base letter and its accent";

  // One composite letter is enough for the default mode to return nothing, although 'a' alone
  // works.
  EXPECT_FALSE(BuildSubsetFont(font, map, {'a', e}));
  EXPECT_TRUE(BuildSubsetFont(font, map, {'a'}));

  std::set<std::uint32_t> used(composites.begin(), composites.end());
  used.insert('a');
  auto sub = BuildSubsetFont(font, map, used, TgtCompositeGlyphs::cgKeepComponents);
  ASSERT_TRUE(sub);
  EXPECT_LT(sub->size(), font.size() / 4);
  EXPECT_EQ(TableChecksum(*sub), 0xB1B0AFBAu);
  for (std::uint32_t c : composites) {
    const std::uint32_t g = *map.GlyphOf(c);
    // The bytes have to match exactly: a composite names its components by glyph number, so
    // renumbering would break the accents.
    EXPECT_EQ(glyphOf(*sub, g), glyphOf(font, g)) << "U+" << std::hex << c;
    const auto partsOfG = ComponentGlyphs(glyphOf(font, g));
    ASSERT_TRUE(partsOfG);
    for (std::uint32_t part : *partsOfG)
      EXPECT_EQ(glyphOf(*sub, part), glyphOf(font, part))
          << "component " << part << " of U+" << std::hex << c;
  }
  EXPECT_TRUE(glyphOf(*sub, *map.GlyphOf('z')).empty());
}

TEST(PdfTrueType, ComponentsReadThroughEveryArgumentFormAndDamageIsRefused) {
  // Contour count -1, a box, then components; each case cuts or bends one field.
  auto glyph = [](std::initializer_list<int> words) {
    std::string g = std::string("\xFF\xFF", 2) + std::string(8, '\0');
    for (int w : words) {
      g += static_cast<char>((w >> 8) & 0xFF);
      g += static_cast<char>(w & 0xFF);
    }
    return g;
  };
  // An empty optional stands for damaged data, which differs from an empty list of parts.
  struct TCase {
    std::string data;
    std::optional<std::vector<std::uint32_t>> parts;
  };
  // Among the flags, 0x01 means word arguments, 0x20 that another component follows, 0x08 one
  // scale, 0x40 two scales and 0x80 a 2x2 matrix. Two byte arguments share one word. So in the
  // third case glyph 7 takes one argument word and two scales, and glyph 9 one argument word and
  // four matrix words.
  const TCase cases[] = {
      {glyph({0x0020, 7, 0, 0x0000, 9, 0}), std::vector<std::uint32_t>{7, 9}},       // byte arguments
      {glyph({0x0021, 7, 0, 0, 0x0008, 9, 0, 0}), std::vector<std::uint32_t>{7, 9}}, // words, then a scale
      {glyph({0x0060, 7, 0, 0, 0, 0x0080, 9, 0, 0, 0, 0, 0}), std::vector<std::uint32_t>{7, 9}}, // x/y, 2x2
      {glyph({0x0020, 7, 0}), std::nullopt},       // more promised
      {glyph({0x0001, 7, 0}), std::nullopt},       // word arguments cut
      {glyph({0x0080, 7, 0, 0, 0}), std::nullopt}, // matrix cut
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ComponentGlyphs(cases[i].data), cases[i].parts) << "case " << i;
}
