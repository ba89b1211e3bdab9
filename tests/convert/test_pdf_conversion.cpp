// --to pdf from a source file: what the outside readers see, and the run's options.
#include "convert/Converter.h"

#include "platform/gfx/Bitmap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>

using namespace qconv;
namespace fs = std::filesystem;

namespace {

// Converts source text to PDF and lets qpdf, pdfinfo, pdftotext, pdffonts and pdftoppm judge the
// file, with a few checks on the raw bytes. PdfRun keeps one converter for all conversions of a
// test, while convert gives each of them a new context, so options last for a single call.
// Warnings pile up in the run across calls. Its temporary folder is also the data folder, which is
// how an Options.ini written by a test takes effect. Unless a path is given, the output is named
// after the input, and a second conversion overwrites the first.
struct PdfRun {
  qtest::TempDir dir{"pdfconv"};
  std::vector<std::string> warnings;
  std::unique_ptr<TFormatConverter> converter = CreateConverter(TFormat::PDF);

  fs::path input(const std::string& text, const std::string& name = "code.c") {
    qtest::writeFile(dir / name, text);
    return dir / name;
  }
  // The warn callback refers to this object, so a run must not be copied or moved while a
  // conversion uses it.
  TFileResult convert(const fs::path& in, TOptionValues options = {}, fs::path out = {}) {
    TConversionContext ctx;
    ctx.dataDir = dir.path();
    ctx.workDir = dir.path() / "Printer";
    ctx.options = std::move(options);
    ctx.warn = [this](const std::string& w) { warnings.push_back(w); };
    if (out.empty())
      out = OutputNameFor(in, TFormat::PDF);
    return converter->Convert(in, out, ctx);
  }
};

// The parentheses matter: they delimit strings in PDF, so text that contains them must be written
// in a way that brings them back.
std::string source(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i)
    text += "int value_" + std::to_string(i) + " = " + std::to_string(i * 7) + "; /* (note) */\n";
  return text;
}

// Asks for an empty error stream besides exit code 0, so that a mere warning fails too. The
// password argument is left out when empty, which suits unencrypted files.
void expectQpdfClean(const fs::path& pdf, const std::string& password = "") {
  std::vector<std::string> argv = {"qpdf"};
  if (!password.empty())
    argv.push_back("--password=" + password);
  argv.insert(argv.end(), {"--check", pdf.string()});
  qtest::RunResult r = qtest::run(argv);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
}

// Gives -1 when pdfinfo reports no page count, so a broken file fails the caller's comparison
// instead of throwing.
int pageCount(const fs::path& pdf) {
  qtest::RunResult r = qtest::run({"pdfinfo", pdf.string()});
  std::smatch m;
  return std::regex_search(r.out, m, std::regex("Pages: +(\\d+)")) ? std::stoi(m[1]) : -1;
}

// Spacing and line ends depend on how the reader lays text out, and pdftotext puts a form feed
// after each page. Without them the text can be compared with its source.
std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\f')
      out += c;
  return out;
}

} // namespace

TEST(PdfConversion, SourceFileComesBackFromTheReaders) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  PdfRun run;
  std::string text = source(120);
  fs::path in = run.input(text);
  TFileResult r = run.convert(in);
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  fs::path pdf = run.dir / "code.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  expectQpdfClean(pdf);
  // More than one page is needed for the text comparison below to cover page breaks as well.
  EXPECT_GT(pageCount(pdf), 1);
  qtest::RunResult t = qtest::run({"pdftotext", pdf.string(), "-"});
  // Nothing may be lost, doubled or reordered, since all characters but the dropped blanks are
  // compared.
  EXPECT_EQ(squeeze(t.out), squeeze(text));
  // print.rtf in the work folder must not outlive the conversion.
  EXPECT_FALSE(fs::exists(run.dir / "Printer" / "print.rtf"));
  // The default face is the metric-compatible one: nothing to report.
  EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();
}

TEST(PdfConversion, PageSizeFromOptionsIniAndTheCommandLine) {
  QTEST_REQUIRE_TOOL("pdfinfo", "poppler-utils");
  PdfRun run;
  fs::path in = run.input(source(200));
  ASSERT_EQ(run.convert(in).outcome, TOutcome::Converted);
  // The count with default settings is the yardstick for the two changes that follow.
  int normal = pageCount(run.dir / "code.pdf");
  // A page of 400 x 500 holds less text, so the same source has to take more pages.
  qtest::writeFile(run.dir / "Options.ini", "[General]\r\nPDF Page Width=400\r\nPDF Page Height=500\r\n");
  ASSERT_EQ(run.convert(in).outcome, TOutcome::Converted);
  int small = pageCount(run.dir / "code.pdf");
  EXPECT_GT(small, normal);
  // The options win over the file for one run.
  ASSERT_EQ(run.convert(in, {{"page-width", "600"}, {"page-height", "800"}}).outcome, TOutcome::Converted);
  // The file still asks for 400 x 500 here. Getting the first count back shows that the options
  // replaced both values.
  EXPECT_EQ(pageCount(run.dir / "code.pdf"), normal);
  // A value that is no number fails the run, and the message repeats option and value as typed.
  TFileResult bad = run.convert(in, {{"page-width", "wide"}});
  EXPECT_EQ(bad.outcome, TOutcome::Failed);
  EXPECT_NE(bad.message.find("--page-width wide"), std::string::npos) << bad.message;
}

TEST(PdfConversion, EmbeddedSubsetFonts) {
  QTEST_REQUIRE_TOOL("pdffonts", "poppler-utils");
  PdfRun run;
  fs::path in = run.input(source(5));
  ASSERT_EQ(run.convert(in, {{"embed-fonts", "subset"}}).outcome, TOutcome::Converted);
  qtest::RunResult f = qtest::run({"pdffonts", (run.dir / "code.pdf").string()});
  // The subset tag is compared letter for letter, so a change in how it is formed shows up here.
  EXPECT_NE(f.out.find("WYOIAS+CourierNew"), std::string::npos) << f.out;
  EXPECT_TRUE(std::regex_search(f.out, std::regex("TrueType +WinAnsi +yes +yes"))) << f.out;
  expectQpdfClean(run.dir / "code.pdf");
  // An unknown mode is refused rather than read as one of the known ones.
  EXPECT_EQ(run.convert(in, {{"embed-fonts", "some"}}).outcome, TOutcome::Failed);
}

TEST(PdfConversion, CompressionAndEncryptionOptions) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  PdfRun run;
  fs::path in = run.input(source(20));
  fs::path pdf = run.dir / "code.pdf";
  ASSERT_EQ(run.convert(in, {{"no-compress", "1"}}).outcome, TOutcome::Converted);
  // An uncompressed file has no stream filter at all, so the word must not occur anywhere in it.
  EXPECT_EQ(qtest::readFile(pdf).find("/Filter"), std::string::npos);
  // The levels are checked for a valid file each; their sizes are not compared.
  for (const char* level : {"fastest", "normal", "max"}) {
    ASSERT_EQ(run.convert(in, {{"compression", level}}).outcome, TOutcome::Converted);
    expectQpdfClean(pdf);
  }
  // The two files end in different line breaks. The passwords used below have none, so the line
  // end must not become part of the password.
  qtest::writeFile(run.dir / "owner.txt", "s3cret owner\n");
  qtest::writeFile(run.dir / "user.txt", "reader\r\n");
  TFileResult r = run.convert(in, {{"encrypt", "128"},
                                   {"owner-password-file", (run.dir / "owner.txt").string()},
                                   {"user-password-file", (run.dir / "user.txt").string()},
                                   {"permissions", "print,copy"}});
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  // Either password has to open the file.
  expectQpdfClean(pdf, "reader");
  expectQpdfClean(pdf, "s3cret owner");
  qtest::RunResult show = qtest::run({"qpdf", "--password=reader", "--show-encryption", pdf.string()});
  // Revision 3 of the standard security handler is the one that goes with 128-bit keys.
  EXPECT_NE(show.out.find("R = 3"), std::string::npos) << show.out;
  // -3884 is 0xFFFFF0D4 in 32 bits. Its last byte, 0xD4, is 4 for printing, 16 for copying and 192
  // for two reserved bits that are always set. The bits for changing (8) and annotating (32) are
  // clear, as are the four finer rights in the next byte.
  EXPECT_NE(show.out.find("P = -3884"), std::string::npos) << show.out;
  EXPECT_NE(qtest::run({"qpdf", "--check", pdf.string()}).exitCode, 0) << "needs a password";
  // Warnings may end up on a screen or in a log, so the user password must not appear in them.
  for (const std::string& w : run.warnings)
    EXPECT_EQ(w.find("reader"), std::string::npos);

  TFileResult missing =
      run.convert(in, {{"encrypt", "40"}, {"user-password-file", (run.dir / "none").string()}});
  EXPECT_EQ(missing.outcome, TOutcome::Failed);
  // The message gives the path and the system's own reason, so a mistyped file name can be
  // recognised.
  EXPECT_NE(missing.message.find("none: No such file or directory"), std::string::npos) << missing.message;
}

TEST(PdfConversion, SourceDateEpochGivesIdenticalFiles) {
  PdfRun run;
  fs::path in = run.input(source(10));
  // This variable is the usual way to give programs a fixed time for reproducible output.
  // Encryption is switched on because a PDF's key depends on the file's identifier, so equal bytes
  // also require an equal identifier.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  ASSERT_EQ(run.convert(in, {{"encrypt", "40"}}).outcome, TOutcome::Converted);
  // Read into memory before the second conversion, which writes to the same path.
  std::string first = qtest::readFile(run.dir / "code.pdf");
  ASSERT_EQ(run.convert(in, {{"encrypt", "40"}}).outcome, TOutcome::Converted);
  // Removed again, because the variable belongs to the process and would reach later tests.
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_EQ(qtest::readFile(run.dir / "code.pdf"), first);
}

TEST(PdfConversion, UnwritableOutputLeavesNothingAndNamesTheFile) {
  PdfRun run;
  fs::path in = run.input(source(3));
  // The folder does not exist and the converter is not expected to create it, which makes opening
  // the output fail.
  fs::path out = run.dir / "missing-folder" / "x.pdf";
  TFileResult r = run.convert(in, {}, out);
  EXPECT_EQ(r.outcome, TOutcome::Failed);
  EXPECT_NE(r.message.find("File could not be created!"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("x.pdf"), std::string::npos) << r.message;
  EXPECT_FALSE(fs::exists(out));
}

TEST(PdfConversion, BinaryInputConvertsWithoutCrashing) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  PdfRun run;
  // A fixed seed makes the same 20000 bytes on each run, so a failure can be repeated. Zero bytes
  // and control characters are among the possible values, and the subset font has to cope with
  // them.
  std::mt19937 gen(7);
  std::string bytes(20000, '\0');
  for (char& c : bytes)
    c = static_cast<char>(gen() & 0xFF);
  fs::path in = run.input(bytes, "blob.bin");
  TFileResult r = run.convert(in, {{"embed-fonts", "subset"}});
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  expectQpdfClean(run.dir / "blob.pdf");
}

TEST(PdfConversion, BackgroundOptions) {
  PdfRun run;
  fs::path in = run.input("x\n");
  // Compression is off so that the drawing commands can be read as text. FF8000 becomes 1.0000,
  // 0.5020 (128 / 255) and 0.0000, followed by rg, which sets the fill colour.
  ASSERT_EQ(run.convert(in, {{"background-color", "FF8000"}, {"no-compress", "1"}}).outcome,
            TOutcome::Converted);
  EXPECT_NE(qtest::readFile(run.dir / "code.pdf").find("\r\nq\r\n1.0000 0.5020 0.0000 rg n "),
            std::string::npos);
  // Colours are accepted as hexadecimal digits, not as names, and an unknown placement is refused
  // likewise.
  EXPECT_EQ(run.convert(in, {{"background-color", "orange"}}).outcome, TOutcome::Failed);
  EXPECT_EQ(run.convert(in, {{"background-display", "middle"}}).outcome, TOutcome::Failed);
}

TEST(PdfConversion, BackgroundPictureOnEveryPage) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  PdfRun run;
  // Pure green occurs nowhere else on the page, so a single pixel is enough to recognise the
  // picture.
  qb::TBitmap picture(30, 30, qb::TPixelFormat::pf24bit, qb::clLime);
  qb::SaveBMP(picture, run.dir / "back.bmp");
  fs::path in = run.input(source(150));
  TFileResult r = run.convert(
      in, {{"background-image", (run.dir / "back.bmp").string()}, {"background-display", "top-left"}});
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  fs::path pdf = run.dir / "code.pdf";
  expectQpdfClean(pdf);
  EXPECT_GT(pageCount(pdf), 1);
  // The picture sits in the top-left corner of each page: green there, white far from it.
  qtest::RunResult ppm = qtest::run(
      {"pdftoppm", "-r", "96", "-f", "2", "-l", "2", "-singlefile", pdf.string(), (run.dir / "p2").string()});
  ASSERT_EQ(ppm.exitCode, 0) << ppm.err;
  std::string img = qtest::readFile(run.dir / "p2.ppm");
  // A PPM file starts with "P6", the width and height, and the highest channel value on a line of
  // its own. The pixels begin after those four characters "255" and newline.
  auto header = img.find("255\n") + 4;
  // Skips "P6" and its newline; stoi stops at the space after the width.
  int width = std::stoi(img.substr(3));
  // Returns the three bytes of one pixel, red, green and blue. Rows follow each other without
  // padding.
  auto px = [&](int x, int y) {
    return img.substr(header + (static_cast<std::size_t>(y) * width + x) * 3, 3);
  };
  // The length is given because the first byte is zero and would otherwise end the string at once.
  EXPECT_EQ(px(5, 5), std::string("\x00\xFF\x00", 3));
  EXPECT_EQ(px(width - 5, 5), std::string("\xFF\xFF\xFF", 3));
  EXPECT_EQ(run.convert(in, {{"background-image", (run.dir / "none.png").string()}}).outcome,
            TOutcome::Failed);
}
