// Token dumps of sample files against golden files (scripts/regen-syntax-golden rewrites them).
#include "platform/base/CodePage.h"
#include "support/TestSupport.h"
#include "syntax/dcSyntax.h"

#include <gtest/gtest.h>
#include <set>

namespace {

namespace fs = std::filesystem;

struct Golden {
  fs::path scheme, input, golden;
};

void ExpectGolden(const Golden& c) {
  qb::TSyntaxParser parser;
  parser.LoadSchemeFile(c.scheme);
  std::string text = qtest::readFile(c.input);
  if (!qb::IsAscii(text) && qb::IsValidUtf8(text))
    text = qb::Utf8ToAnsi(text).text; // as the CLI reads UTF-8 input
  const std::string got = qb::DumpTokens(parser, qb::SplitLines(text), true);
  EXPECT_EQ(got, qtest::readFile(c.golden))
      << c.input << " (run scripts/regen-syntax-golden after a deliberate change)";
}

TEST(GoldenTokens, SamplesMatchTheirGoldenFiles) {
  const fs::path dir = QUORBEL_TEST_DIR;
  const Golden cases[] = {
      {fs::path(QUORBEL_SOURCE_DIR) / "data" / "html.sch", dir / "fixtures" / "page.html",
       dir / "golden" / "page.html.jsonl"},
      {dir / "fixtures" / "c.sch", dir / "fixtures" / "sample.c", dir / "golden" / "sample.c.jsonl"},
  };
  for (const auto& c : cases)
    ExpectGolden(c);
}

// Each bundled language's fixture (named after its scheme: python.py goes with python.sch) against
// its golden file; every bundled scheme has one.
TEST(GoldenTokens, EveryBundledLanguageMatchesItsGoldenFile) {
  const fs::path dir = QUORBEL_TEST_DIR;
  const fs::path schemes = fs::path(QUORBEL_SOURCE_DIR) / "data" / "schemes";
  std::set<std::string> covered;
  for (const auto& e : fs::directory_iterator(dir / "fixtures" / "languages")) {
    const std::string name = e.path().filename().string();
    const std::string stem = name.substr(0, name.find('.'));
    covered.insert(stem);
    ExpectGolden({schemes / (stem + ".sch"), e.path(), dir / "golden" / "languages" / (name + ".jsonl")});
  }
  for (const auto& e : fs::directory_iterator(schemes))
    if (e.path().extension() == ".sch")
      EXPECT_TRUE(covered.count(e.path().stem().string()))
          << e.path() << " has no fixture in fixtures/languages";
}

} // namespace
