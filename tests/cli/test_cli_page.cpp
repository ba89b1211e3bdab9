// The page options from the command line: without them every format is written as before they
// existed, byte for byte; each is listed in the help and the manual page.
#include "convert/Converter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

struct Expected {
  const char* file;
  std::uint64_t hash;
  std::size_t size;
};

// The fixture converted by the build before the page options (--fixed-date 0): tabs, a line
// that wraps, markup characters, two pages. Since then HTML declares its code page, RTF its code
// page and its fonts' character set, Lotus its used range, and the pictures put the baseline
// where the PDF has it (the EMF pages' fonts carry the character set of the RTF); PDF streams are
// deflated by libdeflate.
const Expected kUsual[] = {
    {"page.html", 0xb87fafec69590ce9ull, 20919},   {"page.pdf", 0xd8b309beac0f3c90ull, 4379},
    {"page.rtf", 0x292c49ef1f6ef8d0ull, 6266},     {"page.wb1", 0x64ef8d6b581a5a7bull, 4524},
    {"page.wk1", 0xd063bcb348a60449ull, 4219},     {"page.xls", 0x940a52711f232cfaull, 14848},
    {"page1.bmp", 0x210f850818f0e02eull, 2677286}, {"page1.emf", 0xffd10748776ae7a5ull, 17516},
    {"page1.jpg", 0xda6806bda64f912aull, 247778},  {"page1.png", 0x78e839360edd9dd4ull, 85209},
    {"page1.svg", 0xd6cc454c364ebba4ull, 18108},   {"page2.bmp", 0xd405f87e8ac5c29aull, 2677286},
    {"page2.emf", 0x2107ed05011e1038ull, 10128},   {"page2.jpg", 0x725cd460001e663eull, 136229},
    {"page2.png", 0xedf834a2c314209dull, 53986},   {"page2.svg", 0x64c4bdeaf2e66055ull, 11457},
};

const char* const kPageFlags[] = {"paper",        "landscape",    "margins",     "font",
                                  "font-size",    "tab-size",     "header",      "footer",
                                  "fancy-header", "line-numbers", "no-form-feed"};

// The HTML's title is the input as given; the table's was "page.txt".
void ExpectUsualOutputs(const fs::path& folder, const std::string& input) {
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, std::size(kUsual));
  for (const Expected& x : kUsual) {
    const fs::path p = folder / x.file;
    ASSERT_TRUE(fs::exists(p)) << x.file;
    std::string bytes = readFile(p);
    for (std::size_t at = bytes.find(input); at != std::string::npos; at = bytes.find(input, at))
      bytes.replace(at, input.size(), "page.txt");
    EXPECT_EQ(bytes.size(), x.size) << x.file;
    EXPECT_EQ(Fnv1a(bytes), x.hash) << x.file;
  }
}

} // namespace

TEST(CliPage, WithoutPageOptionsEveryFormatIsWrittenAsBefore) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  TempDir dir("clipage");
  const fs::path data = dir / "data";
  fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", data,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path input = dir / "page.txt";
  fs::copy_file(sourceDir() / "tests/cli/fixtures/page_fixture.txt", input);
  auto convert = [&](const std::string& out) {
    return run({cliPath(), "--data", data.string(), "-q", "-j", "2", "--fixed-date", "0", "--to", "all", "-o",
                (dir / out).string() + "/", input.string()});
  };
  RunResult r = convert("missing");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectUsualOutputs(dir / "missing", input.string());

  // The desktop program's "Page" page writes every key; their defaults change nothing either.
  const std::string ini = fs::exists(data / "Options.ini") ? readFile(data / "Options.ini") : "";
  writeFile(data / "Options.ini",
            ini + "\r\n[Page]\r\nPaper=\r\nLandscape=0\r\nMargins=\r\nFont=\r\nFont Size=0\r\n"
                  "Tab Size=0\r\nLine Numbers=0\r\nHeader=\r\nFooter=\r\nFancy Header=0\r\n"
                  "Form Feed=1\r\n");
  r = convert("defaults");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectUsualOutputs(dir / "defaults", input.string());
}

TEST(CliPage, EveryPageOptionIsInTheHelpAndTheManualPage) {
  RunResult help = run({cliPath(), "--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::string man = readFile(sourceDir() / "src/cli/quorbel-convert.1");
  for (const char* flag : kPageFlags) {
    EXPECT_NE(help.out.find("--" + std::string(flag) + " "), std::string::npos) << flag;
    std::string roff;
    for (char c : std::string(flag))
      roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find("\\fB\\-\\-" + roff + "\\fR"), std::string::npos) << flag;
  }
}

TEST(CliPage, LineNumbersAndHeaderThroughTheCommandLine) {
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  TempDir dir("clipage");
  const fs::path input = dir / "page.txt";
  fs::copy_file(sourceDir() / "tests/cli/fixtures/page_fixture.txt", input);
  fs::create_directories(dir / "data");
  RunResult r = run({cliPath(), "--data", (dir / "data").string(), "-q", "--to", "pdf", "--line-numbers",
                     "--header=<%Title%>||<%Pg#%>/<%PgCnt%>", "--paper", "A5", input.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string text = run({"pdftotext", "-layout", (dir / "page.pdf").string(), "-"}).out;
  EXPECT_NE(text.find(" 1 /* page fixture"), std::string::npos) << text;
  EXPECT_NE(text.find("1/2"), std::string::npos) << text;
  EXPECT_NE(text.find("2/2"), std::string::npos) << text;

  r = run({cliPath(), "--data", (dir / "data").string(), "--to", "pdf", "--paper", "Z1", input.string()});
  EXPECT_EQ(r.exitCode, 2) << "a usage error, before any file";
  EXPECT_NE(r.err.find("--paper Z1: expected a paper size"), std::string::npos) << r.err;
}
