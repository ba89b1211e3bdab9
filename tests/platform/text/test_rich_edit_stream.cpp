// An opened file, read as the pages need it, must lay out exactly as the same file loaded whole.
#include "export/TextBuffer.h"
#include "platform/gfx/Emf.h"
#include "platform/text/RichEdit.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace qb;
using qtest::TempDir;
using qtest::writeFile;

namespace {

const TRect kRect{375, 375, 9000, 12000};

struct TPageShot {
  int first = 0, next = 0, bottom = 0;
  std::size_t paragraph = 0; // index of the paragraph the page starts in
  std::vector<TLaidOutLine> lines;
  std::vector<std::uint8_t> emf;
};

TPageShot page(TRichEdit& re, int pos, int cpMax = -1) {
  TMetafileCanvas canvas(794, 1123, 96);
  TFormatRange fr;
  fr.hdc = fr.hdcTarget = &canvas;
  fr.rc = fr.rcPage = kRect;
  fr.chrg = {pos, cpMax};
  TPageShot p;
  p.first = pos;
  p.next = re.FormatRange(&fr, true);
  p.bottom = fr.rc.bottom;
  p.lines = re.LastLines();
  p.paragraph = re.Text().ParagraphAt(pos);
  p.emf = canvas.Close().Bytes();
  return p;
}

std::vector<TPageShot> paginate(TRichEdit& re) {
  std::vector<TPageShot> pages;
  for (int pos = 0; pages.empty() || (pos < re.GetTextLength() && pages.size() < 5000);) {
    pages.push_back(page(re, pos));
    if (pages.back().next <= pos)
      break;
    pos = pages.back().next;
  }
  re.FormatRange(nullptr, false);
  return pages;
}

void expectSamePages(const std::vector<TPageShot>& whole, const std::vector<TPageShot>& streamed,
                     const std::string& name) {
  ASSERT_EQ(whole.size(), streamed.size()) << name;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const TPageShot &a = whole[i], &b = streamed[i];
    EXPECT_EQ(a.next, b.next) << name << " page " << i;
    EXPECT_EQ(a.bottom, b.bottom) << name << " page " << i;
    EXPECT_EQ(a.paragraph, b.paragraph) << name << " page " << i;
    ASSERT_EQ(a.lines.size(), b.lines.size()) << name << " page " << i;
    for (std::size_t k = 0; k < a.lines.size(); ++k) {
      EXPECT_EQ(a.lines[k].cpFirst, b.lines[k].cpFirst) << name << " page " << i << " line " << k;
      EXPECT_EQ(a.lines[k].cpLimit, b.lines[k].cpLimit) << name << " page " << i << " line " << k;
      EXPECT_EQ(a.lines[k].top, b.lines[k].top) << name << " page " << i << " line " << k;
    }
    EXPECT_TRUE(a.emf == b.emf) << name << ": page " << i << " draws differently";
  }
}

std::string lines(int count, const std::string& prefix) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += prefix + std::to_string(i) + "\r\n";
  return s;
}

// Several pages of formatted text: fonts and colours from the header, \page, double-byte text in a
// Shift-JIS font, \u escapes, tabs and line breaks, a paragraph longer than a page.
std::string richDocument(int paragraphs) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}"
                    "{\\f1\\fcharset128 MS Mincho;}{\\f2\\fswiss Arial;}}"
                    "{\\colortbl;\\red200\\green0\\blue0;\\red0\\green0\\blue255;\\red255\\green255\\blue0;}"
                    "\\f0\\fs20 ";
  for (int i = 0; i < paragraphs; ++i) {
    rtf += "line " + std::to_string(i) + " {\\b\\cf1 bold}\\tab {\\f1 \\'82\\'a0\\'82\\'a2}";
    if (i % 7 == 0)
      rtf += " {\\f2\\fs36\\highlight3 big}\\line broken \\u8364?";
    if (i % 97 == 0)
      rtf += std::string(4000, 'w') + " end";
    rtf += i % 150 == 149 ? "\\page\r\n" : "\\par\r\n";
  }
  return rtf + "last}";
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i)
    r += s;
  return r;
}

std::string writerRtf(const std::string& text) {
  TTextBuffer buffer;
  buffer.SetText(text);
  return buffer.RTFText();
}

} // namespace

TEST(RichEditStream, OpenedFileLaysOutAsTheWholeLoad) {
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"formatted, double-byte, \\page", richDocument(700)},
      {"writer output", writerRtf(lines(3000, "int value = "))},
      {"ends with \\par", "{\\rtf1 a\\par b\\par}"},
      {"ends with \\page", "{\\rtf1 a\\page}"},
      {"one paragraph", "{\\rtf1 " + std::string(20000, 'x') + "}"},
      // Long paragraphs are shown while read: their format comes at their end, their final mark
      // is the document's own, pairs and double-byte characters straddle the reads.
      {"long paragraph formatted at its end",
       "{\\rtf1 " + repeat("word ", 6000) + "\\qc\\li720\\fi-360 end\\par}"},
      {"long paragraph, pairs and double-byte",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Mincho;}}\\f0 " +
           repeat("ab \\u-10179?\\u-8704? {\\f1 \\'82\\'a0\\'82\\'a2}\\tab ", 3000) + "\\par}"},
      {"long paragraphs and \\page",
       "{\\rtf1 " + repeat("x y ", 5000) + "\\page " + repeat("z ", 9000) + "\\page}"},
      // The writer's blank lines: one long paragraph of line breaks, one group each.
      {"long run of blank lines", writerRtf(std::string(16500, '\n'))},
      {"groups not closed", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 one\\par two\\par {\\b three"},
      {"data after the end", "{\\rtf1 one\\par two} trailing"},
      {"truncated escape", "{\\rtf1 one\\par two\\'8"},
      {"plain text", lines(500, "plain ")},
      {"empty", ""},
  };
  TempDir dir("stream");
  for (const Case& c : cases) {
    const auto file = dir / "doc.rtf";
    writeFile(file, c.bytes);
    TRichEdit whole, streamed;
    whole.LoadFromFile(file);
    streamed.OpenFile(file);
    // The conversion deletes its work file right after opening it.
    std::filesystem::remove(file);
    EXPECT_EQ(streamed.GetTextLength(), whole.GetTextLength()) << c.name;
    EXPECT_EQ(streamed.LoadReport().Complete, whole.LoadReport().Complete) << c.name;
    EXPECT_EQ(streamed.LoadReport().StopOffset, whole.LoadReport().StopOffset) << c.name;
    EXPECT_EQ(streamed.LoadReport().Message, whole.LoadReport().Message) << c.name;
    EXPECT_EQ(streamed.LoadReport().PlainText, whole.LoadReport().PlainText) << c.name;
    expectSamePages(paginate(whole), paginate(streamed), c.name);
    // The last paragraph as the page loop's end rule sees it (a streamed one may have lost its
    // beginning).
    const int end = whole.GetTextLength() - 1;
    if (end >= 0) {
      const TParagraph a = whole.ParagraphAt(end), b = streamed.ParagraphAt(end);
      EXPECT_EQ(a.Start + a.TextLength(), b.Start + b.TextLength()) << c.name;
      EXPECT_EQ(a.HasEnd, b.HasEnd) << c.name;
      EXPECT_FALSE(b.Open) << c.name;
      EXPECT_TRUE(a.Text.ends_with(b.Text)) << c.name;
    }
  }
}

TEST(RichEditStream, RequestsBeforeTheWindowReadTheFileAgain) {
  TempDir dir("stream");
  const auto file = dir / "doc.rtf";
  writeFile(file, richDocument(600));
  TRichEdit whole, streamed;
  whole.LoadFromFile(file);
  streamed.OpenFile(file);
  std::filesystem::remove(file);
  const std::vector<TPageShot> pages = paginate(whole);
  ASSERT_GT(pages.size(), 8u);
  expectSamePages(pages, paginate(streamed), "forwards");
  // Back to the start, to a page in the middle, then a range inside one page.
  const std::size_t mid = pages.size() / 2;
  expectSamePages({pages[0]}, {page(streamed, 0)}, "first page again");
  expectSamePages({pages[mid]}, {page(streamed, pages[mid].first)}, "middle page");
  expectSamePages({pages[2]}, {page(streamed, pages[2].first)}, "earlier page");
  const int from = pages[3].first + 5, to = pages[3].next - 5;
  expectSamePages({page(whole, from, to)}, {page(streamed, from, to)}, "part of a page");
  EXPECT_EQ(streamed.ParagraphAt(0).Start, 0);
}

TEST(RichEditStream, HoldsAboutAPageWhateverTheLength) {
  TempDir dir("stream");
  const auto file = dir / "doc.rtf";
  writeFile(file, writerRtf(lines(40000, "for (int i = 0; i < n; ++i) total += i; // ")));
  TRichEdit whole, streamed;
  whole.LoadFromFile(file);
  streamed.OpenFile(file);
  const std::size_t wholeBytes = whole.Text().MemoryBytes();
  std::size_t most = 0, mostBytes = 0, pages = 0;
  for (int pos = 0; pos < streamed.GetTextLength(); ++pages) {
    const int next = page(streamed, pos).next;
    ASSERT_GT(next, pos);
    pos = next;
    const TRichText& held = streamed.Text();
    most = std::max(most, held.ParagraphCount() - held.FirstParagraph());
    mostBytes = std::max(mostBytes, held.MemoryBytes());
  }
  ASSERT_GT(pages, 500u);
  // A page shows about 60 lines: the window is that page and the next paragraph or two.
  EXPECT_LT(most, 100u);
  EXPECT_LT(mostBytes * 100, wholeBytes) << mostBytes << " of " << wholeBytes;
  EXPECT_EQ(streamed.Text().ParagraphCount(), whole.Text().ParagraphCount());
}

TEST(RichEditStream, ReportsAFileThatCannotBeOpened) {
  TRichEdit re;
  try {
    re.OpenFile("/nonexistent/doc.rtf");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/doc.rtf"), std::string::npos) << e.what();
  }
}
