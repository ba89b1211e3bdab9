// The HTML and RTF writers: whole exports byte for byte, and each operation's output.
#include "ExportFakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace qb;
using qtest::MakeFont;
using qtest::TFakeSource;

namespace {

// Takes the text out of the stream only after ExportText has returned, because the RTF writer
// holds everything back until the document ends and an earlier look would find an empty string.
template <class Writer> std::string Export(TFakeSource& src) {
  std::ostringstream out;
  Writer w(out);
  ExportText(src, w);
  return out.str();
}

// The keyword line both writers' examples use: a bold blue keyword, then one more character
// painted in the editor's font.
TFakeSource KeywordLine(const std::string& after) {
  TFakeSource src;
  // The -1 means no background: the RTF writer opens no highlight group for such a run.
  src.paints[1] = {MakeFont("Courier New", 10, clBlue, fsBold), -1};
  // The second string has one byte per character, an index into paints. For after = " " the line
  // is "if " with the bytes 1, 1, 0, so the keyword takes paints[1] and the blank the editor's own
  // font.
  src.Add("if" + after, "\x01\x01" + std::string(after.size(), '\0'));
  return src;
}

// Two levels are open where this string ends: the page shell with its Times New Roman tag, then a
// second Body with the editor's background and three font tags for the editor's face, size and
// colour. A run that opens fewer tags inherits the rest from those three.
const std::string kHtmlPrologue =
    "<Html><Head><meta http-equiv=\"Content-Type\" content=\"text/html; "
    "charset=windows-1252\"></Head><Title>t.txt</Title><Body><font face=\"Times New Roman\">"
    "\r\n<Body BGCOLOR=\"#FFFFFF\">"
    "\r\n<font face=\"Courier New\"><font SIZE=\"2\"><font color=\"#000000\">";
// Closes in the reverse order of opening: the three editor tags, the inner Body, the page's font
// tag, then the outer Body and Html.
const std::string kHtmlEpilogue = "</font></font></font></Body></font></Body></Html>";

// The \rtf1 group stays open here. Entry f0 is the document's own face, f1 the editor's. The
// colour table depends on the paints of each test, so the tests insert theirs between this string
// and kRtfDocOpen.
const std::string kRtfHeader = "{\\rtf1\\ansi\\ansicpg1252 {\\fonttbl\r\n"
                               "{\\f0\\fcharset0 \\fnil Times New Roman;}\r\n"
                               "{\\f1\\fcharset0 Courier New;}\r\n"
                               "}\r\n";
// Together with the header's \rtf1 group five groups are now open: \rtf1, \plain, \f1, \fs20 and
// \cf0. That is why a whole export ends in five closing braces. RTF counts sizes in half-points,
// so 10 points become \fs20.
const std::string kRtfDocOpen = "\r\n{\\plain \r\n{\\f1 {\\fs20 \r\n{\\cf0 ";

} // namespace

TEST(HtmlWriter, KeywordExampleByteForByte) {
  TFakeSource src = KeywordLine(" ");
  // The keyword comes first on its line and opens face, size, bold and colour. The blank after it
  // has the same face and size, so it opens a colour tag alone and gets the other two from the
  // document level.
  EXPECT_EQ(
      Export<TDCHTMLExporter>(src),
      kHtmlPrologue +
          "<font face=\"Courier New\"><font SIZE=\"2\"><B><font color=\"#0000FF\">if</font></B></font></font>"
          "<font color=\"#000000\">&nbsp;</font>" +
          kHtmlEpilogue);
}

TEST(HtmlWriter, EmptyTextAndLineBreaks) {
  TFakeSource src;
  EXPECT_EQ(Export<TDCHTMLExporter>(src), kHtmlPrologue + kHtmlEpilogue);
  src.Add("a", std::string(1, '\0'));
  // An empty line has no run, so its whole output is one line break. Three lines give two breaks:
  // the first is written inside the run of "a", before its closing tags, and nothing follows "b".
  src.Add("", "");
  src.Add("b", std::string(1, '\0'));
  const std::string run = "<font face=\"Courier New\"><font SIZE=\"2\"><font color=\"#000000\">";
  EXPECT_EQ(Export<TDCHTMLExporter>(src), kHtmlPrologue + run + "a<BR>\r\n</font></font></font><BR>\r\n" +
                                              run + "b</font></font></font>" + kHtmlEpilogue);
}

TEST(HtmlWriter, TabAtColumnZeroIsNineSpacesAndSpecialsAreEscaped) {
  TFakeSource src;
  src.Add("\t<a href=\"x\">&\xE9", std::string(16, '\0'));
  std::string html = Export<TDCHTMLExporter>(src);
  std::string nbsp9;
  for (int i = 0; i < 9; ++i)
    nbsp9 += "&nbsp;";
  // The leading ">" ties the first blank to the end of a tag, so ten blanks would fail as surely
  // as eight. The byte E9 passes unchanged because the page declares windows-1252.
  EXPECT_NE(html.find(">" + nbsp9 + "&lt;a&nbsp;href=&quot;x&quot;&gt;&amp;\xE9</font>"), std::string::npos)
      << html;
}

TEST(HtmlWriter, FontTagsFollowTheirValuesAndBreakAfterOtherTags) {
  std::ostringstream out;
  TDCHTMLExporter x(out);
  x.BeginFontColor(clRed);
  x.BeginFontSize(10);
  x.BeginFontColor(clBlue);
  // The paragraph tag follows a font tag and starts on a new line, and so does the font tag after
  // it, while font tags in a row stay together. Blue is written again although it was the last
  // colour set: equal values are not dropped.
  x.BeginParagraph(1);
  x.BeginFontColor(clBlue);
  x.BeginFontSize(10);
  // An empty face still opens a tag, a bare <font> without an attribute.
  x.BeginFontName("");
  x.BeginFontSize(24);
  x.BeginFontName("A&B");
  x.BeginRow();
  x.BeginFontName("A&B");
  x.BeginFontColor(clRed);
  EXPECT_EQ(out.str(), "<font color=\"#FF0000\"><font SIZE=\"2\"><font color=\"#0000FF\">"
                       "\r\n<P Align=\"center\">\r\n<font color=\"#0000FF\"><font SIZE=\"2\"><font>"
                       "<font SIZE=\"6\"><font face=\"A&amp;B\">\r\n<TR>\r\n<font face=\"A&amp;B\">"
                       "<font color=\"#FF0000\">");
}

TEST(HtmlWriter, RunBackgroundsLeaveNoMark) {
  TFakeSource plain = KeywordLine("");
  TFakeSource marked = KeywordLine("");
  // The background is the sole difference between the two sources, so equal output shows that the
  // HTML writer drops it. The RTF writer does write a highlight for such a paint.
  marked.paints[1].back = clYellow;
  EXPECT_EQ(Export<TDCHTMLExporter>(plain), Export<TDCHTMLExporter>(marked));
}

TEST(HtmlWriter, SizeSteps) {
  // Pairs sit on both sides of each threshold: 8 and 9, 11 and 12, 13 and 14, 17 and 18, 23 and
  // 24, 35 and 36. Zero and negative sizes do not fall to step 1 but end in the top step, 7.
  const std::pair<int, int> cases[] = {{1, 1},  {8, 1},  {9, 2},  {10, 2}, {11, 2}, {12, 3},
                                       {13, 3}, {14, 4}, {17, 4}, {18, 5}, {23, 5}, {24, 6},
                                       {35, 6}, {36, 7}, {0, 7},  {-4, 7}};
  for (auto [points, step] : cases)
    EXPECT_EQ(HtmlSizeStep(points), step) << points << " points";
}

TEST(HtmlWriter, OperationsTheDriverDoesNotCall) {
  using Op = std::function<void(TDCHTMLExporter&)>;
  // The expected strings hold for a writer that has written nothing yet: here <P> has no line
  // break before it, whereas after a font tag it gets one. For images, an empty name writes
  // nothing, and one non-zero dimension is enough to write both, as 10 and 0 show.
  const std::pair<Op, std::string> cases[] = {
      {[](auto& x) { x.BeginParagraph(1); }, "<P Align=\"center\">"},
      {[](auto& x) {
         x.BeginDefParagraph();
         x.EndDefParagraph();
       },
       "<P Align=\"left\"></P>"},
      {[](auto& x) {
         // The HTML writer does not match ends to beginnings; it writes the closing tag that was
         // asked for, here </SMALL> after <BIG>.
         x.BeginBig();
         x.EndSmall();
       },
       "<BIG></SMALL>"},
      {[](auto& x) {
         x.BeginNumberedList();
         x.BeginNumberedItem();
       },
       "<ol>\r\n<li>"},
      {[](auto& x) {
         x.BeginBulletList();
         x.EndBulletItem();
         x.EndBulletList();
       },
       "<ul></li></ul>"},
      {[](auto& x) {
         x.BeginIndent();
         x.BeginSubscript();
         x.EndSuperscript();
       },
       "<blockquote><sub></sup>"},
      {[](auto& x) {
         // The target is a topic name, to which the writer adds ".html"; WriteFileLink takes its
         // file name as it is.
         x.BeginLink("topic", 0);
         x.EndLink();
       },
       "<A href=\"topic.html\"></A>"},
      {[](auto& x) {
         // In order: width, border, frame, rules, cell spacing and cell padding. Frame 7 becomes
         // "box" and rules 4 becomes "all".
         x.BeginTable({100, 1, 7, 4, 2, 3});
       },
       "<TABLE width=\"100\" border=\"1\" frame=\"box\" rules=\"all\" cellspacing=\"2\" cellpadding=\"3\">"},
      {[](auto& x) {
         // With an empty description the four measures are left out, but frame and rules are still
         // written, as "void" and "none". A cell width of 0 likewise leaves out the attribute.
         x.BeginTable({});
         x.BeginRow();
         x.BeginCell(0);
         x.BeginCell(50);
       },
       "<TABLE frame=\"void\" rules=\"none\">\r\n<TR>\r\n<TD><TD width=\"50\">"},
      {[](auto& x) { x.WriteSpaces(2); }, "&nbsp;&nbsp;"},
      {[](auto& x) { x.WriteImage("", 5, 5); }, ""},
      {[](auto& x) { x.WriteImage("a.png", 0, 0); }, "<img src=\"a.png\">"},
      {[](auto& x) { x.WriteImage("a.png", 10, 0); }, "<img src=\"a.png\" WIDTH=\"10\" HEIGHT=\"0\">"},
      {[](auto& x) { x.WriteRule(); }, "<HR>"},
      {[](auto& x) { x.WriteFileLink("t", "f.txt"); }, "<A href=\"f.txt\" target=\"_blank\">t</A>"},
      {[](auto& x) {
         x.BeginHighlight(clRed);
         x.EndHighlight();
       },
       ""},
      {[](auto& x) { x.BeginFontName("A\"B"); }, "<font face=\"A&quot;B\">"},
      {[](auto& x) {
         // System colours are resolved to fixed values, window text to black and window to white,
         // since a page cannot name them.
         x.BeginFontColor(clWindowText);
         x.BeginFontColor(clWindow);
       },
       "<font color=\"#000000\"><font color=\"#FFFFFF\">"},
  };
  for (const auto& [op, expected] : cases) {
    // A fresh writer for each case keeps line breaks that depend on the preceding tag out of the
    // next one. The text can be compared at once, without EndDocument, because this writer does
    // not hold it back.
    std::ostringstream out;
    TDCHTMLExporter x(out);
    op(x);
    EXPECT_EQ(out.str(), expected);
  }
}

TEST(HtmlWriter, PageIsADocumentAndTitleStaysText) {
  std::ostringstream out;
  TDCHTMLExporter x(out);
  // A page alone writes the outer shell that kHtmlPrologue begins with; the second Body and the
  // editor's font tags are not part of it.
  x.BeginPage("a<b>&c");
  x.EndPage();
  EXPECT_EQ(
      out.str(),
      "<Html><Head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=windows-1252\"></Head><Title>a&lt;b&gt;&amp;c</Title><Body><font face=\"Times New Roman\">"
      "</font></Body></Html>");
}

// File names are UTF-8: the title is in the document's code page, with references for the rest.
TEST(HtmlWriter, TitleIsInTheDocumentsCodePage) {
  // In 1252 the two bytes C3 A9 become E9, while alpha, U+03B1, has no place there and becomes
  // &#945;. In 1251 it is the Cyrillic letter that gets E9, and U+00E9 becomes &#233;. The "<" is
  // escaped in addition to the conversion.
  const struct {
    int codePage;
    std::string title, expected;
  } cases[] = {
      {1252, "Caf\xC3\xA9 \xCE\xB1<.txt", "Caf\xE9 &#945;&lt;.txt"},
      {1251, "\xD1\x87\xD0\xB0\xD0\xB9 \xC3\xA9", "\xF7\xE0\xE9 &#233;"},
      {1252, "raw\xE9", "raw\xE9"}, // not UTF-8: taken as it is
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    TDCHTMLExporter x(out);
    // Set before BeginDocument, since both the charset and the bytes of the title depend on it.
    x.CodePage = c.codePage;
    x.BeginDocument(c.title);
    x.EndDocument();
    EXPECT_NE(out.str().find("charset=windows-" + std::to_string(c.codePage) + "\"></Head><Title>" +
                             c.expected + "</Title>"),
              std::string::npos)
        << out.str();
  }
}

TEST(RtfWriter, KeywordExampleByteForByte) {
  TFakeSource src = KeywordLine("\t");
  // The colour indexes follow the table: the editor's black is 0 and the keyword's blue 1. Four
  // groups close after "if", for face, size, bold and colour; the tab then needs a colour group
  // alone.
  EXPECT_EQ(Export<TDCRTFExporter>(src),
            kRtfHeader + "{\\colortbl\r\n\\red0\\green0\\blue0;\r\n\\red0\\green0\\blue255;\r\n}\r\n" +
                kRtfDocOpen +
                "{\\f1 {\\fs20 \r\n{\\b \r\n{\\cf1 if}}}}"
                "{\\cf0 \\tab }"
                "}}}}}");
}

TEST(RtfWriter, EmptyTextIsPrologueDocumentLevelAndFiveBraces) {
  TFakeSource src;
  // Black is in the colour table even without text, because the document level refers to it as
  // \cf0.
  EXPECT_EQ(Export<TDCRTFExporter>(src),
            kRtfHeader + "{\\colortbl\r\n\\red0\\green0\\blue0;\r\n}\r\n" + kRtfDocOpen + "}}}}}");
}

TEST(RtfWriter, EscapesBackslashBracesAndEightBitBytes) {
  TFakeSource src;
  // Bytes above 7F become \' and two upper-case hex digits. The words "my_page" and "rtf1\ansi"
  // look like control words; the doubled backslash keeps the second one text, and the first must
  // not turn into a page break.
  src.Add("a\\b{c}\xFF\xE9\x80 my_page rtf1\\ansi", std::string(24, '\0'));
  src.Add("x", "\0");
  std::string rtf = Export<TDCRTFExporter>(src);
  EXPECT_NE(rtf.find("{\\cf0 a\\\\b\\{c\\}\\'FF\\'E9\\'80 my_page rtf1\\\\ansi}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("{\\line \r\n}"), std::string::npos);
  EXPECT_EQ(rtf.find("fonttbl"), rtf.rfind("fonttbl")) << "text never starts a second table";
  EXPECT_EQ(rtf.find("\\page"), std::string::npos);
}

TEST(RtfWriter, FontAndColourTables) {
  TFakeSource src;
  src.paints[1] = {MakeFont("Arial", 10, clBlack), -1};
  src.paints[2] = {MakeFont("arial", 10, clRed), clYellow};
  src.paints[3] = {MakeFont("Times New Roman", 10, clRed), clWhite};
  src.Add("abc", "\x01\x02\x03");
  std::string rtf = Export<TDCRTFExporter>(src);
  // Runs do not share f0: the third paint asks for Times New Roman and gets an entry of its own,
  // f3, although f0 has the same name.
  EXPECT_NE(
      rtf.find("{\\fonttbl\r\n{\\f0\\fcharset0 \\fnil Times New Roman;}\r\n{\\f1\\fcharset0 Courier New;}\r\n"
               "{\\f2\\fcharset0 Arial;}\r\n{\\f3\\fcharset0 Times New Roman;}\r\n}\r\n"),
      std::string::npos)
      << rtf;
  // Red is used by two runs and has one entry. Yellow comes third, hence \highlight2 in the text.
  // White, the editor's background, needs no highlight and gets no entry.
  EXPECT_NE(rtf.find("{\\colortbl\r\n\\red0\\green0\\blue0;\r\n\\red255\\green0\\blue0;\r\n"
                     "\\red255\\green255\\blue0;\r\n}\r\n"),
            std::string::npos)
      << rtf;
  // "arial" finds the table's "Arial"; the editor's background writes no highlight.
  EXPECT_NE(rtf.find("{\\cf0 a}}}{\\f2 {\\cf1 {\\highlight2 b}}}{\\f3 {\\cf1 c}}"), std::string::npos) << rtf;
}

TEST(RtfWriter, OperationsTheDriverDoesNotCall) {
  using Op = std::function<void(TDCRTFExporter&)>;
  // EndDocument closes the \rtf1 and \plain groups whether or not BeginDocument opened them, so
  // the loop below adds "}}" to each expected string.
  const std::pair<Op, std::string> cases[] = {
      {[](auto& x) {
         x.BeginParagraph(2);
         x.EndParagraph();
       },
       "{\\par \\qr \r\n\\par\\pard}"},
      {[](auto& x) {
         x.BeginDefParagraph();
         x.EndDefParagraph();
       },
       "{\r\n{\\keepn\\par}\r\n}"},
      {[](auto& x) {
         x.BeginNumberedList();
         x.EndNumberedList();
       },
       "{\r\n{\\par}\r\n{\\pntext}\r\n{\\pn\\pnlvlbody\\pnstart1{\\pntxta .}}\r\n}"},
      {[](auto& x) { x.BeginBulletList(); }, "{\r\n{\\par}\r\n{\\pntext}\r\n{\\pn\\pnlvlblt}\r\n"},
      {[](auto& x) {
         x.BeginBulletItem();
         x.EndBulletItem();
       },
       "{\r\n{\\pntext}\r\n{\\pntxtb\\'b7}\r\n\\par}"},
      {[](auto& x) {
         x.BeginNumberedItem();
         x.EndNumberedItem();
       },
       "{\r\n{\\pntext}\r\n{\\pntxtb\\pndec}\r\n\\par}"},
      {[](auto& x) {
         x.BeginIndent();
         x.EndIndent();
       },
       "{\\pard\\li500 \r\n\\par}"},
      {[](auto& x) {
         x.BeginSubscript();
         x.BeginSuperscript();
         x.EndSuperscript();
         x.EndSubscript();
       },
       "{\\sub \r\n{\\super \r\n}}"},
      {[](auto& x) {
         x.BeginBig();
         x.EndBig();
         // Gives 30 half-points again, not a larger size, so EndBig has taken the first step back.
         x.BeginBig();
       },
       "{\\fs30 \r\n}{\\fs30 \r\n"},
      {[](auto& x) {
         // Each call takes off six half-points, 18, 12, 6, and the fourth stops at 1 instead of
         // reaching 0. Both 18 here and 30 for BeginBig are one step away from 24.
         for (int i = 0; i < 4; ++i)
           x.BeginSmall();
       },
       "{\\fs18 \r\n{\\fs12 \r\n{\\fs6 \r\n{\\fs1 \r\n"},
      {[](auto& x) {
         x.BeginFontSize(12);
         x.BeginStrikeOut();
         x.BeginUnderline();
         x.BeginItalic();
       },
       "{\\fs24 \r\n{\\strike \r\n{\\ul \r\n{\\i \r\n"},
      {[](auto& x) {
         // The target goes into hidden text, \v. The second argument selects the underline and the
         // window: 1 gives a single underline and the bare topic, 0 and 2 a double one and ">main"
         // or ">second" after the topic.
         x.BeginLink("topic", 1);
         x.EndLink();
       },
       "{\\ul \r\n{\\v topic}\r\n}"},
      {[](auto& x) {
         x.BeginLink("topic", 0);
         x.EndLink();
       },
       "{\\uldb \r\n{\\v topic>main}\r\n}"},
      {[](auto& x) {
         x.BeginLink("topic", 2);
         x.EndLink();
       },
       "{\\uldb \r\n{\\v topic>second}\r\n}"},
      {[](auto& x) { x.WriteSpaces(3); }, "   "},
      {[](auto& x) { x.WriteImage("a.bmp", 1, 2); }, " \\{bmc a.bmp\\}"},
      {[](auto& x) { x.WriteRule(); }, "\\par\\pard\\brdrt\\brdrs{\\f0\\fs2\\cf0  }\\par\\pard "},
      {[](auto& x) { x.WriteFileLink("t", "f.txt"); }, "{\\uldb t}{\\v *!ExecFile('f.txt')}"},
      {[](auto& x) {
         x.BeginPage("Intro");
         x.EndPage();
       },
       "{\r\n{\\page}#{\\footnote Intro}${\\footnote Intro}K{\\footnote Intro}\r\n}"},
      {[](auto& x) {
         // \cellx gives the right edge of a cell, summed from the left: width 100 becomes 1500,
         // and width 0 counts as 1440, so the second edge is 2940. The edges stand before the text
         // of the first cell although the second width is not known until later, so the row cannot
         // be put together before its cells are complete.
         x.BeginTable({});
         x.BeginRow();
         x.BeginCell(100);
         x.WriteStr("a");
         x.EndCell();
         x.BeginCell(0);
         x.WriteStr("b");
         x.EndCell();
         x.EndRow();
         x.EndTable();
       },
       "{\\trowd\\cellx1500\\cellx2940\r\n\\pard \\intbl a\\cell\r\n\\pard \\intbl "
       "b\\cell\r\n\\row\\pard}\r\n"},
  };
  for (const auto& [op, expected] : cases) {
    std::ostringstream out;
    TDCRTFExporter x(out);
    op(x);
    EXPECT_EQ(out.str(), "") << "nothing reaches the stream before the document ends";
    x.EndDocument();
    EXPECT_EQ(out.str(), expected + "}}");
  }
}

TEST(RtfWriter, ParagraphSpacingAndCodePageInTheHeader) {
  std::ostringstream out;
  TDCRTFExporter x(out);
  // Both distances go into the \plain group that encloses the text. Code page 1251 shows twice, as
  // \ansicpg1251 and as the font's character set 204. No colour was used, so there is no colour
  // table.
  x.ParSpaceBefore = 5;
  x.ParSpaceAfter = 7;
  x.CodePage = 1251;
  x.BeginDocument("t");
  x.EndDocument();
  EXPECT_EQ(out.str(),
            "{\\rtf1\\ansi\\ansicpg1251 {\\fonttbl\r\n{\\f0\\fcharset204 \\fnil Times New Roman;}\r\n}\r\n"
            "\r\n{\\plain\\sb5\\sa7 \r\n}}");
}

namespace {
// Fails in the middle of a line, after several groups are open.
class TFailingRtf : public TDCRTFExporter {
public:
  using TDCRTFExporter::TDCRTFExporter;
  void WriteStr(std::string_view t) override {
    // Text other than "boom" goes to the real writer, so the groups open at the failure are those
    // of a normal export.
    if (t == "boom")
      throw std::runtime_error("disk gone");
    TDCRTFExporter::WriteStr(t);
  }
};
} // namespace

TEST(RtfWriter, AnInterruptedExportIsStillBalanced) {
  TFakeSource src;
  // This paint opens a group for face, size, bold, italic, colour and highlight, so many are open
  // when the second line fails.
  src.paints[1] = {MakeFont("Arial", 14, clRed, fsBold | fsItalic), clYellow};
  src.Add("first", std::string(5, '\x01'));
  src.Add("boom", std::string(4, '\x01'));
  std::ostringstream out;
  TFailingRtf x(out);
  // The exception reaches the caller, and the document must already be closed by then: x still
  // exists when the stream is read below, so its destructor cannot have done it.
  EXPECT_THROW(ExportText(src, x), std::runtime_error);
  std::string rtf = out.str();
  ASSERT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252 ", 0), 0u);
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    // Skips the character after a backslash, so that an escaped brace in the text does not count
    // as a group.
    if (rtf[i] == '\\') {
      ++i;
      continue;
    }
    depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
    // Checked at each step, because a brace closed too early could be balanced by a later one and
    // leave the total at 0.
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
  EXPECT_NE(rtf.find("first"), std::string::npos);
}

TEST(Writers, VeryLongLinesEscapeLikeShortOnes) {
  // The expected text is built here one character at a time, independently of the writers, from a
  // 12-character pattern that mixes escaped and plain characters until the line passes 200000.
  std::string line;
  while (line.size() < 200000)
    line += "ab <{\\\xFF}&\"x ";
  std::string html, rtf;
  for (char c : line) {
    switch (c) {
    case ' ':
      html += "&nbsp;";
      break;
    case '<':
      html += "&lt;";
      break;
    case '&':
      html += "&amp;";
      break;
    case '"':
      html += "&quot;";
      break;
    default:
      html += c;
    }
    // Braces and backslashes are special in RTF alone; in the HTML text they pass through the
    // default branch unchanged.
    if (c == '{' || c == '}' || c == '\\')
      rtf += '\\';
    rtf += c == '\xFF' ? std::string("\\'FF") : std::string(1, c); // the only 8-bit byte
  }
  TFakeSource src;
  src.Add(line, std::string(line.size(), '\0'));
  // The tag end in front and the closing tag behind show that the long line is written as one
  // unbroken run.
  EXPECT_NE(Export<TDCHTMLExporter>(src).find(">" + html + "</font>"), std::string::npos);
  EXPECT_NE(Export<TDCRTFExporter>(src).find(" " + rtf + "}"), std::string::npos);
}
