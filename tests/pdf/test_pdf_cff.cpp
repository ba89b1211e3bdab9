// Compact outlines cut down to the glyphs a document draws: which subroutines a charstring reaches,
// and the cut table read back by FreeType glyph by glyph against the face's own table.
#include "pdf/gtPDFFontCFF.h"
#include "pdf/gtPDFFontTrueType.h"
#include "platform/gfx/Fonts.h"
#include "support/TestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

using namespace qb;

namespace {

// A Type 2 number.
std::string num(int v) {
  std::string s;
  // The shortest form is used for each range. One byte holds v + 139, so 0 is 8B.
  if (v >= -107 && v <= 107) {
    s += static_cast<char>(v + 139);
  } else if (v >= 108 && v <= 1131) {
    // Two bytes hold 108 to 1131, the first choosing a block of 256: 300 leaves 192 and becomes F7
    // C0, and 1131 leaves 1023 and becomes FA FF.
    s += static_cast<char>(247 + (v - 108) / 256);
    s += static_cast<char>((v - 108) % 256);
  } else if (v >= -1131 && v <= -108) {
    // The same scheme for negative values, with first bytes from FB to FE: -108 is FB 00.
    s += static_cast<char>(251 + (-v - 108) / 256);
    s += static_cast<char>((-v - 108) % 256);
  } else {
    // Other values take a marker and 16 bits, high byte first, so v must lie from -32768 to 32767.
    s += '\x1C';
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
  }
  return s;
}
// Pushes distinct operands, 10, 11 and so on. The tests depend on how many there are, not on their
// values.
std::string args(int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += num(10 + i);
  return s;
}
// Each operator is one nonzero byte, so plain literals work. Strings with zero bytes further down
// need an explicit length.
const std::string kCallSubr = "\x0A", kCallGSubr = "\x1D", kReturn = "\x0B", kEndChar = "\x0E",
                  kHStemHM = "\x12", kHintMask = "\x13", kCntrMask = "\x14";

// Comparing index sets makes a failure print the subroutine numbers, and unused entries at the end
// make no difference.
std::set<unsigned> marked(const std::vector<bool>& used) {
  std::set<unsigned> s;
  for (std::size_t i = 0; i < used.size(); ++i)
    if (used[i])
      s.insert(static_cast<unsigned>(i));
  return s;
}

// The buffer starts at zlib's worst-case size; compress2 puts the real length in n, and the string
// is cut to it.
std::string deflated(const std::string& s) {
  uLongf n = compressBound(s.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size(), 6);
  out.resize(n);
  return out;
}

// Returns an empty string when only a substitute face is found, so a caller can skip instead of
// testing some other font.
std::string compactTable(const std::string& family) {
  TFont font;
  font.Name = family;
  TFontFacePtr face = GetFontFace(font);
  if (!face->IsExactMatch())
    return {};
  std::vector<std::uint8_t> t = FontTableBytes(*face, "CFF ");
  return {t.begin(), t.end()};
}

// A bare compact font opened by FreeType; for a CID-keyed one, glyphs are loaded by CID.
struct TFreeType {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // FreeType reads the font from the caller's memory without copying it, so the string must
  // outlive this object. After a failed open the face is null, which the tests check before going
  // on.
  explicit TFreeType(const std::string& data) {
    FT_Init_FreeType(&lib);
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(data.data()),
                           static_cast<FT_Long>(data.size()), 0, &face))
      face = nullptr;
  }
  ~TFreeType() {
    // The face goes first, because closing the library destroys the faces still open in it.
    if (face)
      FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  // Points, contour ends and advance of a glyph; empty when it cannot be loaded.
  std::vector<long> outline(unsigned g) const {
    // Unscaled and unhinted, the coordinates are whole font units and can be compared exactly.
    if (!face || FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING))
      return {};
    const FT_Outline& o = face->glyph->outline;
    // A glyph that loads without any points still gives these three values, which tells an emptied
    // glyph from one that cannot be loaded. The point count is element 1.
    std::vector<long> v{face->glyph->advance.x, o.n_points, o.n_contours};
    for (int i = 0; i < o.n_points; ++i) {
      v.push_back(o.points[i].x);
      v.push_back(o.points[i].y);
    }
    for (int i = 0; i < o.n_contours; ++i)
      v.push_back(o.contours[i]);
    return v;
  }
};

} // namespace

TEST(PdfCompactFont, CharStringsReachTheirSubroutines) {
  struct TCase {
    const char* what;
    // How many local and global subroutines exist. The count matters by itself, as it decides the
    // bias added to a call's operand.
    std::size_t locals, globals;
    std::map<unsigned, std::string> localCode, globalCode; // subroutines other than a lone return
    std::string charString;
    bool ok;
    // The subroutines expected to be marked, by index with the bias already added.
    std::set<unsigned> local, global;
  };
  // Eight operands make 4 stems and the 12 left on the stack 6 more; 10 stems need two mask bytes.
  // Counting only the first 4 would skip one byte and run the second as a call.
  const std::string mask2 = "\x8B\x0A"; // two mask bytes that read as "0 callsubr" when miscounted
  // The index called is the operand plus a bias: 107 below 1240 subroutines, 1131 below 33900,
  // then 32768. For example, F7 00 is 108 and reaches 215, FF 00 05 00 00 is 5.0 and reaches 112,
  // and FB 00 is -108 and falls to -1, outside the list. The operand stack is shared across calls,
  // so a subroutine may push the number its caller then uses.
  const TCase cases[] = {
      {"biased local call", 3, 0, {}, {}, num(1 - 107) + kCallSubr + kEndChar, true, {1}, {}},
      {"bias 107 up to 1239", 0, 1239, {}, {}, num(1238 - 107) + kCallGSubr + kEndChar, true, {}, {1238}},
      {"bias 1131 from 1240", 0, 1240, {}, {}, num(1239 - 1131) + kCallGSubr + kEndChar, true, {}, {1239}},
      {"bias 32768 from 33900",
       0,
       33900,
       {},
       {},
       num(-32768) + kCallGSubr + num(33899 - 32768) + kCallGSubr + kEndChar,
       true,
       {},
       {0, 33899}},
      {"operand pushed by a subroutine",
       3,
       0,
       {{0, num(2 - 107) + kReturn}},
       {},
       num(-107) + kCallSubr + kCallSubr + kEndChar,
       true,
       {0, 2},
       {}},
      {"global calls the glyph's local",
       3,
       3,
       {{0, num(1 - 107) + kCallGSubr + kReturn}},
       {{1, num(2 - 107) + kCallSubr + kReturn}},
       num(-107) + kCallSubr + kEndChar,
       true,
       {0, 2},
       {1}},
      {"hintmask counts stems and operands left",
       3,
       0,
       {},
       {},
       args(8) + kHStemHM + args(12) + kHintMask + mask2 + num(1 - 107) + kCallSubr + kEndChar,
       true,
       {1},
       {}},
      {"cntrmask likewise",
       3,
       0,
       {},
       {},
       args(8) + kHStemHM + args(12) + kCntrMask + mask2 + num(1 - 107) + kCallSubr + kEndChar,
       true,
       {1},
       {}},
      {"stems declared in a subroutine",
       3,
       0,
       {{0, args(8) + kHStemHM + kReturn}},
       {},
       num(-107) + kCallSubr + args(10) + kHintMask + mask2 + num(1 - 107) + kCallSubr + kEndChar,
       true,
       {0, 1},
       {}},
      {"endchar in a subroutine ends the glyph",
       3,
       0,
       {{0, kEndChar}},
       {},
       num(-107) + kCallSubr + num(1 - 107) + kCallSubr,
       true,
       {0},
       {}},
      {"two-byte and fixed numbers",
       300,
       0,
       {},
       {},
       std::string("\xF7\x00", 2) + kCallSubr + std::string("\xFF\x00\x05\x00\x00", 5) + kCallSubr + kEndChar,
       true,
       {215, 112},
       {}},
      {"fraction as a number",
       300,
       0,
       {},
       {},
       std::string("\xFF\x00\x05\x80\x00", 5) + kCallSubr,
       false,
       {},
       {}},
      {"outside the list", 3, 0, {}, {}, num(3 - 107) + kCallSubr, false, {}, {}},
      {"below the list", 300, 0, {}, {}, std::string("\xFB\x00", 2) + kCallSubr, false, {}, {}},
      {"nothing to call", 3, 0, {}, {}, kCallSubr, false, {}, {}},
      {"calls itself",
       3,
       0,
       {{0, num(-107) + kCallSubr + kReturn}},
       {},
       num(-107) + kCallSubr,
       false,
       {},
       {}},
      {"computed operand", 3, 0, {}, {}, num(1) + num(-108) + "\x0C\x0A" + kCallSubr, false, {}, {}},
      {"accented endchar", 3, 0, {}, {}, args(4) + kEndChar, false, {}, {}},
      {"cut number", 3, 0, {}, {}, std::string("\x1C\x00", 2), false, {}, {}},
      {"reserved operator", 3, 0, {}, {}, "\x02", false, {}, {}},
      {"subroutines calling each other over and over", 9, 0, {}, {}, num(-107) + kCallSubr, false, {}, {}},
  };
  for (const TCase& c : cases) {
    // Starting as lone returns, all subroutines can be called without effect; a case replaces just
    // the ones it needs.
    std::vector<std::string> localCode(c.locals, kReturn), globalCode(c.globals, kReturn);
    for (const auto& [k, code] : c.localCode)
      localCode[k] = code;
    // Nine locals mark the last case. Followed literally it makes 200 to the 8th power, about
    // 2.56e18, calls of subroutine 8, so the trace has to give up by itself.
    if (c.locals == 9) // each of the first eight calls the next two hundred times
      for (int k = 0; k < 8; ++k) {
        localCode[k].clear();
        for (int n = 0; n < 200; ++n)
          localCode[k] += num(k + 1 - 107) + kCallSubr;
      }
    for (const auto& [k, code] : c.globalCode)
      globalCode[k] = code;
    // The code strings must be complete by this point, since the lists are built from them.
    const TCffSubroutines local(localCode.begin(), localCode.end()),
        global(globalCode.begin(), globalCode.end());
    std::vector<bool> localUsed, globalUsed;
    EXPECT_EQ(TraceCharString(c.charString, local, global, localUsed, globalUsed), c.ok) << c.what;
    // A refused charstring may leave marks from the part already traced, so these are compared
    // only on success.
    if (c.ok) {
      EXPECT_EQ(marked(localUsed), c.local) << c.what;
      EXPECT_EQ(marked(globalUsed), c.global) << c.what;
    }
  }
}

// Noto CJK: CID-keyed, tens of thousands of local subroutines in a few font dictionaries.
TEST(PdfCompactFont, CidKeyedSubsetDrawsEveryKeptGlyphAsTheFaceDoes) {
  const std::string table = compactTable("Noto Sans CJK JP");
  if (table.empty())
    GTEST_SKIP() << "needs fonts-noto-cjk";
  // A fixed seed gives the same glyphs on each run, so a failure can be repeated.
  std::mt19937 random(27);
  std::set<unsigned> keep;
  // Repeats until 3000 distinct glyphs are in the set. Glyph 0 is never drawn from the generator,
  // as it is checked separately.
  while (keep.size() < 3000)
    keep.insert(1 + random() % 65000);
  // No glyph, a single one and thousands: the empty set must still give a font that opens.
  for (const std::set<unsigned>& glyphs : {std::set<unsigned>{}, std::set<unsigned>{1234}, keep}) {
    auto sub = SubsetCompactFont(table, glyphs);
    ASSERT_TRUE(sub);
    // A fixed share plus 400 bytes a glyph: 65936 bytes for one glyph and 1265536 for 3000.
    EXPECT_LT(sub->size(), 64 * 1024 + 400 * glyphs.size()) << glyphs.size() << " glyphs";
    TFreeType theirs(table), ours(*sub);
    ASSERT_TRUE(ours.face) << "FreeType opens the subset of " << glyphs.size();
    std::size_t differ = 0;
    // The test for empty comes first, because two glyphs that both fail to load would compare
    // equal. Counting gives one message instead of thousands.
    for (unsigned g : glyphs)
      if (ours.outline(g).empty() || ours.outline(g) != theirs.outline(g))
        ++differ;
    EXPECT_EQ(differ, 0u) << "of " << glyphs.size();
    EXPECT_EQ(ours.outline(0), theirs.outline(0)) << "the missing glyph stays";
    // Finds the lowest glyph after 0 that was not asked for; with the empty set that is glyph 1.
    unsigned dropped = 1;
    while (glyphs.count(dropped))
      ++dropped;
    // The full font draws this glyph, so its absence from the subset comes from the cutting.
    EXPECT_FALSE(theirs.outline(dropped).empty());
    EXPECT_TRUE(ours.outline(dropped).empty()) << "glyph " << dropped << " is dropped";
  }
}

// A name-keyed face keeps its layout: dropped glyphs and subroutines are emptied in place.
TEST(PdfCompactFont, NameKeyedSubsetEmptiesDroppedGlyphsInPlace) {
  const std::string table = compactTable("Nimbus Sans");
  if (table.empty())
    GTEST_SKIP() << "needs fonts-urw-base35";
  TFreeType theirs(table);
  ASSERT_TRUE(theirs.face);
  const std::set<unsigned> keep = {36, 37, 38, 68, 69, 70, 100, 200};
  auto sub = SubsetCompactFont(table, keep);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->size(), table.size());
  // The size is unchanged, so the gain shows only after compression, where the emptied stretches
  // almost vanish.
  EXPECT_LT(deflated(*sub).size(), deflated(table).size() / 4);
  TFreeType ours(*sub);
  ASSERT_TRUE(ours.face);
  // Equal counts mean that no glyph number has shifted.
  EXPECT_EQ(ours.face->num_glyphs, theirs.face->num_glyphs);
  // Covers the whole font. A dropped glyph must still load: an outline that came back empty would
  // make at(1) throw.
  for (unsigned g = 0; g < static_cast<unsigned>(theirs.face->num_glyphs); ++g) {
    if (g == 0 || keep.count(g))
      EXPECT_EQ(ours.outline(g), theirs.outline(g)) << "glyph " << g;
    else
      EXPECT_EQ(ours.outline(g).at(1), 0) << "glyph " << g << " has no points";
  }
}

TEST(PdfCompactFont, DamagedTablesAreRefused) {
  const std::string table = compactTable("Noto Sans CJK JP");
  // Nothing at all, a header with nothing after it, and a header with another major version. The
  // lengths are explicit because of the zero bytes.
  std::vector<std::string> damaged = {"", std::string("\x01\x00\x04\x04", 4),
                                      std::string("\x02\x00\x04\x04\x00\x00\x00\x00", 8)};
  // Without the font the handmade cases still run, so this test is not skipped.
  if (!table.empty()) {
    damaged.push_back(table.substr(0, 20000)); // the charstrings cut off
    damaged.push_back(table.substr(0, 200));   // inside the strings
  }
  // A name-keyed table whose three charstrings are all empty: a dropped glyph's endchar has no room.
  std::string empty("\x01\x00\x04\x01"
                    "\x00\x01\x01\x01\x02"
                    "A",
                    10);
  // A five-byte integer, filled in below, and then the operator that takes it as the offset of the
  // charstrings.
  const std::string top = std::string("\x1D\x00\x00\x00\x00", 5) + "\x11";
  // A list of one entry with one-byte offsets that count from 1, so the end offset is 1 + 6 = 7.
  empty += std::string("\x00\x01\x01\x01", 4) + static_cast<char>(1 + top.size()) + top;
  empty += std::string("\x00\x00\x00\x00", 4);         // no strings, no global subroutines
  // The header and name list take 10 bytes and the list's own header 5; 4 further on is the low
  // byte of the integer. The table is 25 bytes long here, which fits in that byte.
  empty[10 + 5 + 4] = static_cast<char>(empty.size()); // the charstrings follow
  // Three entries need four offsets, and equal offsets make each entry zero bytes long.
  empty += std::string("\x00\x03\x01\x01\x01\x01\x01", 7);
  damaged.push_back(empty);
  for (std::size_t i = 0; i < damaged.size(); ++i)
    EXPECT_FALSE(SubsetCompactFont(damaged[i], {1})) << "case " << i;
}
