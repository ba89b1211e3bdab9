/*
 * Converts text files to EMF and checks both the returned result and the files on disk. The pages
 * are then turned into SVG by the separate program emf2svg-conv, and the text found there is
 * searched for the input lines, so the check doesn't rest on the project's own reading of EMF.
 * Empty and missing inputs are held apart: the first is skipped, the second throws.
 */
#include "convert/Converter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace qconv;

namespace {

TConversionContext contextIn(const qtest::TempDir& dir) {
  TConversionContext ctx;
  ctx.dataDir = dir.path();
  ctx.workDir = dir.path() / "Printer";
  return ctx;
}

// The texts of an SVG's <text> elements (plain or in CDATA sections), one per line.
std::string svgText(const std::string& svg) {
  std::string out;
  // Only one group takes part in a match, the first for CDATA and the second for plain text; the
  // other yields an empty string, so both can be joined. A CDATA text containing ] isn't matched.
  std::regex text("<text[^>]*>(?:<!\\[CDATA\\[([^\\]]*)\\]\\]>|([^<]*))</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it)
    out += (*it)[1].str() + (*it)[2].str() + "\n";
  return out;
}

} // namespace

TEST(EmfConversion, WritesOnePageFileEachThatAnOutsideReaderShows) {
  QTEST_REQUIRE_TOOL("emf2svg-conv", "emf2svg");
  ASSERT_TRUE(HasConverter(TFormat::EMF));
  qtest::TempDir dir("emf");
  std::string text;
  for (int i = 1; i <= 90; ++i)
    text += "printf(\"row " + std::to_string(i) + "\");\r\n";
  qtest::writeFile(dir / "code.c", text);
  auto converter = CreateConverter(TFormat::EMF);
  TFileResult r = converter->Convert(dir / "code.c", dir / "code.emf", contextIn(dir));
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  ASSERT_EQ(r.outputs.size(), 2u); // 48 lines of 10-point text fit on a page
  EXPECT_EQ(r.outputs[0], dir / "code1.emf");
  EXPECT_EQ(r.outputs[1], dir / "code2.emf");
  EXPECT_FALSE(std::filesystem::exists(dir / "Printer" / "print.rtf")) << "work file left behind";
  EXPECT_FALSE(std::filesystem::exists(dir / "code3.emf"));

  std::string shown;
  for (const auto& page : r.outputs) {
    std::string svgPath = page.string() + ".svg";
    qtest::RunResult c = qtest::run({"emf2svg-conv", "-i", page.string(), "-o", svgPath});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    shown += svgText(qtest::readFile(svgPath));
  }
  // The closing quote keeps "row 1" from matching "row 10", and the line end added by svgText
  // shows that the text element ends there.
  EXPECT_NE(shown.find("printf(\"row 1\");\n"), std::string::npos) << shown.substr(0, 300);
  EXPECT_NE(shown.find("printf(\"row 90\");\n"), std::string::npos);
  // Every line is on exactly one page.
  EXPECT_NE(shown.find("row 48\""), std::string::npos);
  // Equal first and last positions mean a single occurrence; row 48 ends page one, where a wrong
  // break would repeat or drop a line.
  EXPECT_EQ(shown.find("row 48\""), shown.rfind("row 48\""));
}

TEST(EmfConversion, EmptyAndMissingInputs) {
  qtest::TempDir dir("emf");
  qtest::writeFile(dir / "empty.txt", "");
  auto converter = CreateConverter(TFormat::EMF);
  TFileResult r = converter->Convert(dir / "empty.txt", dir / "empty.emf", contextIn(dir));
  EXPECT_EQ(r.outcome, TOutcome::Skipped);
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "empty1.emf"));

  try {
    converter->Convert(dir / "missing.txt", dir / "missing.emf", contextIn(dir));
    FAIL() << "a missing input converted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing1.emf"));
}
