/*
 * Tests how characters missing from a font face are given to another installed face. FallbackFace
 * answers for one character, with null meaning that the face itself should be used, and
 * SplitByFace applies that choice to a text, returning runs that each have one face. The
 * expectations depend on the fonts installed where the tests run, Noto Sans faces for CJK among
 * them.
 */
#include "platform/gfx/FontFallback.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qb;

namespace {
TFontFacePtr courier() {
  TFont f;
  f.Name = "Courier New";
  f.Size = 10;
  return GetFontFace(f, 0, 96);
}
} // namespace

// Each character the face lacks goes to the face fontconfig ranks first among the outline,
// non-colour faces that hold it; what the face holds stays with it.
TEST(FontFallback, CharactersTheFaceLacksGoToAnInstalledFace) {
  const TFontFacePtr face = courier();
  struct Case {
    char32_t c;
    const char* family; // prefix of the face's family, nullptr: the face itself
  };
  const Case cases[] = {{U'a', nullptr},          {U'\u00E9', nullptr},     {U'\u03A9', nullptr},
                        {U'\u6F22', "Noto Sans"}, {U'\u304B', "Noto Sans"}, {U'\U0001F600', nullptr}};
  for (const Case& k : cases) {
    const TFontFacePtr alt = FallbackFace(*face, k.c);
    if (!k.family) {
      // The emoji has no family in the table although a fallback is required: any face will do as
      // long as its name does not contain Color.
      if (k.c == U'\U0001F600') {
        ASSERT_TRUE(alt) << "emoji";
        EXPECT_EQ(alt->FamilyName().find("Color"), std::string::npos)
            << "no colour face: " << alt->FamilyName();
      } else {
        EXPECT_FALSE(alt) << std::hex << unsigned(k.c);
      }
      continue;
    }
    ASSERT_TRUE(alt) << std::hex << unsigned(k.c);
    // rfind limited to position 0 tests for a prefix, so a regional variant of the family passes
    // as well.
    EXPECT_EQ(alt->FamilyName().rfind(k.family, 0), 0u) << alt->FamilyName();
    // Glyph 0 is the missing glyph, so a non-zero index proves that the fallback really holds the
    // character.
    EXPECT_NE(alt->GlyphIndex(k.c), 0u);
    EXPECT_EQ(alt->EmHeight(), face->EmHeight()) << "the same size";
    // Measured as the fallback draws it.
    EXPECT_EQ(face->CharWidthW(k.c), alt->CharWidthW(k.c));
  }
  EXPECT_FALSE(FallbackFace(*face, U'\uE000')) << "private use: no face holds it";
  EXPECT_EQ(face->CharWidthW(U'\u0301'), 0) << "a combining mark takes no width";
}

TEST(FontFallback, RunsKeepMarksWithTheirBaseAndNameWhatIsMissing) {
  const TFontFacePtr face = courier();
  std::u32string missing;
  // Every character is one UTF-32 element, so positions are plain indexes: the CJK pair is at 3
  // and 4, the mark at 7 after its e at 6, and the private-use pair at 8 and 9.
  const std::u32string text = U"ab \u6F22\u5B57 e\u0301\uE000\uE000 \U0001F600";
  const std::vector<TFaceRun> runs = SplitByFace(face, text, &missing);
  EXPECT_EQ(missing, U"\uE000") << "each missing character once";
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().begin, 0u);
  EXPECT_EQ(runs.back().end, text.size());
  for (std::size_t i = 1; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].begin, runs[i - 1].end) << "runs cover the text in order";
    EXPECT_NE(runs[i].face, runs[i - 1].face) << "neighbours differ in face";
  }
  auto runOf = [&](std::size_t at) {
    for (const TFaceRun& r : runs)
      if (at >= r.begin && at < r.end)
        return r.face;
    // A position outside all runs gives a null face, which equals neither the original face nor a
    // fallback.
    return TFontFacePtr();
  };
  EXPECT_EQ(runOf(0), face);
  EXPECT_NE(runOf(3), face) << "CJK";
  EXPECT_EQ(runOf(3), runOf(4)) << "one run for both CJK characters";
  const std::size_t e = text.find(U'\u0301');
  EXPECT_EQ(runOf(e), runOf(e - 1)) << "the mark stays with its base";
  EXPECT_EQ(runOf(text.find(U'\uE000')), face) << "missing: the face's own missing glyph";
}

// One answer for every thread: the pages drawn in parallel use the same faces as the PDF.
TEST(FontFallback, ThreadsGetTheSameFaces) {
  const TFontFacePtr face = courier();
  std::string families[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread asks for the same 2000 characters in the same order and appends one letter per
      // fallback found, so a different answer changes the string. A thread writes only its own
      // element, which needs no lock.
      for (char32_t c = 0x4E00; c < 0x4E00 + 2000; ++c)
        if (TFontFacePtr alt = FallbackFace(*face, c))
          families[t] += alt->FamilyName().substr(0, 1);
    });
  for (auto& t : threads)
    t.join();
  // Four empty strings would be equal too, so at least one fallback must have been found.
  EXPECT_FALSE(families[0].empty());
  for (int t = 1; t < 4; ++t)
    EXPECT_EQ(families[t], families[0]);
}
