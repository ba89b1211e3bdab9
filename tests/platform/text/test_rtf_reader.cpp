/*
 * Checks what ReadRtf makes of RTF and of plain text, by comparing the text, positions, formats
 * and error report it returns with values written out by hand. Text takes one path in most tests:
 * the reader's UTF-16 goes through utf8 and then shown, which turns control characters into
 * visible marks, so an expectation is a short UTF-8 literal. To look at formatting, a test takes a
 * run by index or finds it by its text with runWith. The tests share only these helpers and the
 * constant kWriterDoc, so they can run in any order. The last test reads fixture files and needs
 * the external program unrtf as a second opinion.
 */
#include "platform/text/RtfReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace qb;

namespace {

// Encodes UTF-16 by hand, without calling a converter of the platform under test, so an error
// there cannot cancel itself out in the comparison.
std::string utf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate takes the next unit with it, and the increment of i consumes that unit. For
    // D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate at the very
    // end has no partner and is encoded alone in three bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0x800)
      out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
      out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    else
      out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return out;
}

// The text with paragraph ends as "|" and line breaks as "/", readable in expectations.
std::string shown(const TRichText& t) {
  std::string s = utf8(t.PlainText());
  // Replacing after the conversion works bytewise because UTF-8 uses bytes below 0x80 only for
  // ASCII, so no part of a longer sequence can be hit. The mapping is one way: a literal "|", "/"
  // or ">" in a sample would look the same as a mark.
  for (char& c : s) {
    if (c == '\r')
      c = '|';
    if (c == '\v')
      c = '/';
    if (c == '\t')
      c = '>';
  }
  return s;
}

// Returns the first run that holds the whole text; a text spread over two runs is not found and
// gives nullopt. Runs share their formats by address, so keep the document alive while the result
// is in use.
std::optional<TTextRun> runWith(const TRichText& t, const std::u16string& text) {
  for (const TParagraph& p : t.Paragraphs())
    for (const TTextRun& r : p.Runs)
      if (r.Text.find(text) != std::u16string::npos)
        return r;
  return std::nullopt;
}

// The shape our RTF writer produces for two lines: a bold blue keyword, a tab, an escaped text.
const char* kWriterDoc = "{\\rtf1\\ansi{\\fonttbl\r\n{\\f0\\fcharset1 \\fnil Times New "
                         "Roman;}\r\n{\\f1\\fcharset1 Courier New;}\r\n}\r\n"
                         "{\\colortbl\r\n\\red0\\green0\\blue0;\r\n\\red0\\green0\\blue255;\r\n}\r\n"
                         "\r\n{\\plain \r\n{\\f1 {\\fs20 \r\n{\\cf0 "
                         "{\\f1 {\\fs20 \r\n{\\b \r\n{\\cf1 int}}}}{\\cf0 \\tab }{\\cf0 a\\\\b\\{c\\}\\'FF}"
                         "{\\line \r\n}{\\cf0 x;}"
                         "}}}}}";

} // namespace

// The line ends between the groups of kWriterDoc are layout of the file and must not reach the
// text. The 14 positions are "int", the tab, the seven characters from "a" to the byte FF, the
// line break and "x;".
TEST(RtfReader, ReadsTheWritersDocument) {
  TRtfReadResult r = ReadRtf(kWriterDoc);
  EXPECT_TRUE(r.Report.Complete) << r.Report.Message;
  EXPECT_EQ(shown(r.Text), "int>a\\b{c}\xC3\xBF/x;");
  EXPECT_EQ(r.Text.TextLength(), 14);
  ASSERT_EQ(r.Text.ParagraphCount(), 1u);
  std::optional<TTextRun> kw = runWith(r.Text, u"int");
  // An assertion rather than an expectation, because the lines below dereference the optional.
  ASSERT_TRUE(kw);
  EXPECT_EQ(kw->Format.FaceName, "Courier New");
  EXPECT_EQ(kw->Format.SizeHalfPoints, 20);
  EXPECT_EQ(kw->Format.Style, fsBold);
  EXPECT_EQ(kw->Format.Color, clBlue);
  std::optional<TTextRun> rest = runWith(r.Text, u"x;");
  ASSERT_TRUE(rest);
  // Bold was set in a group that is closed by now, so the later text must be back to no style.
  EXPECT_EQ(rest->Format.Style, 0);
  EXPECT_EQ(rest->Format.Color, clBlack); // colour 0 is a real entry of this table
  // The family word before the face name is not part of it.
  TRtfReadResult f0 = ReadRtf("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset1 \\fnil Times New Roman;}}\\f0 x}");
  EXPECT_EQ(f0.Text.Paragraph(0).Runs[0].Format.FaceName, "Times New Roman");
}

TEST(RtfReader, CountsPositionsLikeTheControl) {
  struct Case {
    const char* rtf;
    const char* text;
    // Counts UTF-16 units, with one for a paragraph mark between paragraphs and none for the last
    // one. "one\par two\par" gives 3 + 1 + 3 = 7.
    int length;
    std::size_t paragraphs;
  } cases[] = {
      {"{\\rtf1 a\\line b\\par c}", "a/b|c", 5, 2},
      {"{\\rtf1 one\\par two\\par}", "one|two", 7, 2}, // the final mark is the control's own
      {"{\\rtf1 one\\par\\par}", "one|", 4, 2},
      {"{\\rtf1 }", "", 0, 1},
      {"{\\rtf1 a\\page b}", "a|b", 3, 2},
      {"{\\rtf1 x\\\r\ny}", "x|y", 3, 2}, // backslash + line end is \par
      {"{\\rtf1 a\r\n\r\nb\tc}", "ab>c", 4, 1},
      {"{\\rtf1 \\emdash\\~\\bullet\\lquote\\rdblquote}",
       "\xE2\x80\x94\xC2\xA0\xE2\x80\xA2\xE2\x80\x98\xE2\x80\x9D", 5, 1},
  };
  for (const Case& c : cases) {
    TRtfReadResult r = ReadRtf(c.rtf);
    EXPECT_EQ(shown(r.Text), c.text) << c.rtf;
    EXPECT_EQ(r.Text.TextLength(), c.length) << c.rtf;
    EXPECT_EQ(r.Text.ParagraphCount(), c.paragraphs) << c.rtf;
    // Walks the paragraphs to prove that they join without gaps. In "a/b|c" the first starts at 0
    // and has three characters, but its Length counts the mark too, so the second starts at 4.
    int start = 0;
    for (const TParagraph& p : r.Text.Paragraphs()) {
      EXPECT_EQ(p.Start, start) << c.rtf;
      EXPECT_EQ(std::u16string(p.Text), r.Text.PlainText().substr(p.Start, p.TextLength())) << c.rtf;
      std::u16string runs;
      for (const TTextRun& run : p.Runs)
        runs += run.Text;
      // The runs of a paragraph must cover its text completely and in order, with the mark left
      // out.
      EXPECT_EQ(runs, std::u16string(p.Text)) << c.rtf;
      start += p.Length();
    }
  }
  // \page ends a paragraph as \par does, but also sets a flag on the paragraph it ends.
  TRtfReadResult pb = ReadRtf("{\\rtf1 a\\page b}");
  EXPECT_TRUE(pb.Text.Paragraph(0).PageBreak);
  EXPECT_EQ(pb.Text.ParagraphAt(0), 0u);
  EXPECT_EQ(pb.Text.ParagraphAt(1), 0u); // the mark belongs to its paragraph
  EXPECT_EQ(pb.Text.ParagraphAt(2), 1u);
  // Position 3 is the end of the text, after the last character; it still belongs to the last
  // paragraph instead of being out of range.
  EXPECT_EQ(pb.Text.ParagraphAt(3), 1u);
}

TEST(RtfReader, DecodesBytesAndUnicode) {
  struct Case {
    const char* rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1\\ansi caf\\'e9 \\'80}", "caf\xC3\xA9 \xE2\x82\xAC"},                 // 1252 by default
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0}", "\xD0\x9F\xD1\x80"},                // document code page
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 \\'cf}", "\xD0\x9F"}, // font charset
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \\'82\\'a0}",
       "\xE3\x81\x82"}, // double-byte
      {"{\\rtf1 \\u8364?x}", "\xE2\x82\xAC"
                             "x"},
      {"{\\rtf1 \\uc2\\u8364\\'80\\'80x}", "\xE2\x82\xAC"
                                           "x"},
      {"{\\rtf1 \\uc0\\u8364 x}", "\xE2\x82\xAC"
                                  "x"},
      {"{\\rtf1 \\u-3913?}", "\xEF\x82\xB7"},                   // negative values wrap to 16 bits
      {"{\\rtf1 \\u55357?\\u56832?}", "\xF0\x9F\x98\x80"},      // surrogate pair
      {"{\\rtf1 {\\u8364}?}", "\xE2\x82\xAC?"},                 // the group end stops the skipping
      {"{\\rtf1\\ansi \\'81}", "\xC2\x81"},                     // undefined byte kept as U+0081
      {"{\\rtf1\\ansi\\ansicpg99999 caf\\'e9}", "caf\xC3\xA9"}, // unknown code page: 1252
      {"{\\rtf1 a\\'00b\\'1Fc\x01"
       "d\\'09e}",
       "abcd>e"}, // control bytes are not text
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(ReadRtf(c.rtf).Text), c.text) << c.rtf;
}

// The writer's text escaped and in the code page's font set reads as its earlier raw-byte form did.
TEST(RtfReader, EscapedAndRawTextReadAlike) {
  // The raw forms use \fcharset1, which leaves the choice to the document's code page, while the
  // escaped forms name the charset in the font. Both ways must lead to the same decoding: D7 is
  // U+0427 in the second pair.
  const struct {
    const char* escaped;
    const char* raw;
    const char* text;
  } cases[] = {
      {"{\\rtf1\\ansi\\ansicpg1252 {\\fonttbl{\\f0\\fcharset0 Courier New;}}\\f0 Caf\\'E9 \\'80 \\'93q\\'94}",
       "{\\rtf1\\ansi {\\fonttbl{\\f0\\fcharset1 Courier New;}}\\f0 Caf\xE9 \x80 \x93q\x94}",
       "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"{\\rtf1\\ansi\\ansicpg1251 {\\fonttbl{\\f0\\fcharset204 Courier New;}}\\f0 \\'D7\\'E0\\'E9 "
       "\\'81\\'90}",
       "{\\rtf1\\ansi\\ansicpg1251 {\\fonttbl{\\f0\\fcharset1 Courier New;}}\\f0 \xD7\xE0\xE9 \x81\x90}",
       "\xD0\xA7\xD0\xB0\xD0\xB9 \xD0\x83\xD1\x92"},
  };
  for (const auto& c : cases) {
    TRtfReadResult escaped = ReadRtf(c.escaped), raw = ReadRtf(c.raw);
    EXPECT_EQ(shown(escaped.Text), c.text) << c.escaped;
    EXPECT_EQ(shown(raw.Text), c.text) << c.raw;
    // These references point into the two documents, which is why the results are held in named
    // variables. Only the first run is compared, as the samples do not change format within the
    // text.
    const TCharFormat& e = escaped.Text.Paragraph(0).Runs[0].Format;
    const TCharFormat& r = raw.Text.Paragraph(0).Runs[0].Format;
    EXPECT_EQ(e.FaceName, r.FaceName);
    EXPECT_EQ(e.SizeHalfPoints, r.SizeHalfPoints);
  }
}

// An unknown word alone is dropped and the text after it stays, but after \* the whole group goes.
// Of a field only the result is text, not the instruction. The four bytes after "\bin4 " are the
// data "{}}{"; read as markup, their second closing brace would end the document and " end" would
// be lost.
TEST(RtfReader, SkipsDestinationsItDoesNotShow) {
  const char* rtf = "{\\rtf1{\\*\\unknowndest secret}{\\stylesheet{\\s1 Heading;}}{\\info{\\title T}}"
                    "{\\pict\\pngblip 89504e47}{\\*\\generator W}\\unknownword kept "
                    "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt shown}}{\\v hidden}"
                    "{\\object{\\objdata 0102}}\\bin4 {}}{ end}";
  TRtfReadResult r = ReadRtf(rtf);
  EXPECT_EQ(shown(r.Text), "kept shown end");
  EXPECT_TRUE(r.Report.Complete) << r.Report.Message;
}

// Runs split where the character format changes, giving A, B and C. The paragraph words stand
// after the letter C and still apply to its paragraph, because the format in force at the \par is
// the one that counts.
TEST(RtfReader, ReadsCharacterAndParagraphFormats) {
  const char* rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier "
                    "New;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green255\\blue0;}"
                    "\\f1\\fs30\\b\\i\\ul\\strike\\cf1\\highlight2 A\\b0\\ulnone\\cb0 B\\plain C"
                    "\\qc\\li720\\ri360\\fi-180\\sb120\\sa60\\tx2880\\tx1440\\par"
                    "\\pard\\qr D\\par\\pard\\qj E}";
  TRtfReadResult r = ReadRtf(rtf);
  ASSERT_EQ(r.Text.ParagraphCount(), 3u);
  const TRunRange runs = r.Text.Paragraph(0).Runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].Format.FaceName, "Courier New");
  EXPECT_EQ(runs[0].Format.SizeHalfPoints, 30);
  EXPECT_EQ(runs[0].Format.Style, fsBold | fsItalic | fsUnderline | fsStrikeOut);
  EXPECT_EQ(runs[0].Format.Color, clRed);
  EXPECT_EQ(runs[0].Format.BackColor, clLime);
  EXPECT_EQ(runs[1].Format.Style, fsItalic | fsStrikeOut);
  EXPECT_EQ(runs[1].Format.BackColor, clNone); // entry 0 is "auto"
  // The sample sets no default font number, so \plain falls back to font 0 of the table, even
  // though \f1 was in use.
  EXPECT_EQ(runs[2].Format.FaceName, "Arial"); // \plain: the default font, 12 points
  EXPECT_EQ(runs[2].Format.SizeHalfPoints, 24);
  EXPECT_EQ(runs[2].Format.Style, 0);
  const TParaFormat& pf = r.Text.Paragraph(0).Format;
  EXPECT_EQ(pf.Alignment, TParaAlignment::paCenter);
  EXPECT_EQ(pf.LeftIndent, 720);
  EXPECT_EQ(pf.RightIndent, 360);
  EXPECT_EQ(pf.FirstIndent, -180);
  EXPECT_EQ(pf.SpaceBefore, 120);
  EXPECT_EQ(pf.SpaceAfter, 60);
  // The stops were given as 2880 and then 1440; they are stored in ascending order.
  EXPECT_EQ(pf.Tabs, (std::vector<int>{1440, 2880}));
  EXPECT_EQ(r.Text.Paragraph(1).Format.Alignment, TParaAlignment::paRight);
  EXPECT_EQ(r.Text.Paragraph(1).Format.LeftIndent, 0); // \pard
  // No \par follows E, so the end of the document must give the last paragraph its format.
  EXPECT_EQ(r.Text.Paragraph(2).Format.Alignment, TParaAlignment::paJustify);
}

// Damage must not cost the text already read. The byte in a message counts from 0: in "{\rtf1 ab}}
// cd" the brace at 9 closes the document and the surplus one is at 10. Bad hex digits are not
// reported: \' is dropped and "zz" stays as text. An oversized \bin also swallows the closing
// brace, hence the unclosed group.
TEST(RtfReader, MalformedInputReadsWhatItCanAndSaysWhere) {
  struct Case {
    std::string rtf;
    std::string text;
    std::string message; // part of the report's message
  } cases[] = {
      {"{\\rtf1 abc", "abc", "1 group(s) not closed"},
      {"{\\rtf1 {\\b abc", "abc", "2 group(s) not closed"},
      {"{\\rtf1 ab}} cd", "ab", "data after the end of the document at byte 10"},
      {"{\\rtf1 ab\\'4", "ab", "truncated escape"},
      {"{\\rtf1 ab\\", "ab", "truncated control word"},
      {"{\\rtf1 ab\\'zz}", "abzz", ""},
      {"{\\rtf1 \\fs99999999999999999999999 big\\li-99999999999999 x}", "bigx", ""},
      // Binary data longer than the file takes the rest of it.
      {"{\\rtf1 a\\bin99999999999 b}", "a", "1 group(s) not closed"},
  };
  for (const Case& c : cases) {
    TRtfReadResult r = ReadRtf(c.rtf);
    EXPECT_EQ(shown(r.Text), c.text) << c.rtf;
    // An empty message stands for input that must be reported as complete, however odd it looks.
    if (c.message.empty()) {
      EXPECT_TRUE(r.Report.Complete) << c.rtf << ": " << r.Report.Message;
    } else {
      EXPECT_FALSE(r.Report.Complete) << c.rtf;
      EXPECT_NE(r.Report.Message.find(c.message), std::string::npos) << c.rtf << ": " << r.Report.Message;
    }
  }
  // Numbers too long for an integer must end at a limit of the property, keeping their sign,
  // instead of wrapping around to some arbitrary value.
  TRtfReadResult huge = ReadRtf("{\\rtf1 \\fs99999999999999999999999 x\\li-99999999999999\\par}");
  EXPECT_EQ(huge.Text.Paragraph(0).Runs[0].Format.SizeHalfPoints, 3276);
  EXPECT_EQ(huge.Text.Paragraph(0).Format.LeftIndent, -31680);
}

TEST(RtfReader, DeepNestingNeitherCrashesNorLosesText) {
  // Ten thousand inner groups have to be within the nesting limit. Bold is set in the innermost
  // one, so y is plain only if the closing braces restore the outer state.
  std::string deep = "{\\rtf1 " + std::string(10000, '{') + "\\b x" + std::string(10000, '}') + "y}";
  TRtfReadResult r = ReadRtf(deep);
  EXPECT_TRUE(r.Report.Complete) << r.Report.Message;
  EXPECT_EQ(shown(r.Text), "xy");
  EXPECT_EQ(r.Text.Paragraph(0).Runs[0].Format.Style, fsBold);
  EXPECT_EQ(r.Text.Paragraph(0).Runs[1].Format.Style, 0);

  // This depth is past the limit. Reading stops there with a report, so "a" from before the braces
  // is kept and "b" behind them is not.
  std::string deeper = "{\\rtf1 a" + std::string(300000, '{') + "b";
  TRtfReadResult d = ReadRtf(deeper);
  EXPECT_FALSE(d.Report.Complete);
  EXPECT_NE(d.Report.Message.find("nested deeper"), std::string::npos) << d.Report.Message;
  EXPECT_EQ(shown(d.Text), "a");
}

// Without an RTF header the bytes are taken as text. CR LF and a lone LF both end a paragraph, and
// the final line end adds no empty one. Empty input still has one paragraph, so callers can rely
// on Paragraph(0).
TEST(RtfReader, InputThatIsNotRtfIsReadAsPlainText) {
  TRtfReadResult r = ReadRtf("line one\r\nline\ttwo\nthree\n");
  EXPECT_TRUE(r.Report.PlainText);
  EXPECT_EQ(shown(r.Text), "line one|line>two|three");
  TRtfReadResult e = ReadRtf("");
  EXPECT_EQ(e.Text.TextLength(), 0);
  EXPECT_EQ(e.Text.ParagraphCount(), 1u);
}

TEST(RtfReader, ReadsFilesInOtherProgramsShapes) {
  QTEST_REQUIRE_TOOL("unrtf", "unrtf");
  struct Case {
    const char* file;
    const char* text;
    std::vector<std::string> unrtfWords; // what the independent reader finds too
  } cases[] = {
      {"wordpad.rtf",
       "Hello bold red text|\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82|col1>col2/next|marked plain "
       "italic under "
       "gone|caf\xC3\xA9 \xE2\x82\xAC euro",
       {"Hello", "bold red", "col1", "next", "marked", "gone", "euro"}},
      {"word.rtf",
       "Intro with a link and a picture here.|Green bold both after|\xE3\x81\x82\xE3\x81\x84 kana|"
       "\xE6\x97\xA5\xEF\x82\xB7x|before break|after break",
       {"Intro with a link", "Green bold both after", "kana", "before break", "after break"}},
  };
  for (const Case& c : cases) {
    std::string path = std::string(QUORBEL_TEST_DIR) + "/fixtures/" + c.file;
    TRtfReadResult r = ReadRtf(qtest::readFile(path));
    EXPECT_TRUE(r.Report.Complete) << c.file << ": " << r.Report.Message;
    EXPECT_EQ(shown(r.Text), c.text) << c.file;
    qtest::RunResult u = qtest::run({"unrtf", "--text", "--nopict", path});
    ASSERT_EQ(u.exitCode, 0) << u.err;
    // Only the words are looked for, since the other program lays out its output in its own way;
    // the exact text is checked against the literal above.
    for (const std::string& w : c.unrtfWords)
      EXPECT_NE(u.out.find(w), std::string::npos) << c.file << ": " << w;
  }
  TRtfReadResult w = ReadRtf(qtest::readFile(std::string(QUORBEL_TEST_DIR) + "/fixtures/word.rtf"));
  // Index 4 is "before break": the flag sits on the paragraph that the break ends, not on the one
  // after it.
  EXPECT_TRUE(w.Text.Paragraph(4).PageBreak);
  std::optional<TTextRun> link = runWith(w.Text, u"link");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Format.Color, clBlue);
  // Tests the single bit, so other styles on the link would not fail this.
  EXPECT_TRUE(link->Format.Style & fsUnderline);
  EXPECT_EQ(runWith(w.Text, u"Green")->Format.Color, clGreen);
  TRtfReadResult wp = ReadRtf(qtest::readFile(std::string(QUORBEL_TEST_DIR) + "/fixtures/wordpad.rtf"));
  EXPECT_EQ(wp.Text.Paragraph(2).Format.LeftIndent, 720);
  EXPECT_EQ(wp.Text.Paragraph(2).Format.Tabs, std::vector<int>{1440});
  EXPECT_EQ(runWith(wp.Text, u"marked")->Format.BackColor, clYellow);
  EXPECT_EQ(runWith(wp.Text, u"bold red")->Format.Color, clRed);
}
