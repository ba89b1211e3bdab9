// Unicode text (--encoding utf-8) through the writers that hold it, read back by outside readers;
// and the single-byte mode, whose outputs the option must leave exactly as they were.
#include "ReadBack.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string Read(const std::string& kind, const fs::path& file) {
  return ReadBack({kind, file.string()});
}

// Only the characters and their order count: layout adds spaces, breaks and no-break spaces.
std::string Characters(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = utf8[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f')
      continue;
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xA0) {
      ++i;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

fs::path Fixture() {
  return sourceDir() / "tests" / "cli" / "fixtures" / "unicode_fixture.txt";
}

struct TCli {
  TempDir dir{"unicode"};
  fs::path data = dir / "data";
  TCli() {
    fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", data,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  // The fixture converted into dir/sub; the output's path.
  fs::path Convert(const std::string& format, const std::string& sub, std::vector<std::string> extra = {}) {
    const fs::path out = dir / sub;
    fs::create_directories(out);
    std::vector<std::string> argv = {cliPath(), "--data", data.string(), "-q", "--fixed-date",
                                     "0",       "--to",   format,        "-o", (out / "").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(Fixture().string());
    RunResult r = run(argv);
    EXPECT_EQ(r.exitCode, 0) << format << ": " << r.err;
    return out / ("unicode_fixture." + format);
  }
};

// LibreOffice's text of a file, through a profile of the test's own.
std::string LibreOfficeText(const fs::path& dir, const fs::path& file, const std::string& filter) {
  RunResult r = run({"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                     "--infilter=" + filter, "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                     (dir / "lo").string(), file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  fs::path txt = dir / "lo" / file.filename();
  txt.replace_extension(".txt");
  return Read("text", txt);
}

// Text without the line that starts with prefix.
std::string Without(std::string text, const std::string& prefix) {
  const std::size_t at = text.find(prefix);
  return at == std::string::npos ? text : text.erase(at, text.find('\n', at) + 1 - at);
}

// Our page and pdftoppm's page of the same PDF, both grey at 96 dpi: each glyph cell of ours (ink
// between blank columns of a text line) must hold about as much ink on theirs. A missing-glyph box
// or an undrawn character where we draw a glyph is far off.
const char* kCells = R"PY(
import sys
b = open(sys.argv[1], 'rb').read()
off = int.from_bytes(b[10:14], 'little'); w = int.from_bytes(b[18:22], 'little', signed=True)
h = int.from_bytes(b[22:26], 'little', signed=True); stride = (w * 3 + 3) // 4 * 4
H = abs(h)
def ours(x, y):
    p = off + ((H - 1 - y) if h > 0 else y) * stride + x * 3
    return (b[p] + b[p + 1] + b[p + 2]) // 3 < 160
g = open(sys.argv[2], 'rb').read().split(b'\n', 3)
pw, ph = map(int, g[1].split()); px = g[3]
if (pw, ph) != (w, H):
    sys.exit('page sizes differ: %dx%d and %dx%d' % (w, H, pw, ph))
rows = [any(ours(x, y) for x in range(w)) for y in range(H)]
cells = 0
y = 0
while y < H:
    if not rows[y]:
        y += 1; continue
    y0 = y
    while y < H and rows[y]: y += 1
    top, bottom = max(0, y0 - 2), min(H, y + 2)
    cols = [sum(ours(x, r) for r in range(top, bottom)) for x in range(w)]
    x = 0
    while x < w:
        if not cols[x]:
            x += 1; continue
        x0 = x
        while x < w and cols[x]: x += 1
        a = sum(cols[x0:x])
        if a < 4:
            continue  # a dot of edge shading
        t = sum(px[r * pw + c] < 160 for c in range(max(0, x0 - 2), min(w, x + 2)) for r in range(top, bottom))
        cells += 1
        if not 0.4 * a <= t <= 2.5 * a:
            print('cell at %d,%d: ours %d, pdftoppm %d' % (x0, top, a, t))
print('cells %d' % cells)
)PY";

TEST(Unicode, TextFormatsKeepEveryCharacter) {
  QTEST_REQUIRE_TOOL("unrtf", "unrtf");
  TCli cli;
  const std::string expected = Characters(readFile(Fixture()));
  const fs::path rtf = cli.Convert("rtf", "rtf", {"--encoding", "utf-8"});
  // unrtf takes each half of a surrogate pair as a character of its own.
  EXPECT_EQ(Characters(Without(Read("rtf", rtf), "Emoji")), Characters(Without(readFile(Fixture()), "Emoji")))
      << "unrtf";
  if (!findTool("soffice").empty())
    EXPECT_EQ(Characters(LibreOfficeText(cli.dir.path(), rtf, "Rich Text Format")), expected)
        << "LibreOffice";
  const std::string rtfText = readFile(rtf);
  EXPECT_NE(rtfText.find("\\u945\\'3F"), std::string::npos) << "alpha, which cp1252 lacks";
  EXPECT_NE(rtfText.find("\\u233\\'E9"), std::string::npos) << "e acute with its code page byte";
  EXPECT_NE(rtfText.find("\\u-10179\\'3F\\u-8704\\'3F"), std::string::npos) << "U+1F600 as surrogates";
  const fs::path html = cli.Convert("html", "html", {"--encoding", "utf-8"});
  EXPECT_EQ(Characters(Read("html", html)), expected) << "html.parser";
  if (!findTool("soffice").empty())
    EXPECT_EQ(Characters(LibreOfficeText(cli.dir.path(), html, "HTML (StarWriter)")), expected)
        << "LibreOffice";
  std::string declared = readFile(html);
  for (char& c : declared)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(declared.find("charset=utf-8"), std::string::npos);
  const fs::path svg = cli.Convert("svg", "svg", {"--encoding", "utf-8"});
  EXPECT_EQ(Characters(Read("svg", svg.parent_path() / "unicode_fixture1.svg")), expected) << "SVG's XML";
}

// The font files a PDF embeds: name, stored and inflated length.
struct TFontFile {
  std::string name;
  std::size_t stored = 0, raw = 0;
};
std::vector<TFontFile> FontFiles(const fs::path& pdf) {
  RunResult r = run({kPython, (sourceDir() / "tests" / "cli" / "pdf_font_files.py").string(), pdf.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<TFontFile> files;
  std::istringstream lines(r.out);
  for (TFontFile f; lines >> f.name >> f.stored >> f.raw;)
    files.push_back(f);
  return files;
}

// The text converted to PDF and BMP pages in Unicode mode with subset fonts. The PDF passes qpdf,
// reads back exactly, embeds `faces` as subsets with ToUnicode maps, and its first page drawn by
// pdftoppm holds our picture's glyphs; Ghostscript, a reader with font code of its own, draws it
// without complaint. The PDF's path.
fs::path ExpectPdfDrawsOurPicture(TCli& cli, const fs::path& text, const std::vector<std::string>& faces) {
  const fs::path out = cli.dir / ("paged-" + text.stem().string());
  fs::create_directories(out);
  RunResult r =
      run({cliPath(), "--data", cli.data.string(), "--fixed-date", "0", "--to", "pdf,bmp", "--encoding",
           "utf-8", "--embed-fonts", "subset", "-o", (out / "").string(), text.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("no installed font holds"), std::string::npos) << r.err;
  const fs::path pdf = out / (text.stem().string() + ".pdf");
  EXPECT_EQ(Characters(Read("pdf", pdf)), Characters(readFile(text)));
  RunResult check = run({"qpdf", "--check", pdf.string()});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;

  RunResult fonts = run({"pdffonts", pdf.string()});
  EXPECT_EQ(fonts.exitCode, 0) << fonts.err;
  for (const std::string& face : faces) {
    bool composite = false;
    for (std::size_t at = fonts.out.find("+" + face); at != std::string::npos && !composite;
         at = fonts.out.find("+" + face, at + 1))
      composite = fonts.out.substr(at, fonts.out.find('\n', at) - at).find("Identity-H       yes yes yes") !=
                  std::string::npos;
    EXPECT_TRUE(composite) << face << " as an embedded subset with ToUnicode:\n" << fonts.out;
  }

  RunResult page =
      run({"pdftoppm", "-r", "96", "-gray", "-f", "1", "-l", "1", pdf.string(), (out / "pp").string()});
  EXPECT_EQ(page.exitCode, 0) << page.err;
  EXPECT_EQ(page.err.find("Error"), std::string::npos) << page.err;
  RunResult cells = run({kPython, "-c", kCells, (out / (text.stem().string() + "1.bmp")).string(),
                         (out / "pp-1.pgm").string()});
  EXPECT_EQ(cells.exitCode, 0) << cells.out << cells.err;
  EXPECT_EQ(cells.out.find("cell at"), std::string::npos) << cells.out;
  EXPECT_NE(cells.out.find("cells "), std::string::npos) << cells.out;

  if (!findTool("gs").empty()) {
    RunResult gs = run({"gs", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r30",
                        "-sOutputFile=" + (out / "gs-%d.png").string(), pdf.string()});
    EXPECT_EQ(gs.exitCode, 0) << gs.err;
    EXPECT_EQ((gs.out + gs.err).find("Warning"), std::string::npos) << gs.out << gs.err;
    EXPECT_EQ((gs.out + gs.err).find("Error"), std::string::npos) << gs.out << gs.err;
  }
  return pdf;
}

} // namespace

// Every character of the fixture is held by an installed face (the chosen one or its fallback):
// the PDF reads back exactly, embeds the fallback faces, and draws what our picture draws.
TEST(Unicode, PdfAndPicturesDrawEveryCharacterWithFallbackFaces) {
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  TCli cli;
  const fs::path pdf = ExpectPdfDrawsOurPicture(cli, Fixture(), {"NotoSansCJK", "Symbola"});
  RunResult cells = run({kPython, "-c", kCells, (pdf.parent_path() / "unicode_fixture1.bmp").string(),
                         (pdf.parent_path() / "pp-1.pgm").string()});
  EXPECT_NE(cells.out.find("cells 1"), std::string::npos) << "about a hundred glyph cells: " << cells.out;
}

// A few hundred distinct ideographs embed a few dozen kilobytes of the CJK face, not the megabyte
// and more its subroutines take; accented letters (composite glyphs in the Liberation faces) embed
// a subset of the fixed-pitch face, not the whole face.
TEST(Unicode, PdfEmbedsOnlyTheGlyphsAndSubroutinesItsTextUses) {
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  TCli cli;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    const char32_t c = 0x4E00 + 7 * i; // every seventh: the thinnest radicals shade differently at 96 dpi
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
    if (i % 30 == 29)
      text += '\n';
  }
  text += "caf\xC3\xA9 na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m \xC3\xB1 \xC3\xBC\n";         // the code page's
  text += "caf\xC3\xA9 \xC3\x85 \xC3\xB1 \xC4\x8D \xC5\x99 \xC5\x91 \xCE\xB1\xCE\xB2\n"; // and beyond it
  const fs::path input = cli.dir / "ideographs.txt";
  writeFile(input, text);
  const fs::path pdf = ExpectPdfDrawsOurPicture(cli, input, {"NotoSansCJK", "CourierNew"});

  const std::size_t face = fs::file_size("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf");
  const std::vector<TFontFile> files = FontFiles(pdf);
  std::size_t cjk = 0, mono = 0;
  for (const TFontFile& f : files) {
    if (f.name.find("NotoSansCJK") != std::string::npos) {
      ++cjk;
      EXPECT_LT(f.stored, 100u * 1024) << f.name << ", " << f.raw << " bytes inflated";
    } else if (f.name.find("CourierNew") != std::string::npos) {
      ++mono;
      EXPECT_LT(f.raw, face / 4) << f.name << ": a subset of the " << face << " bytes of the face";
    }
  }
  EXPECT_EQ(cjk, 1u);
  EXPECT_EQ(mono, 2u) << "the simple font and its composite copy";
  EXPECT_LT(fs::file_size(pdf), 150u * 1024);
}

// A character no installed face holds is drawn as the missing glyph and named once per file.
TEST(Unicode, CharactersNoFaceHoldsAreReportedOncePerFile) {
  TCli cli;
  writeFile(cli.dir / "odd.txt", "private \xEE\x80\x80 and \xEE\x80\x80\nagain \xEE\x80\x80\n");
  for (const std::string format : {"pdf", "png", "svg"}) {
    RunResult r = run({cliPath(), "--data", cli.data.string(), "--to", format, "--encoding", "utf-8", "-o",
                       (cli.dir / format / "").string(), (cli.dir / "odd.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string page = format == "pdf" ? "" : "1";
    const std::string notice =
        "odd" + page + "." + format +
        ": no installed font holds U+E000 \"\xEE\x80\x80\"; drawn as the font's missing glyph";
    const std::size_t at = r.err.find(notice);
    EXPECT_NE(at, std::string::npos) << format << ": " << r.err;
    EXPECT_EQ(r.err.find("no installed font holds", at + notice.size()), std::string::npos)
        << "once: " << r.err;
  }
}

// Options.ini "Unicode" turns the mode on; "--encoding ansi" and no option give today's bytes.
TEST(Unicode, SingleByteModeIsUnchangedAndTheSettingSwitches) {
  TCli cli;
  for (const std::string format : {"rtf", "pdf", "svg", "xls", "wk1"}) {
    const fs::path plain = cli.Convert(format, format + "-plain");
    const fs::path ansi = cli.Convert(format, format + "-ansi", {"--encoding", "ansi"});
    const std::string page = format == "svg" ? "1" : "";
    auto named = [&](const fs::path& p) {
      return p.parent_path() / ("unicode_fixture" + page + "." + format);
    };
    EXPECT_EQ(readFile(named(plain)), readFile(named(ansi))) << format;
  }
  writeFile(cli.data / "Options.ini", "[General]\r\nUnicode=1\r\n");
  const std::string rtf = readFile(cli.Convert("rtf", "rtf-ini"));
  EXPECT_NE(rtf.find("\\u945\\'3F"), std::string::npos) << "the setting's Unicode mode";
  const std::string ansi = readFile(cli.Convert("rtf", "rtf-ini-ansi", {"--encoding", "ansi"}));
  EXPECT_EQ(ansi.find("\\u945"), std::string::npos) << "the option overrides the setting";
  RunResult bad = run({cliPath(), "--data", cli.data.string(), "--encoding", "latin-9", Fixture().string()});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--encoding latin-9: expected utf-8 or ansi"), std::string::npos) << bad.err;
}

// The sheet formats are single-byte in Unicode mode too: what the code page lacks is reported.
TEST(Unicode, SheetsReportWhatTheCodePageCannotHold) {
  TCli cli;
  for (const std::string format : {"xls", "wk1", "wb1"}) {
    RunResult r = run({cliPath(), "--data", cli.data.string(), "--encoding", "utf-8", "--to", format, "-o",
                       (cli.dir / ("out." + format)).string(), Fixture().string()},
                      {"QUORBEL_CODEPAGE=1252"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("41 character(s) not in code page 1252 written as '?' (lines 2, 3, 4, 5, 6, 7)"),
              std::string::npos)
        << format << ": " << r.err;
  }
}
