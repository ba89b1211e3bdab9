// Page options of the conversions, read back by outside readers: pdfinfo (paper and orientation),
// pdftotext -layout (numbers, header and footer on the first and last page), pdffonts (the face),
// and the picture pages against the PDF's own rendering.
#include "convert/Converter.h"
#include "convert/PageSetup.h"
#include "convert/Settings.h"

#include "platform/gfx/Bitmap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <regex>
#include <string>

using namespace qconv;
namespace fs = std::filesystem;

namespace {

struct PageRun {
  qtest::TempDir dir{"pageopt"};

  // Writes the text and returns its path. Using the same name again in one run replaces the
  // earlier input.
  fs::path input(const std::string& text, const std::string& name = "code.c") {
    qtest::writeFile(dir / name, text);
    return dir / name;
  }
  // The options hold for this call alone. Without an output path the name is derived from the
  // input and the format, so converting the same input again overwrites the earlier result.
  TFileResult convert(TFormat format, const fs::path& in, TOptionValues options = {}, fs::path out = {}) {
    TConversionContext ctx;
    ctx.dataDir = dir.path();
    ctx.workDir = dir.path() / "Printer";
    ctx.options = std::move(options);
    ctx.documentDate = 200000; // 3 January 1970 in every time zone
    if (out.empty())
      out = OutputNameFor(in, format);
    return CreateConverter(format)->Convert(in, out, ctx);
  }
};

std::string source(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i)
    text += "int value_" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  return text;
}

// Returns the rest of the field's line after the padding, or an empty string when pdfinfo printed
// no such field. The field goes into a regular expression unescaped, so it has to be plain words.
std::string pdfInfo(const fs::path& pdf, const std::string& field) {
  qtest::RunResult r = qtest::run({"pdfinfo", pdf.string()});
  std::smatch m;
  return std::regex_search(r.out, m, std::regex(field + ": +([^\n]*)")) ? std::string(m[1]) : "";
}

// The same number as first and last page limits the output to one page, and "-" sends it to
// standard output. The -layout switch keeps columns on one line, which the header and line-number
// checks rely on.
std::string pageText(const fs::path& pdf, int page) {
  return qtest::run({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page),
                     pdf.string(), "-"})
      .out;
}

// Skips blank lines at the top. If no newline follows the text, the length becomes a huge number
// and substr cuts it at the end of the string.
std::string firstLine(const std::string& text) {
  const std::size_t start = text.find_first_not_of("\n");
  return start == std::string::npos ? "" : text.substr(start, text.find('\n', start) - start);
}

// The gaps that -layout puts between header parts depend on the page width, so comparisons drop
// the spaces.
std::string squeezed(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// The bounding box of the dark pixels of a page picture: left, top, right, bottom.
std::array<int, 4> inkBox(const qb::TBitmap& b) {
  // Starts inside out, so the first dark pixel sets all four edges. A page without dark pixels
  // keeps -1 for right and bottom.
  std::array<int, 4> box{b.Width(), b.Height(), -1, -1};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const qb::TColor c = b.Pixel(x, y);
      // Dark means that the three channels add up to less than 384, an average below 128. Summing
      // makes the order of the channels irrelevant and leaves out the pale rim of smoothed
      // letters.
      if ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 128) {
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
      }
    }
  return box;
}

} // namespace

TEST(PageOptions, PaperAndOrientationAsPdfinfoReadsThem) {
  QTEST_REQUIRE_TOOL("pdfinfo", "poppler-utils");
  PageRun run;
  const fs::path in = run.input(source(30));
  struct Case {
    TOptionValues options;
    std::string size;
  };
  // Sizes are in points, 72 to the inch: Letter is 8.5 x 11 inches, so 612 x 792, and landscape
  // swaps the two. Paper names work in either case. The Legal row sets margins to show that they
  // leave the page size alone. The name in brackets is added by pdfinfo for sizes it recognises.
  const Case cases[] = {
      {{}, "595.274 x 841.889 pts (A4)"},
      {{{"paper", "Letter"}}, "612 x 792 pts (letter)"},
      {{{"paper", "letter"}, {"landscape", "1"}}, "792 x 612 pts (letter)"},
      {{{"paper", "A3"}}, "841.889 x 1190.55 pts (A3)"},
      {{{"paper", "Legal"}, {"margins", "10,20,10,20"}}, "612 x 1008 pts"},
      {{{"landscape", "1"}}, "841.889 x 595.274 pts (A4)"},
      {{{"paper", "ps11X17"}}, "720 x 1224 pts"},
  };
  for (const Case& c : cases) {
    TFileResult r = run.convert(TFormat::PDF, in, c.options);
    ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
    EXPECT_EQ(pdfInfo(r.outputs.at(0), "Page size"), c.size) << ::testing::PrintToString(c.options);
  }
}

TEST(PageOptions, NumbersHeaderAndFooterOnTheFirstAndLastPage) {
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  PageRun run;
  std::string text = source(120);
  text += "// " + std::string(300, 'w') + "\n"; // wraps: its continuation lines have no number
  text += "int last = 0;\n";
  const fs::path in = run.input(text);
  TFileResult r = run.convert(
      TFormat::PDF, in,
      {{"line-numbers", "1"}, {"header", "<%Title%>|<%Pg#%>/<%PgCnt%>|right"}, {"footer", "|- <%Pg#%> -|"}});
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  const fs::path pdf = r.outputs.at(0);
  // An empty result from pdfInfo would make stoi throw, which also ends the test as failed.
  const int pages = std::stoi(pdfInfo(pdf, "Pages"));
  ASSERT_EQ(pages, 3); // the header and footer take lines of the usual text area

  const std::string first = pageText(pdf, 1);
  // The bars split the header into left, centre and right. <%Title%> gives the file name here, and
  // with the spaces gone the three parts run together as "code.c", "1/3" and "right".
  EXPECT_EQ(squeezed(firstLine(first)), "code.c1/3right") << first;
  // With 122 lines the numbers take three columns and are right-aligned, hence two spaces before 1
  // and one before 10.
  EXPECT_NE(first.find("  1 int value_1 = 7;"), std::string::npos) << first;
  EXPECT_NE(first.find(" 10 int value_10 = 70;"), std::string::npos) << first;
  EXPECT_NE(first.find("- 1 -"), std::string::npos) << first;

  const std::string last = pageText(pdf, pages);
  EXPECT_EQ(squeezed(firstLine(last)), "code.c3/3right") << last;
  EXPECT_NE(last.find("- 3 -"), std::string::npos) << last;
  EXPECT_NE(last.find("122 int last = 0;"), std::string::npos) << last;
  // Line 121 wraps; the lines after its first hold only w's, without a number.
  std::smatch m;
  // The wrapped line may sit on page 2 or 3, so both are searched together.
  const std::string all = pageText(pdf, 2) + last;
  // The long word does not fit behind "121 //" and moves to the next row, then breaks again, which
  // gives at least two rows of w's with nothing but spaces in front.
  EXPECT_TRUE(std::regex_search(all, m, std::regex("121 //\n +w+\n +w+\n"))) << all;
  EXPECT_FALSE(std::regex_search(all, std::regex("\n *[0-9]+ w")));
}

TEST(PageOptions, FancyHeaderShowsFileDateAndPageOfPages) {
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  PageRun run;
  const fs::path in = run.input(source(60), "notes.txt");
  TFileResult r = run.convert(TFormat::PDF, in, {{"fancy-header", "1"}});
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  // The second page is read because a header drawn once, or a page number that stays at 1, would
  // go unnoticed on the first.
  const std::string page2 = pageText(r.outputs.at(0), 2);
  const std::string head = firstLine(page2);
  EXPECT_EQ(head.substr(0, 9), "notes.txt") << page2;
  EXPECT_NE(head.find("Page 2 of 2"), std::string::npos) << page2;
  // Looking just for the year's digits keeps the check independent of the date format.
  EXPECT_NE(head.find("70"), std::string::npos) << page2; // the fixed date, 1970
}

TEST(PageOptions, TheChosenFaceIsUsedAndEmbeddedWhenAsked) {
  QTEST_REQUIRE_TOOL("pdffonts", "poppler-utils");
  PageRun run;
  const fs::path in = run.input(source(10));
  TFileResult r = run.convert(TFormat::PDF, in,
                              {{"font", "DejaVu Sans Mono"}, {"font-size", "8"}, {"embed-fonts", "subset"}});
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  const std::string fonts = qtest::run({"pdffonts", r.outputs.at(0).string()}).out;
  // Six capitals and a plus sign are the tag PDF puts before the name of a subset font. The two
  // "yes" columns report that the font is embedded and that it is a subset.
  EXPECT_TRUE(std::regex_search(fonts, std::regex("[A-Z]{6}\\+DejaVuSansMono +TrueType.* yes +yes")))
      << fonts;
  // No other text on the page, such as a header, may fall back to a Courier face.
  EXPECT_EQ(fonts.find("Courier"), std::string::npos) << fonts;
}

TEST(PageOptions, BadValuesNameTheOptionAndNothingIsWritten) {
  PageRun run;
  const fs::path in = run.input(source(5));
  struct Case {
    TOptionValues options;
    std::string message;
  };
  // The two size messages follow from the numbers. A single margin counts for all sides: 100 mm
  // twice leaves 10 of A4's 210 mm, less than the 25.4 mm of an inch. A5 landscape is 148 mm high,
  // and 60 mm twice leaves 28 mm, which would be enough until the header takes its share. Margins
  // come as one value or four, so two are refused.
  const Case cases[] = {
      {{{"font", "No Such Face Anywhere"}},
       "--font \"No Such Face Anywhere\": no such font face is installed (it would fall back to \""},
      {{{"paper", "A9"}}, "--paper A9: expected a paper size (Letter, LetterSmall"},
      {{{"margins", "10,10"}}, "--margins 10,10: expected millimetres"},
      {{{"margins", "-1"}}, "--margins -1: expected millimetres"},
      {{{"margins", "100"}}, "the margins leave less than an inch for the text on A4 (210 x 297 mm)"},
      {{{"paper", "A5"}, {"landscape", "1"}, {"margins", "60"}, {"header", "x"}},
       "the margins, header and footer leave less than an inch for the text on A5 landscape (210 x 148 mm)"},
      {{{"font-size", "0"}}, "--font-size 0: expected a whole number of points from 1 to 144"},
      {{{"tab-size", "65"}}, "--tab-size 65: expected a whole number of columns from 1 to 64"},
  };
  for (const Case& c : cases) {
    // HTML is run too because the font and tab options also apply there and must be refused in the
    // same words.
    for (TFormat format : {TFormat::PDF, TFormat::HTML}) {
      if (format == TFormat::HTML && (c.options.count("paper") || c.options.count("margins")))
        continue; // HTML has no pages
      TFileResult r = run.convert(format, in, c.options);
      EXPECT_EQ(r.outcome, TOutcome::Failed);
      EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
      // No case here succeeds, so a file under this name could come only from the failed run
      // itself.
      EXPECT_FALSE(fs::exists(OutputNameFor(in, format)));
    }
  }
}

TEST(PageOptions, FormFeedsStartPagesUnlessTurnedOff) {
  QTEST_REQUIRE_TOOL("pdfinfo", "poppler-utils");
  PageRun run;
  // One form feed stands on a line of its own and one in the middle of a line; both have to start
  // a page, which makes three.
  const fs::path in = run.input("first page\n\f\nsecond page\fthird page\n");
  TFileResult paged = run.convert(TFormat::PDF, in);
  ASSERT_EQ(paged.outcome, TOutcome::Converted) << paged.message;
  EXPECT_EQ(pdfInfo(paged.outputs.at(0), "Pages"), "3");
  // The text after the form feed in mid-line opens the new page.
  EXPECT_EQ(firstLine(pageText(paged.outputs.at(0), 3)), "third page");
  TFileResult kept = run.convert(TFormat::PDF, in, {{"no-form-feed", "1"}});
  EXPECT_EQ(pdfInfo(kept.outputs.at(0), "Pages"), "1");
}

TEST(PageOptions, PicturePagesMatchThePdfLayout) {
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  PageRun run;
  const fs::path in = run.input(source(70));
  // Everything that moves text on the page is switched on together, so a difference between the
  // two layouts shows in the ink's edges.
  const TOptionValues options = {{"paper", "Letter"},   {"landscape", "1"},    {"margins", "20,15,20,15"},
                                 {"line-numbers", "1"}, {"fancy-header", "1"}, {"footer", "|<%Pg#%>|"}};
  TFileResult pdf = run.convert(TFormat::PDF, in, options);
  TFileResult bmp = run.convert(TFormat::Bitmap, in, options);
  ASSERT_EQ(pdf.outcome, TOutcome::Converted) << pdf.message;
  ASSERT_EQ(bmp.outcome, TOutcome::Converted) << bmp.message;
  // Pictures come as one file per page, so the number of files has to match the PDF's page count.
  // pdfInfo returns text, hence the comparison as strings.
  ASSERT_EQ(std::to_string(bmp.outputs.size()), pdfInfo(pdf.outputs.at(0), "Pages"));
  // The PDF drawn at the screen's 96 pixels per inch by its own reader, against our page picture.
  qtest::RunResult r = qtest::run({"pdftoppm", "-r", "96", "-png", "-f", "1", "-l", "1", "-singlefile",
                                   pdf.outputs.at(0).string(), (run.dir / "poppler").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const qb::TBitmap ours = qb::LoadPicture(bmp.outputs.at(0));
  const qb::TBitmap theirs = qb::LoadPicture(run.dir / "poppler.png");
  // Letter landscape is 11 x 8.5 inches, at 96 pixels per inch 1056 x 816.
  EXPECT_EQ(ours.Width(), 1056);
  EXPECT_EQ(ours.Height(), 816);
  // The outside reader may round a page edge differently, so one pixel of difference is allowed.
  EXPECT_NEAR(theirs.Width(), ours.Width(), 1);
  EXPECT_NEAR(theirs.Height(), ours.Height(), 1);
  // The boxes compare position and extent of the print, not its pixels, because the two sides draw
  // letters with different smoothing. Index 0 is the left edge, expected near 75.6 pixels (20 mm),
  // and index 1 the top, near 56.7 (15 mm).
  const auto a = inkBox(ours), b = inkBox(theirs);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(a[i], b[i], 3) << "edge " << i;
  // The header starts at the margins: 20 mm from the left, 15 mm from the top (96 ppi).
  EXPECT_NEAR(a[0], 20 / 25.4 * 96, 3);
  EXPECT_NEAR(a[1], 15 / 25.4 * 96, 4);
}

TEST(PageOptions, OptionsIniKeysAndFlagsOverThem) {
  QTEST_REQUIRE_TOOL("pdfinfo", "poppler-utils");
  PageRun run;
  const fs::path in = run.input(source(40));
  TFileResult before = run.convert(TFormat::PDF, in);
  ASSERT_EQ(before.outcome, TOutcome::Converted);
  // The reference bytes, taken while the folder has no Options.ini. Comparing whole files works
  // because convert fixes the document date.
  const std::string unset = qtest::readFile(before.outputs.at(0));

  // The desktop program's page writes every key; written with their defaults they change nothing.
  SavePageOptions(run.dir.path(), TPageOptions{});
  // Saving and loading must return equal options, or the desktop program would change settings
  // just by storing them.
  EXPECT_EQ(LoadPageOptions(run.dir.path()), TPageOptions{});
  TFileResult same = run.convert(TFormat::PDF, in);
  EXPECT_EQ(qtest::readFile(same.outputs.at(0)), unset);

  // Four settings differ from the defaults; the paper size and line numbers are then looked for in
  // the PDF.
  TPageOptions o;
  o.Paper = "Letter";
  o.Landscape = true;
  o.LineNumbers = true;
  o.Header = "|<%Pg#%>|";
  SavePageOptions(run.dir.path(), o);
  EXPECT_EQ(LoadPageOptions(run.dir.path()), o);
  TFileResult fromIni = run.convert(TFormat::PDF, in);
  EXPECT_EQ(pdfInfo(fromIni.outputs.at(0), "Page size"), "792 x 612 pts (letter)");
  EXPECT_NE(pageText(fromIni.outputs.at(0), 1).find(" 1 int value_1 = 7;"), std::string::npos);
  // The flag replaces the paper and nothing else; the orientation still comes from the file.
  TFileResult flag = run.convert(TFormat::PDF, in, {{"paper", "A5"}});
  EXPECT_EQ(pdfInfo(flag.outputs.at(0), "Page size"), "595.274 x 419.522 pts"); // A5, still landscape

  // A bad value in the file fails the conversion as a bad flag does, but the message names the
  // file, section and key in place of a command-line option.
  o.Paper = "B9";
  SavePageOptions(run.dir.path(), o);
  TFileResult bad = run.convert(TFormat::PDF, in);
  EXPECT_EQ(bad.outcome, TOutcome::Failed);
  EXPECT_NE(bad.message.find("Options.ini: [Page] Paper=B9: expected a paper size"), std::string::npos)
      << bad.message;
}

TEST(PageOptions, NumbersAndTabSizeInHtmlAndRtf) {
  PageRun run;
  // The input has a tab, an empty line and a last line, so the numbers must run to 3 with the
  // empty line counted.
  const fs::path in = run.input("a\tb\n\nc\n");
  TFileResult html = run.convert(TFormat::HTML, in, {{"line-numbers", "1"}, {"tab-size", "4"}});
  ASSERT_EQ(html.outcome, TOutcome::Converted) << html.message;
  const std::string h = qtest::readFile(html.outputs.at(0));
  // Tab stops count from the start of the text, not of the number: "a" fills column 0 and the tab
  // columns 1 to 3, giving three spaces. Counted with the two characters of "1 " it would give
  // one.
  EXPECT_NE(h.find("1&nbsp;a&nbsp;&nbsp;&nbsp;b"), std::string::npos) << h;
  EXPECT_NE(h.find("2&nbsp;"), std::string::npos) << h;
  EXPECT_NE(h.find("3&nbsp;c"), std::string::npos) << h;

  TFileResult rtf = run.convert(TFormat::RTF, in, {{"line-numbers", "1"}});
  ASSERT_EQ(rtf.outcome, TOutcome::Converted) << rtf.message;
  const std::string t = qtest::readFile(rtf.outputs.at(0));
  // The paragraph is indented by 240 twips and its first line pulled back by as much. The number
  // therefore hangs at the margin while wrapped lines start under the text. The tab stop at 960
  // lies 720 twips after the text's start.
  EXPECT_NE(t.find("\\li240\\fi-240\\tx240\\tx960"), std::string::npos) << t;
  // RTF keeps the tab as a control word, where HTML turns it into spaces.
  EXPECT_NE(t.find("1 a\\tab b"), std::string::npos) << t;
  // Required this late because the checks above read the files directly and need no outside tool.
  QTEST_REQUIRE_TOOL("unrtf", "unrtf");
  const std::string text = qtest::run({"unrtf", "--text", rtf.outputs.at(0).string()}).out;
  EXPECT_NE(text.find("3 c"), std::string::npos) << text;
}
