// The export driver: which operations it calls, in which order, for which runs.
#include "ExportFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace qb;
using qtest::MakeFont;
using qtest::TFakeSource;
using qtest::TRecorder;

namespace {

using TLog = std::vector<std::string>;

// Each call has its own recorder, so one source can be driven several times without mixing the
// logs. If the export throws, the log is lost, which is why the error test builds its recorder
// itself.
TLog Drive(TFakeSource& src, bool keepsTabs = false) {
  std::ostringstream out;
  TRecorder rec(out, keepsTabs);
  ExportText(src, rec);
  return rec.log;
}

// Follows from the defaults of TFakeSource: its title, white (16777215) behind black (0), and
// Courier New at 10. A test that changes the editor's font cannot use it.
const TLog kPrologue = {"BeginDocument(t.txt)", "SetBackgroundColor(16777215)",
                        "BeginFontNameCharset(Courier New)", "BeginFontSize(10)", "BeginFontColor(0)"};
// Closes what the prologue opened, in reverse order.
const TLog kEpilogue = {"EndFontColor", "EndFontSize", "EndFontName", "EndBackground", "EndDocument"};
const TLog kOpenEditorFont = {"BeginFontNameCharset(Courier New)", "BeginFontSize(10)", "BeginFontColor(0)"};
const TLog kCloseFont = {"EndFontColor", "EndFontSize", "EndFontName"};

TLog Join(std::initializer_list<TLog> parts) {
  TLog all;
  for (const auto& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

} // namespace

TEST(ExportDriver, EmptyTextIsOnlyTheDocumentLevel) {
  TFakeSource src;
  EXPECT_EQ(Drive(src), Join({kPrologue, kEpilogue}));
  src.Add("", "");
  EXPECT_EQ(Drive(src), Join({kPrologue, kEpilogue})) << "one empty line writes no line break";
}

TEST(ExportDriver, EmptyLineBreaksGoInsideThePreviousRun) {
  TFakeSource src;
  // The count is needed: a literal "\0" would convert to an empty string and leave the line
  // without its attribute.
  src.Add("a", std::string(1, '\0'));
  src.Add("", "");
  src.Add("b", std::string(1, '\0'));
  // Three lines need two breaks. The one after "a" is written while its font is still open, and
  // the one for the empty line stands between the two runs.
  EXPECT_EQ(Drive(src), Join({kPrologue,
                              kOpenEditorFont,
                              {"Write(a)", "NewLine"},
                              kCloseFont,
                              {"NewLine"},
                              kOpenEditorFont,
                              {"Write(b)"},
                              kCloseFont,
                              kEpilogue}));
}

TEST(ExportDriver, LeadingEmptyLinesGiveOneBreakEach) {
  TFakeSource src;
  src.Add("", "");
  src.Add("", "");
  src.Add("x", std::string(1, '\0'));
  TLog log = Drive(src);
  EXPECT_EQ(std::count(log.begin(), log.end(), "NewLine"), 2);
  // The first entry after the prologue is a break, so no font is opened for the empty lines.
  EXPECT_EQ(log[kPrologue.size()], "NewLine");
}

TEST(ExportDriver, AttributesThatPaintAlikeFormOneRun) {
  TFakeSource src;
  src.paints[1] = {MakeFont("Arial", 12, clRed, fsBold), -1};
  src.paints[2] = {MakeFont("Arial", 12, clRed, fsBold), clWhite}; // the editor's background, said outright
  src.paints[3] = {MakeFont("Arial", 12, clRed, fsItalic), -1};
  // The bytes 1 and 2 differ but resolve to the same look, so "abc" is one run. Only the italic of
  // 3 starts another.
  src.Add("abcd", "\x01\x02\x02\x03");
  TLog log = Drive(src);
  EXPECT_NE(std::find(log.begin(), log.end(), "Write(abc)"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Write(d)"), log.end());
}

TEST(ExportDriver, FlagsOfFollowingRuns) {
  TFakeSource src;
  src.paints[1] = {MakeFont("Arial", 10, clBlack), -1};
  src.paints[2] = {MakeFont("Arial", 10, clRed), -1};
  src.paints[3] = {MakeFont("Courier New", 10, clBlack), -1};
  src.paints[4] = {MakeFont("Courier New", 10, clBlack, fsUnderline | fsStrikeOut), clYellow};
  src.Add("wxyz", "\x01\x02\x03\x04");
  // After the first run, a property is written when it differs from the previous run or from the
  // editor. In "x" the face equals the previous one but not the editor's, in "y" it is the other
  // way round, and in "z" both agree, so nothing is written for it.
  TLog expected = Join(
      {kPrologue,
       // first run: face, size and colour always
       {"BeginFontNameCharset(Arial)", "BeginFontSize(10)", "BeginFontColor(0)", "Write(w)"},
       kCloseFont,
       // same face as before but not the editor's: face again; size equals both: none
       {"BeginFontNameCharset(Arial)", "BeginFontColor(255)", "Write(x)", "EndFontColor", "EndFontName"},
       // back to the editor's face: face differs from the previous run
       {"BeginFontNameCharset(Courier New)", "BeginFontColor(0)", "Write(y)", "EndFontColor", "EndFontName"},
       // colour equals previous and editor's: none; styles and a foreign background
       {"BeginUnderline", "BeginStrikeOut", "BeginHighlight(65535)", "Write(z)", "EndHighlight",
        "EndStrikeOut", "EndUnderline"},
       kEpilogue});
  EXPECT_EQ(Drive(src), expected);
}

TEST(ExportDriver, OneAttributeLineOpensFaceSizeAndColourEvenWhenTheyAreTheEditors) {
  TFakeSource src;
  // Byte 5 has no entry in the table and falls back to the editor's font.
  src.Add("abc", std::string(3, '\x05'));
  EXPECT_EQ(Drive(src), Join({kPrologue, kOpenEditorFont, {"Write(abc)"}, kCloseFont, kEpilogue}));
}

TEST(ExportDriver, TabsExpandedOnlyForWritersThatDoNotKeepThem) {
  TFakeSource src;
  src.Add("\tx", std::string(2, '\0'));
  TLog expanded = Drive(src, false);
  EXPECT_NE(std::find(expanded.begin(), expanded.end(), "Write(" + std::string(9, ' ') + "x)"),
            expanded.end());
  TLog kept = Drive(src, true);
  EXPECT_NE(std::find(kept.begin(), kept.end(), "Write(\tx)"), kept.end());
}

TEST(ExportDriver, WithoutHighlightingOnlyTheDocumentLevelFormats) {
  TFakeSource src;
  src.highlighting = false;
  src.font.Style = fsBold | fsItalic;
  // A look that would stand out in the log if an attribute were used although highlighting is off.
  src.paints[1] = {MakeFont("Arial", 20, clRed), clYellow};
  src.Add("ab", "\x01\x01");
  src.Add("c", "\x01");
  // Both lines sit in one font level opened for the document. The editor's bold and italic are
  // part of it, between size and colour, and no run opens anything of its own.
  EXPECT_EQ(Drive(src),
            Join({{"BeginDocument(t.txt)", "SetBackgroundColor(16777215)",
                   "BeginFontNameCharset(Courier New)", "BeginFontSize(10)", "BeginBold", "BeginItalic",
                   "BeginFontColor(0)", "Write(ab)", "NewLine", "Write(c)", "EndFontColor", "EndItalic",
                   "EndBold", "EndFontSize", "EndFontName", "EndBackground", "EndDocument"}}));
}

TEST(ExportDriver, AnErrorStillClosesTheDocumentAndPassesOn) {
  TFakeSource src;
  src.Add("a", std::string(1, '\0'));
  src.Add("b", std::string(1, '\0'));
  src.Add("c", std::string(1, '\0'));
  std::ostringstream out;
  TRecorder rec(out);
  rec.failOn = "b";
  EXPECT_THROW(ExportText(src, rec), std::runtime_error);
  // Three calls that close the open run and five that close the document.
  TLog tail(rec.log.end() - 8, rec.log.end());
  EXPECT_EQ(tail, Join({kCloseFont, kEpilogue}));
  EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "Write(c)"), 0);
}

TEST(TabExpansion, StopsFromTheEditorList) {
  EXPECT_EQ(ParseTabStops("9,17"), (TTabStops{9, 17}));
  EXPECT_EQ(ParseTabStops(" 9 , 17 "), (TTabStops{9, 17}));
  EXPECT_EQ(ParseTabStops("17,9"), (TTabStops{17})) << "a stop that does not grow is dropped";
  EXPECT_EQ(ParseTabStops(""), TTabStops{});

  // Past the last stop, tabs go on at the distance between the last two: after 9 and 17 come 25
  // and 33, so a tab at column 30 gives three spaces. A single stop repeats itself, 4 and then 8,
  // and an empty list means every eight columns.
  struct Case {
    TTabStops stops;
    std::string in;
    std::string out;
  } cases[] = {
      {{9, 17}, "\tx", std::string(9, ' ') + "x"},
      {{9, 17}, "ab\tc", "ab" + std::string(7, ' ') + "c"},
      {{9, 17}, std::string(9, 'a') + "\t", std::string(9, 'a') + std::string(8, ' ')},
      {{9, 17}, std::string(17, 'a') + "\t", std::string(25, 'a').replace(17, 8, 8, ' ')},
      {{9, 17}, std::string(30, 'a') + "\t", std::string(30, 'a') + "   "},
      {{9, 17}, "\t\t", std::string(17, ' ')},
      {{4}, "a\tb\tc", "a   b   c"},
      {{}, "\t", std::string(8, ' ')},
  };
  for (const auto& c : cases) {
    std::string text, attrs;
    std::string inAttrs(c.in.size(), '\x01');
    ExpandTabs(c.in, inAttrs, c.stops, text, attrs);
    EXPECT_EQ(text, c.out) << "input [" << c.in << "]";
    // The attributes must grow along with the text, one for each output byte.
    EXPECT_EQ(attrs, std::string(c.out.size(), '\x01'));
  }
  std::string text, attrs;
  ExpandTabs("a\tb", "\x01\x02\x03", {9, 17}, text, attrs);
  EXPECT_EQ(attrs, "\x01" + std::string(8, '\x02') + "\x03") << "the tab's attribute covers its spaces";
}

TEST(ExportDriver, RunsFollowThePaintAcrossLongAttributeStrings) {
  TFakeSource src;
  src.paints[1] = {MakeFont("Arial", 10, clRed), -1};
  src.paints[2] = {MakeFont("Arial", 10, clRed), -1}; // paints as 1
  src.paints[3] = {MakeFont("Arial", 10, clBlue), -1};
  // Runs ending at, before and after eight-byte boundaries, and bytes of one paint interleaved.
  const std::string attrs[] = {std::string(8, '\x01') + std::string(9, '\x03'),
                               std::string(7, '\x01') + "\x02" + std::string(16, '\x01') + "\x03",
                               "\x03" + std::string(23, '\x03') + std::string(5, '\x02'),
                               std::string(40, '\x01'), "\x01\x02\x01\x02\x01\x02\x01\x02\x01\x03\x01\x02"};
  TLog expected;
  for (const auto& a : attrs) {
    // Running letters let a wrong cut show in the text of the write.
    std::string text;
    for (size_t i = 0; i < a.size(); ++i)
      text += char('a' + i % 26);
    src.Add(text, a);
    // Runs cut where the paint changes between 1/2 and 3.
    for (size_t i = 0; i < a.size();) {
      // Works out the expected runs byte by byte, by asking only whether a byte is 3. The last
      // string gives runs of 9, 1 and 2 bytes. The cuts start afresh on each line, so a line that
      // begins with the look the previous one ended with still gets its own write.
      size_t j = i + 1;
      while (j < a.size() && (a[j] == '\x03') == (a[i] == '\x03'))
        ++j;
      expected.push_back("Write(" + text.substr(i, j - i) + ")");
      i = j;
    }
  }
  TLog writes;
  // Keeps the text writes and drops the font calls and line breaks, which are covered by other
  // tests.
  for (const auto& entry : Drive(src))
    if (entry.rfind("Write(", 0) == 0)
      writes.push_back(entry);
  EXPECT_EQ(writes, expected);
}

TEST(TabExpansion, ReusedOutputHoldsOnlyTheNewLine) {
  std::string text, attrs;
  // Three tabs reach columns 9, 17 and 25, so the buffers hold 34 bytes before the shorter lines
  // reuse them. Anything left over would show after "a   b" or in the empty result.
  ExpandTabs("\t\t\tlong line", std::string(12, '\x02'), {9, 17}, text, attrs);
  EXPECT_EQ(text, std::string(25, ' ') + "long line");
  ExpandTabs("a\tb", "\x01\x02\x03", {4}, text, attrs);
  EXPECT_EQ(text, "a   b");
  EXPECT_EQ(attrs, "\x01\x02\x02\x02\x03");
  ExpandTabs("", "", {9, 17}, text, attrs);
  EXPECT_EQ(text, "");
  EXPECT_EQ(attrs, "");
}

TEST(TabExpansion, UnicodeTextCountsCharactersNotBytes) {
  // Each prefix is one column wide: the tab after it lands where it does after "a".
  const std::string prefixes[] = {"a",         "\xC3\xA9",     "\xE6\xBC\xA2", "\xF0\x9F\x98\x80",
                                  "e\xCC\x81", "x\xE2\x83\x97"};
  // The prefixes take one to four bytes, and the last two end in a combining mark that adds no
  // column. In each case the tab has to fill columns 1 to 3.
  for (const std::string& p : prefixes) {
    std::string text, attrs;
    const std::string in = p + "\tb";
    ExpandTabs(in, std::string(in.size(), '\x01'), {4}, text, attrs, true);
    EXPECT_EQ(text, p + "   b") << "after [" << p << "]";
    // Columns count characters, but the attributes still go by bytes.
    EXPECT_EQ(attrs.size(), text.size());
  }
  std::string text, attrs;
  // With the flag off, the two bytes count as two columns, so only two spaces are needed to reach
  // column 4, not three.
  ExpandTabs("\xC3\xA9\t", "\x01\x01\x02", {4}, text, attrs, false);
  EXPECT_EQ(text, "\xC3\xA9  ") << "single-byte text counts every byte";
}
