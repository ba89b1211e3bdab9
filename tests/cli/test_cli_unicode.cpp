// Unicode text (--encoding utf-8) through the writers that hold it, read back by outside readers;
// and the single-byte mode, whose outputs the option must leave exactly as they were.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// A document's text as UTF-8: "rtf FILE" (unrtf's HTML, entities resolved), "html FILE"
// (html.parser, the declared charset), "svg FILE" (the XML's text elements), "pdf FILE"
// (pdftotext).
const char* kReader = R"PY(
import sys, re, html, html.parser, subprocess
import xml.etree.ElementTree as ET
kind, path = sys.argv[1], sys.argv[2]
out = sys.stdout
if kind == 'rtf':
    data = subprocess.run(['unrtf', '--html', path], capture_output=True, check=True).stdout
    m = re.search(rb'charset=([-\w]+)', data)
    t = data.decode(m.group(1).decode() if m else 'utf-8')
    t = t[t.lower().find('<body'):]
    out.write(html.unescape(re.sub(r'<[^>]*>', '', t)))
elif kind == 'html':
    data = open(path, 'rb').read()
    charset = re.search(rb'charset=([-\w]+)', data).group(1).decode()
    class Body(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=True)
            self.text, self.inside = [], False
        def handle_starttag(self, tag, attrs):
            self.inside = self.inside or tag == 'body'
        def handle_data(self, d):
            if self.inside:
                self.text.append(d)
    p = Body()
    p.feed(data.decode(charset))
    out.write(''.join(p.text))
elif kind == 'svg':
    root = ET.parse(path).getroot()
    out.write(''.join(e.text or '' for e in root.iter('{http://www.w3.org/2000/svg}text')))
elif kind == 'text':
    out.write(open(path, encoding='utf-8-sig').read())
elif kind == 'pdf':
    out.write(subprocess.run(['pdftotext', '-enc', 'UTF-8', path, '-'], capture_output=True,
                             check=True).stdout.decode('utf-8'))
)PY";

std::string Read(const std::string& kind, const fs::path& file) {
  RunResult r = run({kPython, "-c", kReader, kind, file.string()});
  EXPECT_EQ(r.exitCode, 0) << kind << " " << file << ": " << r.err;
  return r.out;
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

// The lines the fixture's face (Liberation) holds: the paged formats draw the others only once a
// fallback face is installed.
std::string LiberationLines() {
  std::string all = readFile(Fixture()), kept;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    const std::string line = all.substr(at, end - at);
    if (line.rfind("Latin-1", 0) == 0 || line.rfind("Greek", 0) == 0 || line.rfind("Cyrillic", 0) == 0 ||
        line.rfind("Combining", 0) == 0)
      kept += line + "\n";
    at = end == std::string::npos ? all.size() : end + 1;
  }
  return kept;
}

} // namespace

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

TEST(Unicode, PdfTextComesBackFromPdftotext) {
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  TCli cli;
  writeFile(cli.dir / "held.txt", LiberationLines());
  const fs::path out = cli.dir / "pdf";
  fs::create_directories(out);
  RunResult r = run({cliPath(), "--data", cli.data.string(), "-q", "--fixed-date", "0", "--to", "pdf",
                     "--encoding", "utf-8", "-o", (out / "").string(), (cli.dir / "held.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Characters(Read("pdf", out / "held.pdf")), Characters(LiberationLines()));
  RunResult check = run({"qpdf", "--check", (out / "held.pdf").string()});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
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
