// The bundled language schemes of data/schemes: each loads, comes back unchanged through the scheme
// writer, paints only with the global text styles, and highlights a megabyte of its language with
// line states that repeat with the text instead of running away.
#include "platform/base/CodePage.h"
#include "support/TestSupport.h"
#include "syntax/dcSyntax.h"

#include <gtest/gtest.h>
#include <set>

namespace {

namespace fs = std::filesystem;

struct Bundled {
  fs::path scheme, fixture;
};

// The fixtures drive the list: each file is paired with the scheme named by its text before the
// first dot, so python.py gives python.sch. A scheme without a fixture does not appear here; the
// golden tests check for that. The order is whatever the directory iterator yields.
std::vector<Bundled> BundledSchemes() {
  const fs::path schemes = fs::path(QUORBEL_SOURCE_DIR) / "data" / "schemes";
  const fs::path fixtures = fs::path(QUORBEL_TEST_DIR) / "fixtures" / "languages";
  std::vector<Bundled> out;
  for (const auto& e : fs::directory_iterator(fixtures)) {
    const std::string name = e.path().filename().string();
    out.push_back({schemes / (name.substr(0, name.find('.')) + ".sch"), e.path()});
  }
  return out;
}

std::vector<std::string> FixtureLines(const fs::path& p) {
  std::string text = qtest::readFile(p);
  // Bytes that are not valid UTF-8 pass through unconverted, taken as ANSI already.
  if (!qb::IsAscii(text) && qb::IsValidUtf8(text))
    text = qb::Utf8ToAnsi(text).text;
  return qb::SplitLines(text);
}

// Every FontID a block or token names, with where it is named.
std::vector<std::pair<int, std::string>> NamedFontIDs(const qb::TSyntaxScheme& s) {
  std::vector<std::pair<int, std::string>> ids;
  for (const auto& b : s.SyntaxBlocks) {
    for (int id :
         {b->FIText, b->FIIntNum, b->FIFloatNum, b->FIHexNum, b->FIDirective, b->FISymbol, b->FIIdentifier})
      ids.emplace_back(id, "block " + b->Name);
    // Generic, so that it accepts each of the delimiter, number and keyword lists; it needs only
    // entries that point to something with a FontID.
    auto add = [&](const auto& list, const char* what) {
      for (const auto& t : list)
        ids.emplace_back(t->FontID, b->Name + " " + what);
    };
    add(b->SingleLineCommentDelimiters, "comment");
    add(b->MultiLineCommentDelimiters, "comment");
    add(b->FullLineCommentDelimiters, "comment");
    add(b->SingleLineStringDelimiters, "string");
    add(b->MultiLineStringDelimiters, "string");
    add(b->NumPrefixesSuffixes, "number");
    add(b->KeywordSets, "keywords");
  }
  return ids;
}

TEST(BundledSchemes, LoadAndComeBackUnchangedThroughTheWriter) {
  const auto bundled = BundledSchemes();
  // Without a minimum, an empty fixture folder would let the loop pass without checking anything.
  ASSERT_GE(bundled.size(), 30u);
  for (const auto& b : bundled) {
    SCOPED_TRACE(b.scheme.string());
    qb::TSyntaxParser parser;
    ASSERT_NO_THROW(parser.LoadSchemeFile(b.scheme));
    const std::string saved = parser.SyntaxScheme().SaveToString();
    qb::TSyntaxParser again;
    again.SyntaxScheme().LoadFromString(saved, b.scheme.string());
    // The reference is the first saved text, not the file on disk, whose layout may differ from
    // the writer's. A setting the writer drops would be missing from both saves and go unnoticed
    // here, so the token dumps below compare behaviour as well.
    EXPECT_EQ(again.SyntaxScheme().SaveToString(), saved);
    const auto lines = FixtureLines(b.fixture);
    EXPECT_EQ(qb::DumpTokens(again, lines, true), qb::DumpTokens(parser, lines, true));
  }
}

TEST(BundledSchemes, PaintOnlyWithGlobalStylesSoOneStyleRecoloursEveryLanguage) {
  const qb::TGlobalTextStyles defaults;
  for (const auto& b : BundledSchemes()) {
    SCOPED_TRACE(b.scheme.string());
    qb::TSyntaxParser parser;
    parser.LoadSchemeFile(b.scheme);
    const qb::TSyntaxScheme& s = parser.SyntaxScheme();
    std::set<int> table;
    for (const auto& a : s.FontTable) {
      table.insert(a->FontID);
      EXPECT_NE(defaults.Find(a->GlobalAttrID), nullptr) << "FontID " << a->FontID << " " << a->GlobalAttrID;
    }
    // Negative IDs are accepted without a table entry; the others must be in this scheme's own
    // FontTable.
    for (const auto& [id, where] : NamedFontIDs(s))
      EXPECT_TRUE(id < 0 || table.count(id)) << where << " paints with FontID " << id << ", not in the table";
  }
  // A changed "Comment" style reaches the comments of every language.
  qb::TGlobalTextStyles& g = qb::GlobalTextStyles();
  for (auto& st : g.Styles)
    if (st.Name == "Comment")
      st.Font.Color = 0x123456;
  // The parsers below are created after this call, so the check covers freshly loaded schemes, not
  // parsers that were already open.
  g.Changed();
  for (const auto& b : BundledSchemes()) {
    qb::TSyntaxParser parser;
    parser.LoadSchemeFile(b.scheme);
    for (const auto& a : parser.SyntaxScheme().FontTable)
      if (a->GlobalAttrID == "Comment")
        EXPECT_EQ(parser.GetAttrFont(std::uint8_t(a->FontID))->Color, qb::TColor(0x123456)) << b.scheme;
  }
  // The styles are shared by the whole process, so the defaults must be restored or later tests
  // would see the changed colour.
  g.SetDefaults();
  g.Changed();
}

// A megabyte of each language (its fixture over and over): the state after each copy is the state
// after the first, and the block path table stops growing.
TEST(BundledSchemes, LineStatesRepeatWithTheTextOverAMegabyte) {
  for (const auto& b : BundledSchemes()) {
    SCOPED_TRACE(b.fixture.string());
    qb::TSyntaxParser parser;
    parser.LoadSchemeFile(b.scheme);
    const auto lines = FixtureLines(b.fixture);
    std::size_t perCopy = 0;
    // The extra one stands for the line break that SplitLines removed.
    for (const auto& l : lines)
      perCopy += l.size() + 1;
    std::string attrs;
    qb::TLineState state = 0, afterFirst = 0, afterSecond = 0;
    std::size_t pathsAfterSecond = 0;
    // Rounding down and adding one always passes 1048576 bytes: a 5000-byte fixture gives 209 + 1
    // = 210 copies, or 1050000 bytes. The comparisons below need at least two copies, so a fixture
    // must not exceed a megabyte.
    const std::size_t copies = (1u << 20) / perCopy + 1;
    for (std::size_t k = 0; k < copies; ++k) {
      // The state is carried from line to line and from copy to copy without a reset, so a comment
      // left open at the end would reach into the next copy.
      for (const auto& l : lines)
        state = parser.ParseLine(l, state, attrs);
      if (k == 0)
        afterFirst = state;
      // The second copy is the baseline for the table size, because it starts from the state the
      // first one left instead of 0 and may still add paths.
      if (k == 1) {
        afterSecond = state;
        pathsAfterSecond = parser.SyntaxScheme().BlockPaths().size();
      }
      // ASSERT stops at the first copy that differs, instead of reporting the same drift for
      // hundreds of copies.
      if (k >= 2)
        ASSERT_EQ(state, afterSecond) << "copy " << k;
    }
    EXPECT_EQ(afterSecond, afterFirst) << "a copy of the fixture leaves something open";
    EXPECT_EQ(parser.SyntaxScheme().BlockPaths().size(), pathsAfterSecond);
  }
}

} // namespace
