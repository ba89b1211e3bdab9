/*
 * Lays RTF out into pages and checks where lines break, how high they are and what is drawn. Text
 * comes from TTextBuffer or from hand-written RTF, is loaded into TRichEdit, and FormatRange then
 * draws it page by page on a TMetafileCanvas. The results are read back in two units: LastLines
 * gives twips and the metafile records give pixels, 15 twips to a pixel at 96 per inch.
 * FormatRange returns the position where the next page starts and overwrites the bottom of the
 * rectangle with the used height, so the rectangle must be set again before the next call.
 * Expected sizes are mostly computed from the metrics of the face GetFontFace returns.
 */
#include "export/TextBuffer.h"
#include "platform/base/CodePage.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"
#include "platform/text/RichEdit.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace qb;

namespace {

// The page-format path: A4 page at 96 pixels per inch, text rectangle (25, 25, 600, 800) pixels.
constexpr int kPageW = 794, kPageH = 1123;
const TRect kRect{375, 375, 9000, 12000};

// One page as FormatRange left it: first and next are text positions, next being where the
// following page starts, and usedBottom is in twips.
struct TPage {
  std::vector<TLaidOutLine> lines;
  int first = 0, next = 0, usedBottom = 0;
  TMetafile emf;
};

// The loop tests its condition at the end, so an empty text still yields one page. The canvas and
// TFormatRange are new on each pass because FormatRange changes the rectangle and each page needs
// its own metafile.
std::vector<TPage> paginate(TRichEdit& re, TRect rect = kRect) {
  std::vector<TPage> pages;
  int pos = 0;
  const int len = re.GetTextLength();
  do {
    TMetafileCanvas canvas(kPageW, kPageH, 96);
    TFormatRange fr;
    fr.hdc = fr.hdcTarget = &canvas;
    fr.rc = fr.rcPage = rect;
    fr.chrg = {pos, -1};
    TPage p;
    p.first = pos;
    p.next = re.FormatRange(&fr, true);
    p.usedBottom = fr.rc.bottom;
    // Copied now, because the next FormatRange call lays out other lines.
    p.lines = re.LastLines();
    p.emf = canvas.Close();
    pages.push_back(std::move(p));
    // A page that does not advance would repeat forever; the empty text ends here, with next and
    // pos both 0.
    if (pages.back().next <= pos)
      break;
    pos = pages.back().next;
  } while (pos < len && pages.size() < 10000);
  // A call without a range releases what the control kept for the layout, so the next pagination
  // starts afresh.
  re.FormatRange(nullptr, false);
  return pages;
}

std::string writerRtf(const std::string& text) {
  TTextBuffer buffer;
  buffer.SetText(text);
  return buffer.RTFText();
}

// Height is in pixels at 96 per inch, so 15 turns it into twips; a 16-pixel line gives 240.
int lineTwips(const TFont& f) {
  return GetFontFace(f, 0, 96)->Metrics().Height * 15;
}
// Must match the font the writer's RTF selects, since the line heights and advances of those
// documents are checked against it.
TFont courier10() {
  TFont f;
  f.Name = "Courier New";
  f.Size = 10;
  return f;
}

// A drawn text in pixels: dx holds the advance of each character, and index is the record's place
// in the metafile, which lets tests compare drawing order.
struct TTextOut {
  std::u16string text;
  TPoint ref;
  std::vector<std::int32_t> dx;
  std::size_t index;
};
std::vector<TTextOut> textRecords(const TMetafile& mf) {
  std::vector<TTextOut> out;
  mf.Enumerate([&](const TEmfRecord& r) {
    if (r.Type != EMR_EXTTEXTOUTW)
      return;
    auto t = ParseEmfText(r);
    if (t)
      out.push_back({t->Chars, t->Reference, t->Dx, r.Index});
  });
  return out;
}

// Widens byte by byte, which is right only for ASCII text.
std::u16string u16(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

} // namespace

TEST(RichEditLayout, WriterDocumentsPaginateAtTheExpectedPositions) {
  const int h = lineTwips(courier10());
  // Rounds down because a line that fits only in part moves to the next page. With h = 240, 11625
  // / 240 gives 48 lines.
  const int perPage = (kRect.bottom - kRect.top) / h;
  struct Case {
    std::string name;
    std::string text;
    int lines;
  } cases[] = {
      {"empty", "", 1},
      {"one line", "int main(void) { return 0; }", 1},
      {"1000 lines", "", 1000},
  };
  // Every line ends in a line break, the last one too, yet 1000 lines are expected: the final
  // break opens no line of its own.
  for (int i = 0; i < 1000; ++i)
    cases[2].text += "line " + std::to_string(i + 1) + "\r\n";
  for (const Case& c : cases) {
    TRichEdit re;
    re.LoadFromString(writerRtf(c.text));
    ASSERT_TRUE(re.LoadReport().Complete) << c.name << ": " << re.LoadReport().Message;
    std::vector<TPage> pages = paginate(re);
    // Division rounded up: with 48 lines a page, (1000 + 47) / 48 is 21 pages, the last one partly
    // filled.
    int expectedPages = (c.lines + perPage - 1) / perPage;
    EXPECT_EQ(static_cast<int>(pages.size()), expectedPages) << c.name;
    int line = 0;
    for (const TPage& p : pages) {
      for (std::size_t k = 0; k < p.lines.size(); ++k, ++line) {
        // k restarts on each page while line runs on through the document, so each page must begin
        // again at the top of the rectangle.
        EXPECT_EQ(p.lines[k].top, kRect.top + static_cast<int>(k) * h) << c.name << " line " << line;
        if (!c.text.empty())
          EXPECT_EQ(p.lines[k].height, h) << c.name; // else: the document's font
        EXPECT_EQ(p.lines[k].left, kRect.left) << c.name;
      }
      EXPECT_EQ(p.usedBottom, p.lines.back().top + p.lines.back().height) << c.name;
    }
    EXPECT_EQ(line, c.lines) << c.name;
    EXPECT_EQ(pages.back().next, re.GetTextLength()) << c.name;
  }
  // Page 2 of the 1000 lines starts with the first line that did not fit on page 1.
  TRichEdit re;
  re.LoadFromString(writerRtf(cases[2].text));
  std::vector<TPage> pages = paginate(re);
  ASSERT_GE(pages.size(), 2u);
  std::vector<TTextOut> t = textRecords(pages[1].emf);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().text, u16("line " + std::to_string(perPage + 1)));
  EXPECT_EQ(t.front().ref, (TPoint{25, 25}));
}

TEST(RichEditLayout, LongLinesWrapAtSpacesOrAtTheLastCharacterThatFits) {
  TFont f = courier10();
  const int adv = GetFontFace(f, 0, 96)->CharWidth('x');
  const int perLine = 575 / adv; // characters of a fixed-pitch face in the 575-pixel line
  // Each word takes five characters with its space, so the loop stops at exactly 300 characters,
  // 60 whole words.
  std::string words;
  while (words.size() < 300)
    words += "word ";
  std::string longWord(300, 'x');
  TRichEdit re;
  re.LoadFromString(writerRtf(words + "\r\n" + longWord));
  std::vector<TPage> pages = paginate(re);
  ASSERT_EQ(pages.size(), 1u);
  const auto& lines = pages[0].lines;
  // The words: every line but the last ends after a space and holds whole words.
  int cp = 0;
  std::size_t k = 0;
  for (; k < lines.size() && lines[k].cpFirst < static_cast<int>(words.size()); ++k) {
    EXPECT_EQ(lines[k].cpFirst, cp);
    // The count includes the space at the end of the line, which may hang over the right edge;
    // only n - 1 characters have to fit. With 71 to a line, n = 70 passes: 69 fit, and the next
    // word's four letters would make 74.
    int n = lines[k].cpLimit - lines[k].cpFirst;
    if (lines[k].cpLimit < static_cast<int>(words.size())) {
      EXPECT_EQ(n % 5, 0) << "line " << k << " breaks inside a word";
      EXPECT_LE(n - 1, perLine);
      EXPECT_GT(n + 4, perLine) << "line " << k << " leaves room for another word";
    }
    // Carried to the next pass, where cpFirst must equal it: no character is skipped or laid out
    // twice between lines.
    cp = lines[k].cpLimit;
  }
  // The long word: broken at the last character that fits.
  ASSERT_LT(k, lines.size());
  int start = lines[k].cpFirst;
  int wordLines = 0;
  for (; k < lines.size(); ++k, ++wordLines) {
    EXPECT_EQ(lines[k].cpFirst, start + wordLines * perLine);
    if (k + 1 < lines.size())
      EXPECT_EQ(lines[k].cpLimit - lines[k].cpFirst, perLine);
  }
  // With 71 characters to a line, 300 take four full lines and a fifth with the remaining 16.
  EXPECT_EQ(wordLines, (300 + perLine - 1) / perLine);
  for (const TTextOut& t : textRecords(pages[0].emf)) {
    int right = t.ref.x;
    for (int d : t.dx)
      right += d;
    // One advance of slack, for the space that may hang over the edge after the last word of a
    // line.
    EXPECT_LE(right, 600 + adv) << "text past the right edge";
  }
}

TEST(RichEditLayout, TabsStopEvery720TwipsUnlessTheParagraphSetsThem) {
  TRichEdit re;
  re.LoadFromString(writerRtf("a\tb\tc\r\nabcdefghi\tj"));
  std::vector<TPage> pages = paginate(re);
  std::vector<TTextOut> t = textRecords(pages[0].emf);
  // Gives -1 when no record holds exactly this text, a value that no expected position equals.
  auto at = [&](const std::u16string& s) {
    for (const auto& r : t)
      if (r.text == s)
        return r.ref.x;
    return -1;
  };
  // The default stops are 720 / 15 = 48 pixels apart, counted from the left edge of the rectangle
  // at 25.
  EXPECT_EQ(at(u"a"), 25);
  EXPECT_EQ(at(u"b"), 25 + 48);
  EXPECT_EQ(at(u"c"), 25 + 96);
  EXPECT_EQ(at(u"j"), 25 + 96); // past the first stop the tab goes to the next one

  re.LoadFromString(
      "{\\rtf1{\\fonttbl{\\f0 Courier New;}}\\f0\\fs20\\tx1500\\tx3000 a\\tab b\\tab c\\tab d}");
  t = textRecords(paginate(re)[0].emf);
  // 1500 and 3000 twips are 100 and 200 pixels. The text after the second stop ends beyond 3000,
  // so the next multiple of 720 is 3600, or 240 pixels.
  EXPECT_EQ(at(u"b"), 25 + 100);
  EXPECT_EQ(at(u"c"), 25 + 200);
  EXPECT_EQ(at(u"d"), 25 + 240); // after the last stop of its own, the default interval
}

TEST(RichEditLayout, FormatRangeContract) {
  TRichEdit re;
  re.LoadFromString(writerRtf("first\r\nsecond\r\nthird"));
  const int len = re.GetTextLength();
  // A line break counts as one position although the source has two characters: 5 + 1 + 6 + 1 + 5.
  // The second line therefore starts at 6 and the third at 13.
  EXPECT_EQ(len, 18);
  const int h = lineTwips(courier10());

  TMetafileCanvas canvas(kPageW, kPageH, 96);
  TFormatRange fr;
  fr.hdc = &canvas;
  fr.rc = fr.rcPage = kRect;
  // A range ending inside the second line: drawn up to there, the end returned.
  fr.chrg = {0, 9};
  EXPECT_EQ(re.FormatRange(&fr, true), 9);
  EXPECT_EQ(fr.rc.bottom, kRect.top + 2 * h);
  // A rectangle for two lines: the third is the first that did not fit.
  fr.rc = {375, 375, 9000, 375 + 2 * h + h / 2};
  fr.chrg = {0, -1};
  EXPECT_EQ(re.FormatRange(&fr, true), 13);
  EXPECT_EQ(fr.rc.bottom, 375 + 2 * h);
  // From the middle of the text to its end.
  fr.rc = kRect;
  fr.chrg = {13, -1};
  EXPECT_EQ(re.FormatRange(&fr, true), len);
  EXPECT_EQ(re.LastLines().size(), 1u);
  EXPECT_EQ(re.LastLines()[0].top, kRect.top);
  // Measuring only draws nothing.
  TMetafileCanvas quiet(kPageW, kPageH, 96);
  fr.hdc = &quiet;
  fr.rc = kRect; // the call wrote the used height back into it
  fr.chrg = {0, -1};
  EXPECT_EQ(re.FormatRange(&fr, false), len);
  EXPECT_TRUE(textRecords(quiet.Close()).empty());
  // The release call, and a layout after it.
  EXPECT_EQ(re.FormatRange(nullptr, false), 0);
  fr.rc = kRect;
  EXPECT_EQ(re.FormatRange(&fr, false), len);
  // A rectangle lower than one line still takes a line, so a page loop always moves on.
  fr.rc = {375, 375, 9000, 380};
  fr.chrg = {0, -1};
  // Only 5 twips are available, yet the whole first line is taken and the start of the second
  // returned.
  EXPECT_EQ(re.FormatRange(&fr, false), 6);
  re.Clear();
  EXPECT_EQ(re.GetTextLength(), 0);
  fr.rc = kRect;
  // An empty text returns the position it was given, so page loops need a check for lack of
  // progress besides the one on the length.
  EXPECT_EQ(re.FormatRange(&fr, false), 0);
}

TEST(RichEditLayout, ParagraphFormatsPlaceLines) {
  TRichEdit re;
  re.LoadFromString("{\\rtf1{\\fonttbl{\\f0 Courier New;}}\\f0\\fs20 "
                    "\\qc mid\\par\\pard\\qr right\\par\\pard\\li720\\fi360 indented\\par"
                    "\\pard\\sb300\\sa150 spaced\\par\\pard after\\page next page}");
  std::vector<TPage> pages = paginate(re);
  ASSERT_EQ(pages.size(), 2u);
  const int adv = GetFontFace(courier10(), 0, 96)->CharWidth('x');
  const int h = lineTwips(courier10());
  std::vector<TTextOut> t = textRecords(pages[0].emf);
  ASSERT_EQ(t.size(), 5u);
  // Half of the room left by three characters goes before the centred text; the right-aligned one
  // below gets all the room left by its five.
  EXPECT_EQ(t[0].ref.x, 25 + (575 - 3 * adv) / 2);
  EXPECT_EQ(t[1].ref.x, 25 + 575 - 5 * adv);
  // The left indent and the first-line indent add up: 720 + 360 twips are 72 pixels.
  EXPECT_EQ(t[2].ref.x, 25 + 72);
  const auto& lines = pages[0].lines;
  // Space before a paragraph moves its own line down, and space after it moves only the following
  // one, so the 150 appears first in the next check.
  EXPECT_EQ(lines[3].top, kRect.top + 3 * h + 300);
  EXPECT_EQ(lines[4].top, kRect.top + 4 * h + 300 + 150);
  EXPECT_EQ(textRecords(pages[1].emf).at(0).text, u"next page");
  EXPECT_EQ(pages[1].lines[0].top, kRect.top);
}

TEST(RichEditLayout, LineHeightFollowsTheLargestFontOnTheLine) {
  TRichEdit re;
  re.LoadFromString("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 small {\\fs48 BIG} small\\line small}");
  std::vector<TPage> pages = paginate(re);
  TFont small, big;
  small.Name = big.Name = "Arial";
  // RTF gives font sizes in half-points, so \fs20 is 10 points and \fs48 is 24.
  small.Size = 10;
  big.Size = 24;
  auto sm = GetFontFace(small, 0, 96)->Metrics(), bm = GetFontFace(big, 0, 96)->Metrics();
  ASSERT_EQ(pages[0].lines.size(), 2u);
  EXPECT_EQ(pages[0].lines[0].height, bm.Height * 15);
  EXPECT_EQ(pages[0].lines[1].height, sm.Height * 15);
  EXPECT_EQ(pages[0].lines[1].top, kRect.top + bm.Height * 15);
  // Text of both sizes shares one baseline.
  std::vector<TTextOut> t = textRecords(pages[0].emf);
  ASSERT_GE(t.size(), 3u);
  // The reference point is the top of the text, so adding the ascent gives the baseline; the
  // smaller text has to start lower.
  EXPECT_EQ(t[0].ref.y + sm.Ascent, t[1].ref.y + bm.Ascent);
}

TEST(RichEditLayout, RecordsHighlightsBeforeTextWithAdvancesAndTransparentBackground) {
  TRichEdit re;
  // This colour table has no empty first entry, so index 0 is the yellow and index 1 the dark red.
  re.LoadFromString(
      "{\\rtf1{\\fonttbl{\\f0 Courier New;}}{\\colortbl\\red255\\green255\\blue0;\\red200\\green0\\blue0;}"
      "\\f0\\fs20 plain {\\highlight0\\cf1\\b\\ul marked}}");
  std::vector<TPage> pages = paginate(re);
  std::size_t fill = 0, text = 0, bkMode = 0;
  std::uint32_t bk = 0;
  TRect fillRect;
  TLogFont font;
  TColor textColor = -1;
  pages[0].emf.Enumerate([&](const TEmfRecord& r) {
    // A blit without bitmap data is a plain pattern fill. Only the first is kept, and 0 stands for
    // none found.
    if (r.Type == EMR_BITBLT && !fill) {
      auto b = ParseEmfBlt(r);
      if (b && b->Info.empty()) {
        fill = r.Index;
        fillRect = {b->XDest, b->YDest, b->XDest + b->CxDest, b->YDest + b->CyDest};
      }
    }
    if (r.Type == EMR_SETBKMODE && !bkMode)
      bkMode = r.Index, bk = r.U32(8);
    // Font and colour are overwritten by each later record, so after the run they hold the last
    // ones set, those of the marked text.
    if (r.Type == EMR_EXTCREATEFONTINDIRECTW)
      font = ParseEmfFont(r)->Font;
    if (r.Type == EMR_SETTEXTCOLOR)
      textColor = static_cast<TColor>(r.U32(8));
    if (r.Type == EMR_EXTTEXTOUTW && ParseEmfText(r)->Chars == u"marked")
      text = r.Index;
  });
  ASSERT_NE(fill, 0u) << "no pattern fill for the highlight";
  ASSERT_NE(text, 0u);
  EXPECT_LT(fill, text);
  // An opaque background would let the text paint over the highlight filled before it.
  EXPECT_EQ(bk, TRANSPARENT);
  EXPECT_LT(bkMode, text);
  const int adv = GetFontFace(courier10(), 0, 96)->CharWidth('x');
  const int h = GetFontFace(courier10(), 0, 96)->Metrics().Height;
  // Six characters, "plain " with its space, precede the highlight, and "marked" is six more.
  EXPECT_EQ(fillRect, (TRect{25 + 6 * adv, 25, 25 + 12 * adv, 25 + h}));
  EXPECT_EQ(font.Weight, FW_BOLD);
  EXPECT_TRUE(font.Underline);
  // 10 points at 96 per inch are 13.3 pixels; the negative sign asks for character height rather
  // than cell height.
  EXPECT_EQ(font.Height, -13);
  EXPECT_EQ(textColor, RGBColor(200, 0, 0));
  std::vector<TTextOut> t = textRecords(pages[0].emf);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].dx, std::vector<std::int32_t>(6, adv));
}

TEST(RichEdit, LoadsFromFileStringAndStreamAndClears) {
  qtest::TempDir dir("rich");
  const std::string rtf = "{\\rtf1 one\\line two\\par three}";
  qtest::writeFile(dir / "doc.rtf", rtf);
  TRichEdit re;
  re.LoadFromFile(dir / "doc.rtf");
  // Both \line and \par count as one position: 3 + 1 + 3 + 1 + 5.
  EXPECT_EQ(re.GetTextLength(), 13);
  std::istringstream in(rtf);
  TRichEdit fromStream;
  fromStream.LoadFromStream(in);
  EXPECT_EQ(fromStream.Text().PlainText(), re.Text().PlainText());
  re.Clear();
  EXPECT_EQ(re.GetTextLength(), 0);
  EXPECT_EQ(re.Text().ParagraphCount(), 1u);
  try {
    re.LoadFromFile(dir / "absent.rtf");
    FAIL() << "no error for a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("absent.rtf"), std::string::npos) << e.what();
  }
  // A malformed file loads what it holds and says why it stopped.
  re.LoadFromString("{\\rtf1 cut");
  EXPECT_EQ(re.GetTextLength(), 3);
  EXPECT_FALSE(re.LoadReport().Complete);
}
TEST(RichEditLayout, PagePlayedIntoAPictureShowsTheTextWhereExpected) {
  TRichEdit re;
  std::string text;
  for (int i = 0; i < 5; ++i)
    text += "MMMMMMMMMM MMMMMMMMMM\r\n";
  re.LoadFromString(writerRtf(text));
  std::vector<TPage> pages = paginate(re);
  ASSERT_EQ(pages.size(), 1u);
  TBitmap pic = RenderEmf(pages[0].emf, kPageW, kPageH);
  const int h = GetFontFace(courier10(), 0, 96)->Metrics().Height;
  const int adv = GetFontFace(courier10(), 0, 96)->CharWidth('M');
  // Counts pixels that are not white; the right and bottom limits are excluded.
  auto inkIn = [&](int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x)
        n += pic.Pixel(x, y) != clWhite;
    return n;
  };
  for (int line = 0; line < 5; ++line) {
    int top = 25 + line * h;
    EXPECT_GT(inkIn(25, top, 25 + 10 * adv, top + h), 10 * adv) << "line " << line;
    // The column of the space is narrowed by a pixel on each side, so that the edges of the
    // neighbouring letters do not count.
    EXPECT_EQ(inkIn(25 + 10 * adv + 1, top, 25 + 11 * adv - 1, top + h), 0) << "the space of line " << line;
  }
  EXPECT_EQ(inkIn(0, 0, kPageW, 24), 0);                 // above the rectangle
  // The text has five lines and 21 columns; this check and the next start one line and one column
  // further out.
  EXPECT_EQ(inkIn(0, 25 + 6 * h, kPageW, kPageH), 0);    // below the text
  EXPECT_EQ(inkIn(25 + 22 * adv, 0, kPageW, kPageH), 0); // right of the text
  if (const char* keep = std::getenv("QUORBEL_KEEP_PICTURES"))
    SaveBMP(pic, std::string(keep) + "/page.bmp");
}

TEST(RichEdit, RtfWithoutCodePageIsReadInTheSystemCodePage) {
  const int saved = AnsiCodePage();
  SetAnsiCodePage(1251);
  TRichEdit re;
  re.LoadFromString("{\\rtf1\\ansi \\'cf\\'f0}");
  // The code page is global to the process, so it is put back before the check. The bytes were
  // already decoded during the load.
  SetAnsiCodePage(saved);
  EXPECT_EQ(re.Text().PlainText(), u"\u041F\u0440");
}

// Later pages release the lines of earlier ones; asking for an earlier page again, also one
// inside a paragraph that runs over several pages, lays it out exactly as the first time.
TEST(RichEditLayout, PagesLaidOutAgainAfterLaterOnesComeOutTheSame) {
  std::string words;
  for (int i = 0; words.size() < 40000; ++i)
    words += "word" + std::to_string(i) + (i % 7 ? " " : "\\tab ");
  TRichEdit re;
  re.LoadFromString("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 short\\par\\fi720\\qj " + words +
                    "\\par\\pard tail}");
  // Unlike paginate, makes no release call, so whatever the control keeps from one request is
  // still there for the next.
  auto layOut = [&](int from) {
    TMetafileCanvas canvas(kPageW, kPageH, 96);
    TFormatRange fr;
    fr.hdc = fr.hdcTarget = &canvas;
    fr.rc = fr.rcPage = kRect;
    fr.chrg = {from, -1};
    TPage p;
    p.first = from;
    p.next = re.FormatRange(&fr, true);
    p.usedBottom = fr.rc.bottom;
    p.lines = re.LastLines();
    p.emf = canvas.Close();
    return p;
  };
  std::vector<TPage> pages;
  for (int pos = 0; pos < re.GetTextLength() && pages.size() < 100; pos = pages.back().next)
    pages.push_back(layOut(pos));
  ASSERT_GE(pages.size(), 4u);
  // Shows that the loop reached the end of the text rather than its limit of 100 pages.
  ASSERT_EQ(pages.back().next, re.GetTextLength());
  // The first line of the long paragraph is indented, its continuation lines are not.
  ASSERT_GE(pages[0].lines.size(), 3u);
  EXPECT_GT(pages[0].lines[1].left, pages[0].lines[2].left);

  // Steps backwards to the start, jumps to the last page and returns to the middle, so that
  // requests go both ways from whatever lines are held.
  for (std::size_t k : {std::size_t{2}, std::size_t{1}, std::size_t{0}, pages.size() - 1, std::size_t{2}}) {
    const TPage again = layOut(pages[k].first);
    EXPECT_EQ(again.next, pages[k].next) << k;
    EXPECT_EQ(again.usedBottom, pages[k].usedBottom) << k;
    ASSERT_EQ(again.lines.size(), pages[k].lines.size()) << k;
    for (std::size_t i = 0; i < again.lines.size(); ++i) {
      const TLaidOutLine &a = again.lines[i], &b = pages[k].lines[i];
      EXPECT_TRUE(a.cpFirst == b.cpFirst && a.cpLimit == b.cpLimit && a.top == b.top &&
                  a.height == b.height && a.baseline == b.baseline && a.left == b.left)
          << "page " << k << " line " << i;
    }
    EXPECT_EQ(again.emf.Bytes(), pages[k].emf.Bytes()) << k;
  }
  // At the end of the text the last line is still the one placed, also twice in a row, and an
  // empty text has its one empty line.
  for (int i = 0; i < 2; ++i) {
    const TPage end = layOut(re.GetTextLength());
    ASSERT_EQ(end.lines.size(), 1u);
    EXPECT_EQ(end.lines[0].cpLimit, re.GetTextLength());
    EXPECT_GT(end.usedBottom, kRect.top);
  }
  re.Clear();
  for (int i = 0; i < 2; ++i) {
    const TPage empty = layOut(0);
    EXPECT_EQ(empty.lines.size(), 1u);
    EXPECT_GT(empty.usedBottom, kRect.top);
  }
}
