// Token dumps of sample files against golden files (scripts/regen-syntax-golden rewrites them).
#include "platform/base/CodePage.h"
#include "support/TestSupport.h"
#include "syntax/dcSyntax.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Golden {
  fs::path scheme, input, golden;
};

TEST(GoldenTokens, SamplesMatchTheirGoldenFiles) {
  const fs::path dir = QUORBEL_TEST_DIR;
  const Golden cases[] = {
      {fs::path(QUORBEL_SOURCE_DIR) / "data" / "html.sch", dir / "fixtures" / "page.html",
       dir / "golden" / "page.html.jsonl"},
      {dir / "fixtures" / "c.sch", dir / "fixtures" / "sample.c", dir / "golden" / "sample.c.jsonl"},
  };
  for (const auto& c : cases) {
    qb::TSyntaxParser parser;
    parser.LoadSchemeFile(c.scheme);
    std::string text = qtest::readFile(c.input);
    if (!qb::IsAscii(text) && qb::IsValidUtf8(text))
      text = qb::Utf8ToAnsi(text).text; // as the CLI reads UTF-8 input
    const std::string got = qb::DumpTokens(parser, qb::SplitLines(text), true);
    EXPECT_EQ(got, qtest::readFile(c.golden))
        << c.input << " (run scripts/regen-syntax-golden after a deliberate change)";
  }
}

} // namespace
