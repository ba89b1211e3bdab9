// --to xls, wk1, wb1 from a source file: what the outside readers see, and the run's options.
#include "convert/Converter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace qconv;

namespace {

// The work folder lies inside the test's temporary folder, so intermediate files of one test can't
// meet those of another. Without options the converter runs on its own defaults.
TConversionContext contextIn(const qtest::TempDir& dir, TOptionValues options = {}) {
  TConversionContext ctx;
  ctx.dataDir = dir.path();
  ctx.workDir = dir.path() / "Printer";
  ctx.options = std::move(options);
  return ctx;
}

std::string lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += "value_" + std::to_string(i) + " = " + std::to_string(i * 10) + ";\r\n";
  return text;
}

// Sheet names, then per sheet its non-empty cells as "row,col:type:value".
qtest::RunResult xlrdDump(const std::filesystem::path& xls) {
  // With -c, the path after the script arrives as sys.argv[1]. In xlrd's cell types 1 is text and
  // 2 is a number, and numbers print as Python floats, so -12 appears as -12.0. Rows and columns
  // count from 0.
  static const char* script = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
for sh in book.sheets():
    print("sheet", sh.name)
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype != xlrd.XL_CELL_EMPTY:
                print("%d,%d:%d:%s" % (r, c, cell.ctype, cell.value))
)PY";
  return qtest::run({"/usr/bin/python3", "-c", script, xls.string()});
}

} // namespace

TEST(SpreadsheetConversion, EveryFormatHoldsTheInputsText) {
  QTEST_REQUIRE_TOOL("ssconvert", "gnumeric");
  QTEST_REQUIRE_TOOL("wks2csv", "libwps-tools");
  qtest::TempDir dir("sheet");
  // The comma and the quotes in the comment make the CSV readers quote that cell, which the search
  // further down depends on.
  qtest::writeFile(dir / "code.c", "int main() {\r\n  return 0; /* done, \"ok\" */\r\n}\r\n");
  const std::pair<TFormat, const char*> formats[] = {
      {TFormat::Excel, "code.xls"}, {TFormat::Lotus, "code.wk1"}, {TFormat::QuattroPro, "code.wb1"}};
  for (auto [format, name] : formats) {
    auto converter = CreateConverter(format);
    ASSERT_TRUE(converter) << name;
    TFileResult r = converter->Convert(dir / "code.c", dir / name, contextIn(dir));
    ASSERT_EQ(r.outcome, TOutcome::Converted) << name << ": " << r.message;
    ASSERT_EQ(r.outputs, std::vector<fs::path>{dir / name});
    // The intermediate print.rtf must be gone from the work folder once the conversion has
    // succeeded.
    EXPECT_FALSE(std::filesystem::exists(dir / "Printer" / "print.rtf"));
    std::string shown;
    if (format == TFormat::Excel) {
      // ssconvert writes its CSV to a file but wks2csv prints it, so the text to search is fetched
      // differently in the two branches.
      auto c = qtest::run({"ssconvert", (dir / name).string(), (dir / "code.csv").string()});
      ASSERT_EQ(c.exitCode, 0) << c.err;
      shown = qtest::readFile(dir / "code.csv");
    } else {
      auto c = qtest::run({"wks2csv", (dir / name).string()});
      ASSERT_EQ(c.exitCode, 0) << c.err;
      shown = c.out;
    }
    EXPECT_NE(shown.find("int main() {"), std::string::npos) << name << "\n" << shown;
    // CSV doubles a quote inside a quoted cell, so "ok" is searched as ""ok"". The search starts
    // at "return", which leaves the indentation out of the comparison.
    EXPECT_NE(shown.find("return 0; /* done, \"\"ok\"\" */"), std::string::npos) << name << "\n" << shown;
  }
}

TEST(SpreadsheetConversion, OptionsShapeTheWorkbook) {
  qtest::TempDir dir("sheetopt");
  qtest::writeFile(dir / "long.c", lines(150)); // three pages of text
  auto converter = CreateConverter(TFormat::Excel);
  TFileResult r = converter->Convert(dir / "long.c", dir / "long.xls",
                                     contextIn(dir, {{"pages-per-sheet", "1"}, {"row-spacing", "0"}}));
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  auto d = xlrdDump(dir / "long.xls");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  // One sheet a page, rows packed from 0 on each.
  EXPECT_NE(d.out.find("sheet Sheet1\n0,0:1:value_1 = 10;\n1,0:1:value_2 = 20;\n"), std::string::npos)
      << d.out;
  // The number after "value_" is left open, so the test does not depend on how many lines fit on a
  // page.
  EXPECT_NE(d.out.find("sheet Sheet2\n0,0:1:value_"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("sheet Sheet3\n"), std::string::npos) << d.out;

  // The same engine, next file: the settings stay for the session and the new option adds to them.
  qtest::writeFile(dir / "num.c", "1.5\r\n(12)\r\n");
  // Only auto-format-cells is passed, yet the cells must still start at row 0, which shows that
  // row-spacing 0 was kept from the first file. The new option turns "1.5" into a number and reads
  // "(12)" as -12, the accounting form of a negative.
  r = converter->Convert(dir / "num.c", dir / "num.xls", contextIn(dir, {{"auto-format-cells", "1"}}));
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  d = xlrdDump(dir / "num.xls");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out, "sheet Sheet1\n0,0:2:1.5\n1,0:2:-12.0\n");

  // A new engine starts from the settings of no options: rows by position.
  converter = CreateConverter(TFormat::Excel);
  r = converter->Convert(dir / "num.c", dir / "num.xls", contextIn(dir, {{"auto-format-cells", "1"}}));
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  d = xlrdDump(dir / "num.xls");
  // The same input now starts at row 2 and not 0, because the fresh converter never received
  // row-spacing 0.
  EXPECT_EQ(d.out, "sheet Sheet1\n2,0:2:1.5\n3,0:2:-12.0\n");
}

TEST(SpreadsheetConversion, BadOptionsAndLimitsFailWithoutOutput) {
  qtest::TempDir dir("sheetbad");
  qtest::writeFile(dir / "code.c", "x\r\n");
  auto converter = CreateConverter(TFormat::Lotus);
  // A scale of 0 is refused, and the message must repeat the option with its value so the user can
  // find it.
  TFileResult r = converter->Convert(dir / "code.c", dir / "code.wk1", contextIn(dir, {{"scale-x", "0"}}));
  EXPECT_EQ(r.outcome, TOutcome::Failed);
  EXPECT_NE(r.message.find("--scale-x 0"), std::string::npos) << r.message;

  // The spacing is accepted as an option, but it puts the text in column 257, one past the 256
  // columns of a WK1 sheet. The failure therefore comes from the sheet's limit, and its message
  // names the output file.
  r = converter->Convert(dir / "code.c", dir / "code.wk1", contextIn(dir, {{"column-spacing", "256"}}));
  EXPECT_EQ(r.outcome, TOutcome::Failed);
  EXPECT_NE(r.message.find("code.wk1: the text needs column 257"), std::string::npos) << r.message;
  // Both failed calls had this output name, so one check covers them.
  EXPECT_FALSE(std::filesystem::exists(dir / "code.wk1"));

  // The engine is still usable afterwards.
  r = converter->Convert(dir / "code.c", dir / "code.wk1", contextIn(dir, {{"column-spacing", "-1"}}));
  // Settings last for the session, so this call gives its own column-spacing to replace the 256
  // that failed.
  EXPECT_EQ(r.outcome, TOutcome::Converted) << r.message;
  EXPECT_TRUE(std::filesystem::exists(dir / "code.wk1"));
}
