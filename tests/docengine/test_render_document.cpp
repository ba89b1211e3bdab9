// Rich text laid out page by page through the control's format-range request.
#include "RecordingEngine.h"
#include "docengine/gtCstDocEng.h"
#include "export/TextBuffer.h"
#include "platform/base/CodePage.h"
#include "platform/gfx/Fonts.h"
#include "platform/text/RichEdit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

using namespace qb;
using qtest::TRecordingEngine;

namespace {

std::string Rtf(int lines) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs20 ";
  for (int i = 1; i <= lines; ++i)
    rtf += "Line " + std::to_string(i) + "\\par\r\n";
  return rtf + "}";
}

// The engine as the conversion path drives it.
void Begin(TRecordingEngine& e) {
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetCalculateVariables(false);
  e.BeginDoc();
}

// First text of each page by position (top, then left).
std::map<int, std::wstring> FirstLineOfEachPage(const TRecordingEngine& e) {
  std::map<int, const TRecordingEngine::TText*> first;
  for (auto& t : e.texts) {
    auto& f = first[t.page];
    if (!f || t.y < f->y || (t.y == f->y && t.x < f->x))
      f = &t;
  }
  std::map<int, std::wstring> out;
  for (auto& [p, t] : first)
    out[p] = t->text;
  return out;
}

int LinesOnPage(const TRecordingEngine& e, int page) {
  std::vector<double> ys;
  for (auto& t : e.texts)
    if (t.page == page && std::find(ys.begin(), ys.end(), t.y) == ys.end())
      ys.push_back(t.y);
  return static_cast<int>(ys.size());
}

} // namespace

TEST(RenderDocument, EmptyControlStaysOnPageOne) {
  TRecordingEngine e;
  Begin(e);
  TRichEdit control;
  e.RenderDocument(control, 0, 25, 25, 600, 800, -1, 0xFFFFFF);
  EXPECT_EQ(e.PageCount(), 1);
  e.EndDoc();
  EXPECT_EQ(e.CountOf("BeginPage"), 1);
  EXPECT_TRUE(e.texts.empty());
}

TEST(RenderDocument, ThousandLinesPageByPage) {
  TRecordingEngine e;
  Begin(e);
  e.RenderDocumentText(Rtf(1000), 0, 25, 25, 600, 800, -1, 0xFFFFFF);
  const int pages = e.PageCount();
  e.EndDoc();
  // Courier New 10 points: the page holds (800 - 25) pixels of lines.
  const int perPage = LinesOnPage(e, 1);
  // Lines of 15 or 16 pixels (Courier New 10 points at 96 per inch) in 775 pixels.
  EXPECT_GE(perPage, 775 / 16);
  EXPECT_LE(perPage, 775 / 15);
  ASSERT_GT(perPage, 20);
  EXPECT_EQ(pages, (1000 + perPage - 1) / perPage);
  const auto first = FirstLineOfEachPage(e);
  ASSERT_EQ(static_cast<int>(first.size()), pages);
  for (int p = 1; p <= pages; ++p)
    EXPECT_EQ(first.at(p), L"Line " + std::to_wstring((p - 1) * perPage + 1)) << p;
  // The text area starts at (25, 25) pixels on every page.
  for (auto& t : e.texts)
    if (t.text == L"Line " + std::to_wstring(perPage + 1)) {
      EXPECT_NEAR(t.x, 25, 0.01);
      EXPECT_GE(t.y, 24.0);
      EXPECT_LT(t.y, 40.0);
    }
}

TEST(RenderDocument, TextThatFillsOnePageExactlyOpensNoSecondPage) {
  TRecordingEngine probe;
  Begin(probe);
  probe.RenderDocumentText(Rtf(200), 0, 25, 25, 600, 800, -1, 0xFFFFFF);
  probe.EndDoc();
  const int perPage = LinesOnPage(probe, 1);

  TRecordingEngine e;
  Begin(e);
  e.RenderDocumentText(Rtf(perPage), 0, 25, 25, 600, 800, -1, 0xFFFFFF);
  EXPECT_EQ(e.PageCount(), 1);
  e.EndDoc();
  EXPECT_EQ(LinesOnPage(e, 1), perPage);

  TRecordingEngine more;
  Begin(more);
  more.RenderDocumentText(Rtf(perPage + 1), 0, 25, 25, 600, 800, -1, 0xFFFFFF);
  EXPECT_EQ(more.PageCount(), 2);
  more.EndDoc();
}

TEST(RenderDocument, LastLineAloneOnTheNextPageIsKeptButAFinalMarkAloneOpensNoPage) {
  TRecordingEngine probe;
  Begin(probe);
  probe.RenderDocumentText(Rtf(200), 0, 25, 25, 600, 800, -1, 0xFFFFFF);
  probe.EndDoc();
  const int perPage = LinesOnPage(probe, 1);
  std::string full = Rtf(perPage);
  full.pop_back(); // reopen the group after the last full page
  struct Case {
    const char* tail;        // RTF after a page of lines
    int pages;               // expected page count
    const wchar_t* lastText; // text expected alone on page 2 (nullptr: none)
  } cases[] = {
      {"\\}}", 2, L"}"},           // one character, no paragraph mark after it
      {"ab}", 2, L"ab"},           // two characters
      {"\\par}", 1, nullptr},      // the final mark, which the text does not count
      {"\\par\\par}", 1, nullptr}, // an empty paragraph's mark alone
      {"\\}\\par}", 2, L"}"},      // a character and its mark
  };
  for (const Case& c : cases) {
    TRecordingEngine e;
    Begin(e);
    e.RenderDocumentText(full + c.tail, 0, 25, 25, 600, 800, -1, 0xFFFFFF);
    EXPECT_EQ(e.PageCount(), c.pages) << c.tail;
    e.EndDoc();
    EXPECT_EQ(LinesOnPage(e, 1), perPage) << c.tail;
    std::vector<std::wstring> onSecond;
    for (auto& t : e.texts)
      if (t.page == 2)
        onSecond.push_back(t.text);
    if (c.lastText)
      EXPECT_EQ(onSecond, std::vector<std::wstring>{c.lastText}) << c.tail;
    else
      EXPECT_TRUE(onSecond.empty()) << c.tail;
  }
}

TEST(RenderDocument, BackgroundIsFilledOnEveryPageBeforeItsText) {
  TRecordingEngine e;
  Begin(e);
  std::istringstream rtf(Rtf(150));
  e.RenderDocumentStream(rtf, 0, 25, 25, 600, 800, -1, 0x00FFFF);
  e.EndDoc();
  ASSERT_GE(e.CountOf("BeginPage"), 2);
  // Each page: BeginPage, the fill, then its text.
  for (std::size_t i = 0; i < e.log.size(); ++i)
    if (e.log[i].rfind("BeginPage", 0) == 0) {
      ASSERT_LT(i + 1, e.log.size());
      EXPECT_EQ(e.log[i + 1], "RenderRectangle 25,25,600,800 filled") << e.log[i];
    }
  // Without a colour nothing is filled.
  TRecordingEngine plain;
  Begin(plain);
  plain.RenderDocumentText(Rtf(3), 0, 25, 25, 600, 800, -1, 0xFFFFFF);
  plain.EndDoc();
  EXPECT_FALSE(plain.Has("RenderRectangle"));
}

TEST(RenderDocument, NarrowerAreaWrapsLongLines) {
  TRecordingEngine e;
  Begin(e);
  std::string longLine(300, 'x');
  for (int i = 0; i < 300; i += 10)
    longLine[i] = ' ';
  e.RenderDocumentText("{\\rtf1\\ansi{\\fonttbl{\\f0 Courier New;}}\\f0\\fs20 " + longLine + "\\par}", 0, 25,
                       25, 225, 800, -1, 0xFFFFFF);
  e.EndDoc();
  ASSERT_GT(e.texts.size(), 1u);
  for (auto& t : e.texts)
    EXPECT_LE(t.x + 8.0 * t.text.size(), 225 + 16.0);
}

TEST(RenderDocument, NothingWithoutAnOpenDocument) {
  TRecordingEngine e;
  TRichEdit control;
  control.LoadFromString(Rtf(3));
  e.RenderDocument(control, 0, 25, 25, 600, 800, -1, 0xFFFFFF);
  EXPECT_TRUE(e.log.empty());
}

// The writer's 8-bit text as hex escapes in the code page's font set gives the very pages its
// earlier form (raw bytes, the default set, no code page for 1252) gave.
TEST(RenderDocument, EscapedAndRawEightBitTextGiveTheSamePages) {
  const int before = AnsiCodePage();
  const struct {
    int codePage;
    std::string text;
    wchar_t shown; // a character the page must show
  } cases[] = {
      {1252, "Caf\xE9 \x80 10 \x93q\x94 na\xEFve\n\xC0\xFF {x}\\y\n", L'\u00E9'},
      {1251, "\xD7\xE0\xE9 \x81\x90 \xDF\xC1\xCB\xCE\xCA\xCE\n", L'\u0427'},
  };
  for (const auto& c : cases) {
    SetAnsiCodePage(c.codePage);
    TTextBuffer buffer;
    buffer.SetText(c.text);
    const std::string escaped = buffer.RTFText();
    std::string raw;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped.compare(i, 2, "\\\\") == 0) {
        raw += "\\\\";
        ++i;
      } else if (escaped.compare(i, 2, "\\'") == 0 &&
                 static_cast<unsigned char>(std::stoi(escaped.substr(i + 2, 2), nullptr, 16)) >= 0x80) {
        raw += static_cast<char>(std::stoi(escaped.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        raw += escaped[i];
      }
    }
    const std::string charset = "\\fcharset" + std::to_string(CharsetOfCodePage(c.codePage)) + " ";
    for (std::size_t p; (p = raw.find(charset)) != std::string::npos;)
      raw.replace(p, charset.size(), "\\fcharset1 ");
    if (c.codePage == 1252)
      raw.replace(raw.find("\\ansicpg1252"), 12, "");
    ASSERT_NE(raw, escaped);
    TRecordingEngine a, b;
    for (auto* e : {&a, &b}) {
      Begin(*e);
      e->RenderDocumentText(e == &a ? escaped : raw, 0, 25, 25, 600, 800, -1, 0xFFFFFF);
      e->EndDoc();
    }
    EXPECT_EQ(a.log, b.log) << c.codePage;
    std::wstring all;
    for (const auto& t : a.texts)
      all += t.text;
    EXPECT_NE(all.find(c.shown), std::wstring::npos) << c.codePage;
    ASSERT_EQ(a.texts.size(), b.texts.size());
    for (std::size_t i = 0; i < a.texts.size(); ++i)
      EXPECT_EQ(a.texts[i].text, b.texts[i].text) << c.codePage << " " << i;
  }
  SetAnsiCodePage(before);
}

TEST(RenderDocument, PagesCountedBeforehandAreThePagesRendered) {
  // Areas and texts that end mid-page, exactly at a page's end and with page breaks.
  std::string breaks =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier New;}}\\f0\\fs20 a\\page b\\par c\\page\\page d}";
  struct Case {
    std::string rtf;
    double bottom;
  };
  const Case cases[] = {{Rtf(1000), 800}, {Rtf(1), 800}, {Rtf(120), 300}, {breaks, 800}, {Rtf(0), 800}};
  for (const Case& c : cases) {
    TRichEdit control;
    control.LoadFromString(c.rtf);
    TRecordingEngine e;
    e.SetMeasurementUnit(muPixels);
    const int counted = e.CountDocumentPages(control, 0, 25, 25, 600, c.bottom, -1);
    Begin(e);
    e.RenderDocument(control, 0, 25, 25, 600, c.bottom, -1, 0xFFFFFF);
    EXPECT_EQ(counted, e.PageCount()) << c.rtf.substr(0, 60) << " " << c.bottom;
    e.EndDoc();
  }
}
