// quorbel-convert's conversion command end to end: outputs, messages and exit statuses.
#include "CliFixture.h"
#include "convert/Converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <sstream>

#include <functional>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

// Passing false starts a test without the HTML formatter. The fixture base is constructed before
// this body runs, so its data folder can already be edited here, and the program is first started
// later, by the test.
struct Cli : CliFixture {
  explicit Cli(bool withFormatter = true) {
    if (!withFormatter)
      fs::remove(data / "tidy");
  }
};

} // namespace

TEST(CliConvert, ConvertsEachFileBesideItInEveryFormatAsked) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Cli cli;
  // The second name has an upper-case extension: B.TXT must become B.html and B.rtf, so the
  // extension is replaced whatever its case while the stem keeps its own.
  std::string a = cli.File("a.txt", "alpha\n"), b = cli.File("B.TXT", "beta\n");
  RunResult r = cli.Convert({"--to", "html,rtf", a, b});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Two inputs times two formats make four outputs.
  for (std::string out : {"a.html", "B.html", "a.rtf", "B.rtf"})
    EXPECT_TRUE(fs::exists(cli.dir / out)) << out;
  EXPECT_TRUE(Contains(readFile(cli.dir / "B.html"), "<html>")) << "the formatter ran";
  EXPECT_FALSE(fs::exists(cli.data / "err.txt"));
  EXPECT_TRUE(Contains(readFile(cli.dir / "a.rtf"), "alpha"));
}

TEST(CliConvert, OutputNameForASingleInput) {
  Cli cli;
  std::string a = cli.File("a.txt", "alpha\n");
  RunResult r = cli.Convert({"--to", "rtf", "-o", (cli.dir / "named.doc").string(), a});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The extension .doc has no say in the format. --to alone decides it, so the content has to open
  // with an RTF header.
  EXPECT_TRUE(Contains(readFile(cli.dir / "named.doc"), "{\\rtf1\\ansi\\ansicpg1252 "));
  // The name given with -o replaces the default one; no second copy appears beside the input.
  EXPECT_FALSE(fs::exists(cli.dir / "a.rtf"));
}

TEST(CliConvert, MissingInputFailsEmptyInputIsSkippedTheRestConverts) {
  Cli cli;
  std::string empty = cli.File("empty.txt", ""), good = cli.File("good.txt", "x\n");
  // The missing file comes first on purpose: good.rtf can then exist only if the run goes on after
  // a failure and after a skipped input.
  RunResult r = cli.Convert({"--to", "rtf", (cli.dir / "gone.txt").string(), empty, good});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "gone.txt: No such file or directory")) << r.err;
  EXPECT_TRUE(Contains(r.err, "skipped " + empty)) << r.err;
  EXPECT_TRUE(fs::exists(cli.dir / "good.rtf"));
  EXPECT_FALSE(fs::exists(cli.dir / "empty.rtf"));

  // Run alone, the empty file ends with 0, which shows that the status 1 above came from the
  // missing file.
  r = cli.Convert({"--to", "rtf", empty});
  EXPECT_EQ(r.exitCode, 0) << "an empty input is no failure";

  // An empty argument is a missing file too. The message puts it in quotes, since a bare empty
  // name could not be seen.
  r = cli.Convert({"--to", "rtf", ""});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "quorbel-convert: \"\": No such file or directory\n")) << r.err;
}

TEST(CliConvert, UsageErrors) {
  Cli cli;
  std::string a = cli.File("a.txt", "x"), b = cli.File("b.txt", "y");
  // Each case pairs arguments with a part of the expected message. Status 2 marks a wrong command
  // line, against 1 for an input that failed. A file name after -o is refused both for two inputs
  // in one format and for one input in two formats, because either would need two outputs under
  // one name.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--to", "rtf"}, "no input file"},
      {{"--to", "doc", a}, "unknown format 'doc'"},
      {{"--to", "rtf", "-o", "x.rtf", a, b}, "-o names the output of a single input"},
      {{"--to", "rtf,html", "-o", "x.rtf", a}, "-o names the output of a single input"},
      {{"--bogus", a}, "unknown option '--bogus'"},
      {{"--to"}, "--to needs a value"},
  };
  for (const auto& [args, message] : cases) {
    RunResult r = cli.Convert(args);
    EXPECT_EQ(r.exitCode, 2) << message;
    EXPECT_TRUE(Contains(r.err, message)) << r.err;
  }
  // Formats the table lists without a converter are known names, so they get a message of their
  // own instead of "unknown format".
  for (const auto& f : qconv::FormatTable())
    if (!qconv::HasConverter(f.format)) {
      RunResult r = cli.Convert({"--to", std::string(f.cliName), a});
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_TRUE(Contains(r.err, "no converter for format '" + std::string(f.cliName) + "'")) << r.err;
    }
  // This goes through run directly because --data has to name a folder that does not exist.
  RunResult r = run({cliPath(), "--data", (cli.dir / "nowhere").string(), a});
  EXPECT_EQ(r.exitCode, 2);
}

TEST(CliConvert, WithoutToTheDefaultExportFormatOfTheOptions) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Cli cli;
  std::string a = cli.File("a.txt", "x\n");
  EXPECT_EQ(cli.Convert({a}).exitCode, 0);
  EXPECT_TRUE(fs::exists(cli.dir / "a.html")) << "no Options.ini: HTML";
  writeFile(cli.data / "Options.ini", "[General]\r\nDefault Export Format=2\r\n");
  EXPECT_EQ(cli.Convert({a}).exitCode, 0);
  EXPECT_TRUE(fs::exists(cli.dir / "a.rtf")) << "code 2 is RTF";
  // The first run left a.html behind. Unless it is removed, the last check would pass on that old
  // file even if the unknown code wrote none.
  fs::remove(cli.dir / "a.html");
  writeFile(cli.data / "Options.ini", "[General]\r\nDefault Export Format=12\r\n");
  EXPECT_EQ(cli.Convert({a}).exitCode, 0);
  EXPECT_TRUE(fs::exists(cli.dir / "a.html")) << "an unknown code is HTML";
}

TEST(CliConvert, MissingFormatterKeepsTheHtmlAndTellsTheUser) {
  Cli cli(false);
  std::string a = cli.File("a.txt", "x\n");
  RunResult r = cli.Convert({"--to", "html", a});
  // A missing formatter is reported but is no failure: the HTML is already complete without it.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.err, "HTML Tidy could not be started")) << r.err;
  // The mixed-case tags show that the file holds the converter's markup as it was before any
  // formatting.
  EXPECT_TRUE(Contains(readFile(cli.dir / "a.html"), "<Html><Head><meta "));
}

TEST(CliConvert, UnmappableCharactersAreWarnedWithFileAndLine) {
  Cli cli;
  std::string a = cli.File("u.txt", "fine\n\xE2\x88\x80x\n");
  RunResult r = cli.Convert({"--to", "rtf", a});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.err, "warning: " + a)) << r.err;
  EXPECT_TRUE(Contains(r.err, "(line 2)")) << r.err;
}

// Cells are classified with the user's separators, while every number written into a document
// keeps "." (the PDF of a German session is the PDF of a C one, byte for byte).
TEST(CliConvert, CellsFollowTheUsersLocaleAndDocumentsDoNot) {
  QTEST_REQUIRE_TOOL("localedef", "locales");
  Cli cli;
  // The locale is built inside the test's folder and found through LOCPATH, so the machine needs
  // no German locale installed.
  const fs::path locales = cli.dir / "locales";
  fs::create_directories(locales);
  run({"localedef", "-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()});
  // The exit status of localedef is not looked at; what counts is whether the locale exists.
  // Without it the German runs would prove nothing, so the test stops here.
  ASSERT_TRUE(fs::exists(locales / "de_DE.UTF-8")) << "localedef could not build de_DE.UTF-8";
  const std::vector<std::string> german = {"LOCPATH=" + locales.string(), "LC_ALL=de_DE.UTF-8"};
  // In German "." groups thousands and "," starts the decimals, so this text is the number 1234.5.
  const std::string in = cli.File("n.txt", "1.234,5\n");
  // Builds the command line itself because each call needs its own environment. The fixed date
  // keeps the time of the run out of the output, which the byte comparison of the two PDFs depends
  // on.
  auto convert = [&](const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {cliPath(), "--data", cli.data.string(), "-q", "--fixed-date", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run(argv, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  };
  convert({"--to", "xls", "--auto-format-cells", in}, german);
  // Prints the non-empty cells as a Python list. A numeric cell shows as [1234.5], while a cell
  // kept as text would show in quotes and fail the comparison.
  RunResult cells = run({"/usr/bin/python3", "-c",
                         "import sys, xlrd\ns = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                         "print([s.cell_value(r, c) for r in range(s.nrows) for c in range(s.ncols) if "
                         "s.cell_value(r, c) != ''])",
                         (cli.dir / "n.xls").string()});
  EXPECT_EQ(cells.out, "[1234.5]\n") << cells.err;

  convert({"--to", "pdf", "-o", (cli.dir / "de.pdf").string(), in}, german);
  convert({"--to", "pdf", "-o", (cli.dir / "c.pdf").string(), in}, {"LC_ALL=C"});
  EXPECT_EQ(readFile(cli.dir / "de.pdf"), readFile(cli.dir / "c.pdf"));
}

namespace {
// First and last rows holding a dark pixel of a 24-bit BMP and of a binary PGM.
std::pair<int, int> InkRows(int width, int height, const std::function<int(int, int)>& gray) {
  // Both stay -1 when no pixel is darker than 128, so a blank page gives {-1, -1}.
  int first = -1, last = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (gray(x, y) < 128) {
        // The first inked row is kept and the last is overwritten by every later one. With ink in
        // rows 3, 4 and 7 the result is {3, 7}; one dark pixel settles a row, so the rest of it is
        // not read.
        if (first < 0)
          first = y;
        last = y;
        break;
      }
  return {first, last};
}

// Reads four bytes, lowest first: 36 00 00 00 in hex gives 54. Each char goes through uint8_t
// before it is widened, or a value above 0x7F could be sign-extended and spoil the upper bytes.
// The caller must make sure that at + 3 lies inside the string.
std::uint32_t Le32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
} // namespace

// The picture of a page puts its text where poppler draws the PDF of the same page.
TEST(CliConvert, PicturePagesPutTextWhereThePdfDoes) {
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  Cli cli;
  const std::string in = cli.File("a.txt", "a\n");
  ASSERT_EQ(cli.Convert({"-q", "--to", "bmp,pdf", in}).exitCode, 0);
  const std::string bmp = readFile(cli.dir / "a1.bmp");
  // The two BMP headers take 54 bytes, so a larger file has pixels, and the header reads below
  // stay in range.
  ASSERT_GT(bmp.size(), 54u);
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes (15 +
  // 3) / 4 * 4 = 16.
  const int w = int(Le32(bmp, 18)), h = int(Le32(bmp, 22)), stride = (w * 3 + 3) / 4 * 4;
  const std::size_t bits = Le32(bmp, 10);
  const auto picture = InkRows(w, h, [&](int x, int y) {
    const std::size_t at = bits + std::size_t(h - 1 - y) * stride + std::size_t(x) * 3; // bottom-up
    return (std::uint8_t(bmp[at]) + std::uint8_t(bmp[at + 1]) + std::uint8_t(bmp[at + 2])) / 3;
  });
  // Rows are compared as pixel numbers, so the PDF must be drawn at the picture's scale, 96 dots
  // per inch. -singlefile keeps the page number out of the name poppler.pgm.
  RunResult r = run({"pdftoppm", "-r", "96", "-gray", "-singlefile", (cli.dir / "a.pdf").string(),
                     (cli.dir / "poppler").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream pgm(readFile(cli.dir / "poppler.pgm"));
  std::string magic;
  int pw = 0, ph = 0, max = 0;
  pgm >> magic >> pw >> ph >> max;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // pixels whose value happens to be that of a space or a newline.
  pgm.get();
  const std::string pixels((std::istreambuf_iterator<char>(pgm)), {});
  ASSERT_EQ(pixels.size(), std::size_t(pw) * std::size_t(ph));
  const auto pdf =
      InkRows(pw, ph, [&](int x, int y) { return std::uint8_t(pixels[std::size_t(y) * pw + x]); });
  // Two blank pages would agree at -1, so the PDF has to show some ink first.
  ASSERT_GE(pdf.first, 0);
  // One row of difference is allowed, as two renderers may round the edge of a glyph differently.
  EXPECT_LE(std::abs(picture.first - pdf.first), 1) << picture.first << " " << pdf.first;
  EXPECT_LE(std::abs(picture.second - pdf.second), 1) << picture.second << " " << pdf.second;
}

TEST(CliConvert, OptionsOfRegisteredConvertersAreAccepted) {
  Cli cli;
  std::string a = cli.File("a.txt", "x\n");
  RunResult help = cli.Convert({"--to", "rtf", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  // The options of every format are tried while converting to RTF, so an option must be accepted
  // even when its own format is not asked for.
  for (const auto& f : qconv::FormatTable())
    for (const auto& option : qconv::ConverterOptions(f.format)) {
      EXPECT_TRUE(Contains(help.out, "--" + option.name)) << help.out;
      std::vector<std::string> args = {"--to", "rtf", "--" + option.name};
      // A face must be installed; every other option takes "1".
      if (!option.valueName.empty())
        args.push_back(option.name == "font" ? "Courier New" : "1");
      args.push_back(a);
      RunResult r = cli.Convert(args);
      EXPECT_EQ(r.exitCode, 0) << "--" << option.name << ": " << r.err;
    }
}

// Names a shell or a file system makes awkward, up to the longest a page output may have: each
// converts into every format, and no temporary file stays beside the outputs.
TEST(CliConvert, AwkwardNamesConvertIntoEveryFormat) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  // "1.html" has 6 bytes, which leaves 249 for the stem: the input name comes to 253 bytes and the
  // longest outputs listed below to 254.
  const std::string longest(255 - std::string("1.html").size(), 'n');
  for (const std::string& stem : {std::string(" spaced name"), std::string("-dash"), std::string(".dot"),
                                  std::string("n\xC3\xA4m\xC3\xA9"), longest}) {
    SCOPED_TRACE(stem.size() > 20 ? "a name of " + std::to_string(stem.size() + 4) + " bytes" : stem);
    // A new fixture for each stem, and the subfolder "in" for the input, keep other files out of
    // the listing.
    Cli cli;
    const fs::path in = cli.File("in/" + stem + ".txt", "text\n");
    RunResult r = cli.Convert({"--to", "all", "-q", "--", in.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(in.parent_path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Twelve names: the input itself (.txt) and eleven outputs, of which the five picture formats
    // carry the page number 1.
    const std::vector<std::string> expected = {
        stem + ".wk1", stem + ".html", stem + ".pdf",  stem + ".rtf",  stem + ".txt",  stem + ".wb1",
        stem + ".xls", stem + "1.bmp", stem + "1.emf", stem + "1.jpg", stem + "1.png", stem + "1.svg"};
    // A directory is listed in no particular order, so both lists are sorted. Comparing them whole
    // also catches a file too many.
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
  }
}
