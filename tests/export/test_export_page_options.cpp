// What a conversion adds to the exported text: line numbers, form feeds as page breaks, tabs
// expanded for every writer, the text's face and size.
#include "ExportFakes.h"
#include "export/TextBuffer.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qb;
using qtest::MakeFont;
using qtest::TFakeSource;

namespace {

template <class Writer> std::string Export(TFakeSource& src, const TExportOptions& o, int numberColumn = 0) {
  std::ostringstream out;
  Writer w(out);
  w.NumberColumn = numberColumn;
  ExportText(src, w, o);
  return out.str();
}

std::vector<std::string> Log(TFakeSource& src, const TExportOptions& o, bool keepsTabs = false) {
  std::ostringstream out;
  qtest::TRecorder rec(out, keepsTabs);
  ExportText(src, rec, o);
  return rec.log;
}

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
    ++n;
  return n;
}

TExportOptions Numbered(const TFont& font) {
  TExportOptions o;
  o.LineNumbers = true;
  o.LineNumberFont = font;
  return o;
}

} // namespace

TEST(LineNumbers, RightAlignedInTheirOwnRunWhenPaintedApart) {
  TFakeSource src;
  for (int i = 0; i < 10; ++i)
    src.Add(i == 4 ? "" : "x", i == 4 ? "" : std::string(1, '\0'));
  const std::string html = Export<TDCHTMLExporter>(src, Numbered(MakeFont("Courier New", 10, 0x808080)));
  // Two digits wide: " 1 " .. "10 "; the empty line 5 has its number too.
  EXPECT_NE(html.find("<font color=\"#808080\">&nbsp;1&nbsp;</font>"), std::string::npos) << html;
  EXPECT_NE(html.find("<font color=\"#808080\">&nbsp;5&nbsp;</font>"), std::string::npos) << html;
  EXPECT_NE(html.find("<font color=\"#808080\">10&nbsp;</font>"), std::string::npos) << html;
  EXPECT_EQ(Count(html, "<BR>"), 9u);
  EXPECT_EQ(Count(html, "#808080"), 10u);
}

TEST(LineNumbers, JoinTheFirstRunWhenPaintedAlike) {
  TFakeSource src;
  src.paints[1] = {MakeFont("Courier New", 10, clBlue, fsBold), -1};
  src.Add("a b", std::string(3, '\0'));
  src.Add("if", "\x01\x01");
  const auto log = Log(src, Numbered(src.font));
  // Line 1: its only run starts with the number; line 2's bold run does not paint like the
  // number, which gets a run of its own.
  auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  EXPECT_LT(at("Write(1 )"), at("Write(a b)"));
  EXPECT_EQ(std::count(log.begin(), log.begin() + at("Write(1 )"), "BeginFontNameCharset(Courier New)"), 2);
  EXPECT_LT(at("Write(2 )"), at("BeginBold"));
}

TEST(LineNumbers, RtfLinesAreParagraphsHangingFromTheColumn) {
  TFakeSource src;
  src.Add("one", "\0\0\0");
  src.Add("two\tx", std::string(5, '\0'));
  const std::string plain = Export<TDCRTFExporter>(src, {});
  EXPECT_EQ(plain.find("\\fi-"), std::string::npos);
  EXPECT_EQ(Count(plain, "{\\line "), 1u);

  TExportOptions o = Numbered(src.font);
  o.NumberSeparator = '\t';
  std::ostringstream out;
  TDCRTFExporter w(out);
  w.NumberColumn = 240;
  w.NumberColumnTabs = true;
  ExportText(src, w, o);
  const std::string rtf = out.str();
  EXPECT_NE(rtf.find("{\\plain\\li240\\fi-240\\tx240\\tx960\\tx1680"), std::string::npos) << rtf;
  EXPECT_EQ(Count(rtf, "{\\par "), 1u);
  EXPECT_EQ(Count(rtf, "{\\line "), 0u);
  EXPECT_NE(rtf.find("1\\tab one"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("2\\tab two\\tab x"), std::string::npos) << rtf;
}

TEST(FormFeeds, BecomePageBreaksInPlaceOfTheLineBreak) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> calls; // NewLine, PageBreak and the texts, in order
  };
  const Case cases[] = {
      {{"a", "\f", "b"}, {"Write(a)", "PageBreak", "Write(b)"}},       // a form-feed line takes no line
      {{"a\f", "b"}, {"Write(a)", "PageBreak", "Write(b)"}},           // at a line's end: before the next
      {{"a", "\fb"}, {"Write(a)", "PageBreak", "Write(b)"}},           // at its start
      {{"a\fb"}, {"Write(a)", "PageBreak", "Write(b)"}},               // inside a line
      {{"\f", "a", "b\f", "\f"}, {"Write(a)", "NewLine", "Write(b)"}}, // none before the text or after it
      {{"a", "\f\f", "b"}, {"Write(a)", "PageBreak", "PageBreak", "Write(b)"}}, // an empty page
      {{"a", "\f", "", "b"}, {"Write(a)", "PageBreak", "NewLine", "Write(b)"}},
  };
  for (const Case& c : cases) {
    TFakeSource src;
    for (const std::string& l : c.lines)
      src.Add(l, std::string(l.size(), '\0'));
    TExportOptions o;
    o.FormFeedPages = true;
    std::vector<std::string> calls;
    for (const std::string& e : Log(src, o))
      if (e == "NewLine" || e == "PageBreak" || e.rfind("Write(", 0) == 0)
        calls.push_back(e);
    EXPECT_EQ(calls, c.calls) << ::testing::PrintToString(c.lines);
    // Without the option the form feed stays in the text, as it always did.
    const auto plain = Log(src, {});
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "PageBreak"), 0);
  }
}

TEST(TextOptions, TabsExpandForEveryWriterAndTheFaceChangesTheGlobalStyle) {
  TTextBuffer buffer;
  buffer.SetText("\tx\r\n");
  buffer.TabStops = {4, 8};
  EXPECT_NE(buffer.RTFText().find("\\tab x"), std::string::npos);
  buffer.ExpandAllTabs = true;
  EXPECT_NE(buffer.RTFText().find("    x"), std::string::npos);

  const TFont before = buffer.AttrFont(0);
  buffer.TextFontName = "DejaVu Sans Mono";
  buffer.TextFontSize = 9;
  const TFont after = buffer.AttrFont(0);
  EXPECT_EQ(before.Name, "Courier New");
  EXPECT_EQ(after.Name, "DejaVu Sans Mono");
  EXPECT_EQ(after.Size, 9);
  EXPECT_EQ(after.Color, before.Color);
  EXPECT_NE(buffer.RTFText().find("DejaVu Sans Mono;"), std::string::npos);
}
