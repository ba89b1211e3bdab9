// Highlighted input end to end: the colours outside readers find in each format (HTML Tidy's HTML,
// unrtf's reading of the RTF, poppler's of the PDF, the SVG text) are the scheme's for known tokens.
#include "support/TestSupport.h"
#include "syntax/dcSyntax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

// One input and what to look for in it. The text is written under the file name and converted,
// while the scheme, a file in data/schemes, supplies the expected colours independently of the
// conversion.
struct Sample {
  const char* file;
  const char* scheme;
  const char* text;
  std::vector<std::string> tokens; // each paints in one colour, and not in the text's
};

const Sample kSamples[] = {
    {"sample.c",
     "c.sch",
     "#include <stdio.h>\nint main(void) {\n  /* note */\n  return puts(\"hi\");\n}\n",
     {"return", "/* note */", "\"hi\"", "#include <stdio.h>"}},
    {"sample.py",
     "python.sch",
     "def greet():\n    # note\n    return 'hi' + str(0x1F)\n",
     {"def", "# note", "'hi'", "0x1F"}},
    {"sample.html",
     "html.sch",
     "<p class=\"x\">hi &amp; bye</p>\n<!-- note -->\n",
     {"class", "\"x\"", "<!-- note -->", "&amp;"}},
};

std::string Lower(std::string s) {
  // The cast matters: std::tolower is undefined for a negative char, which bytes above 0x7F can
  // be.
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The colour the scheme gives the first character of each token.
std::map<std::string, std::string> SchemeColours(const Sample& s) {
  qb::TSyntaxParser parser;
  parser.LoadSchemeFile(sourceDir() / "data" / "schemes" / s.scheme);
  const auto lines = qb::SplitLines(s.text);
  std::string attrs;
  // The state returned for one line goes into the next, so a construct that spans lines keeps its
  // colour. Lines must therefore be parsed in order, even those that hold no token.
  qb::TLineState state = 0;
  std::map<std::string, std::string> out;
  for (const auto& line : lines) {
    state = parser.ParseLine(line, state, attrs);
    // The first line holding a token decides, and later ones do not overwrite it. The attribute
    // string is indexed by the token's position in the line, so a token must lie within one line.
    for (const auto& t : s.tokens)
      if (auto at = line.find(t); at != std::string::npos && !out.count(t)) {
        // Room for "#", six hex digits and the terminating null. The digits are lower-case because
        // the runs are compared with this as plain strings.
        char hex[8];
        const qb::TColor c = qb::ColorToRGB(parser.GetAttrFont(std::uint8_t(attrs[at]))->Color);
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", qb::GetRValue(c), qb::GetGValue(c), qb::GetBValue(c));
        out[t] = hex;
      }
  }
  return out;
}

struct TRun {
  std::string colour, text;
};

std::string Decode(std::string s) {
  // "&amp;" has to come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand
  // first would turn it into "<".
  static const std::pair<const char*, const char*> entities[] = {
      {"&nbsp;", " "}, {"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
      {"&#34;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [e, c] : entities)
    for (size_t p = 0; (p = s.find(e, p)) != std::string::npos; p += std::strlen(c))
      s.replace(p, std::strlen(e), c);
  return s;
}

// Text runs of markup with the colour in force: font colours, and classes of a style sheet.
std::vector<TRun> MarkupRuns(const std::string& html) {
  std::map<std::string, std::string> classes;
  // Takes a rule's name, with or without a dot, and its text colour. The [^-] passes over
  // background-color: ".s1 { background-color: #ffffff; color: #0000ff; }" gives s1 the colour
  // #0000ff.
  const std::regex rule(R"(\.?([\w-]+)\s*\{[^}]*?[^-]color:\s*(#[0-9A-Fa-f]{6}))");
  for (std::sregex_iterator it(html.begin(), html.end(), rule), end; it != end; ++it)
    classes[(*it)[1]] = Lower((*it)[2]);
  // The bottom entry is the colour of text outside any font or span tag: that of the pre rule, or
  // empty without one.
  std::vector<std::string> stack{classes.count("pre") ? classes["pre"] : ""};
  std::vector<TRun> runs;
  // Starting at the body keeps the style sheet and title from being read as text. Lower changes no
  // lengths, so the position fits the original string; without a body it is npos and no runs
  // result.
  const size_t body = Lower(html).find("<body");
  const std::regex colorAttr(R"(color="?(#[0-9A-Fa-f]{6}))"), classAttr(R"re(class="([^"]+)")re");
  for (size_t i = body; i < html.size();) {
    if (html[i] == '<') {
      const size_t close = html.find('>', i);
      const std::string tag = Lower(html.substr(i, close - i + 1));
      std::smatch m;
      // Every opening font or span pushes an entry, repeating the colour in force if it names
      // none, so each closing tag can pop exactly one. The bottom entry is never popped.
      if (tag.rfind("<font", 0) == 0 || tag.rfind("<span", 0) == 0)
        stack.push_back(std::regex_search(tag, m, colorAttr)   ? std::string(m[1])
                        : std::regex_search(tag, m, classAttr) ? classes[m[1]]
                                                               : stack.back());
      else if ((tag == "</font>" || tag == "</span>") && stack.size() > 1)
        stack.pop_back();
      i = close + 1;
      continue;
    }
    // With no further tag next is npos: substr then takes the rest and the loop ends.
    const size_t next = html.find('<', i);
    runs.push_back({stack.back(), Decode(html.substr(i, next - i))});
    i = next;
  }
  return runs;
}

// poppler's XML: text elements with their font's colour.
std::vector<TRun> PdfRuns(const std::string& xml) {
  // Text elements name only a font id, so the colours of all fonts are collected before the text
  // is read.
  std::map<std::string, std::string> fonts;
  const std::regex fontColour(R"re(<fontspec id="(\d+)"[^>]*color="(#[0-9a-fA-F]{6})")re");
  for (std::sregex_iterator it(xml.begin(), xml.end(), fontColour), end; it != end; ++it)
    fonts[(*it)[1]] = Lower((*it)[2]);
  std::vector<TRun> runs;
  const std::regex text(R"re(<text [^>]*font="(\d+)">(.*?)</text>)re");
  // Inner tags such as <b> are removed before decoding. The other way round, "&lt;!-- note --&gt;"
  // would become a tag and vanish with them.
  for (std::sregex_iterator it(xml.begin(), xml.end(), text), end; it != end; ++it)
    runs.push_back(
        {fonts[(*it)[1]], Decode(std::regex_replace(std::string((*it)[2]), std::regex("<[^>]*>"), ""))});
  return runs;
}

std::vector<TRun> SvgRuns(const std::string& svg) {
  std::vector<TRun> runs;
  // Here each text element carries its own fill colour, so no table is needed.
  const std::regex text(R"re(<text [^>]*fill: (#[0-9A-Fa-f]{6})[^>]*>(.*?)</text>)re");
  for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it)
    runs.push_back({Lower((*it)[1]), Decode((*it)[2])});
  return runs;
}

void ExpectColours(const std::vector<TRun>& runs, const std::map<std::string, std::string>& want,
                   const std::string& what) {
  // Without expected colours the loop would check nothing and pass. The assertion leaves only this
  // function; the calling test goes on.
  ASSERT_FALSE(want.empty());
  for (const auto& [token, colour] : want) {
    // The first run that contains the whole token decides. A token split over several runs is not
    // joined, so found stays empty and the comparison fails.
    std::string found;
    for (const TRun& r : runs)
      if (r.text.find(token) != std::string::npos) {
        found = r.colour;
        break;
      }
    EXPECT_EQ(found, colour) << what << ": " << token << " (no run holds it whole when empty)";
  }
}

// Each instance works on its own copy of the data folder. dir must be declared before data, whose
// initializer uses it.
struct Cli {
  TempDir dir;
  fs::path data = dir / "data";
  Cli() {
    fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", data,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  RunResult Convert(std::vector<std::string> args) {
    args.insert(args.begin(), {cliPath(), "--data", data.string(), "-q"});
    return run(args);
  }
};

TEST(CliHighlight, EveryFormatReadsBackTheSchemeColoursOfKnownTokens) {
  QTEST_REQUIRE_TOOL("unrtf", "unrtf");
  QTEST_REQUIRE_TOOL("pdftohtml", "poppler-utils");
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Cli cli;
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.file);
    const fs::path input = cli.dir / s.file;
    writeFile(input, s.text);
    const auto want = SchemeColours(s);
    const fs::path css = cli.dir / "css";
    // "auto" leaves the choice of language to the program, which must arrive at the scheme the
    // expected colours came from. The trailing slash makes -o a folder, so one run may write four
    // formats, and keeps the HTML from landing on the input sample.html.
    RunResult r = cli.Convert({"--language", "auto", "--to", "html,rtf,pdf,svg", "-o",
                               (cli.dir / "out/").string(), input.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The style sheet version goes to another folder, as it has the same file name as the one with
    // font tags.
    r = cli.Convert({"--language", "auto", "--html-style", "css", "--to", "html", "-o", (css / "").string(),
                     input.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // All samples share the stem "sample", so each round overwrites the outputs of the one before;
    // the asserted exit statuses keep a failed round from reading old files.
    const std::string stem = input.stem().string();
    ExpectColours(MarkupRuns(readFile(cli.dir / "out" / (stem + ".html"))), want, "HTML font tags");
    const std::string styled = readFile(css / (stem + ".html"));
    // With no font tags left, the colours found next can only come from the style sheet.
    EXPECT_EQ(styled.find("<font"), std::string::npos);
    ExpectColours(MarkupRuns(styled), want, "HTML style sheet");
    // unrtf turns the RTF back into HTML, so the same markup reader serves for it.
    RunResult read = run({"unrtf", "--html", (cli.dir / "out" / (stem + ".rtf")).string()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    ExpectColours(MarkupRuns(read.out), want, "RTF read by unrtf");
    read = run({"pdftohtml", "-xml", "-i", "-stdout", (cli.dir / "out" / (stem + ".pdf")).string()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    ExpectColours(PdfRuns(read.out), want, "PDF read by pdftohtml");
    ExpectColours(SvgRuns(readFile(cli.dir / "out" / (stem + "1.svg"))), want, "SVG");
  }
}

TEST(CliHighlight, StyleSheetHtmlIsCleanForTidyAndSmallerThanFontTags) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Cli cli;
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "static int f" + std::to_string(i) + "(int x) { return x * 2; } /* twice */\n";
  writeFile(cli.dir / "big.c", text);
  for (const char* style : {"font", "css"}) {
    RunResult r = cli.Convert({"--language", "c", "--html-style", style, "--to", "html", "-o",
                               (cli.dir / style / "").string(), (cli.dir / "big.c").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const fs::path css = cli.dir / "css" / "big.html";
  // Compares in whole numbers whether the style sheet file is below two thirds of the other: 60000
  // against 100000 passes (180000 < 200000), 70000 does not (210000).
  EXPECT_LT(fs::file_size(css) * 3, fs::file_size(cli.dir / "font" / "big.html") * 2)
      << "not a third smaller";
  // With -e tidy only reports and writes no document. It exits with 0 only if there are neither
  // warnings nor errors.
  RunResult t = run({"tidy", "-e", "-q", css.string()});
  EXPECT_EQ(t.exitCode, 0) << t.err;
}

TEST(CliHighlight, ListsTheLanguagesAndRejectsUnknownChoices) {
  Cli cli;
  RunResult r = cli.Convert({"--list-languages"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("CMakeLists.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("*.py"), std::string::npos) << r.out;
  writeFile(cli.dir / "a.c", "int x;\n");
  r = cli.Convert({"--language", "klingon", (cli.dir / "a.c").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--language klingon"), std::string::npos) << r.err;
  // A refused language must stop the run before any output is written.
  EXPECT_FALSE(fs::exists(cli.dir / "a.html"));
  r = cli.Convert({"--html-style", "tables", (cli.dir / "a.c").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--html-style tables"), std::string::npos) << r.err;
}

} // namespace
