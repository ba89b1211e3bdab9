// The text buffer: lines, encoding on load, incremental parsing, the document title and the two
// save entry points.
#include "export/TextBuffer.h"
#include "platform/base/CodePage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;
using qtest::readFile;
using qtest::TempDir;
using qtest::writeFile;

TEST(TextBuffer, EveryLineEndSplitsAndAFinalOneChangesNothing) {
  // A line end finishes a line and does not begin another: "\n" is one empty line, "a\n\n" is "a"
  // and an empty one, and empty text has no lines. CR LF counts once, but two CRs count twice.
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\rb\r\n", {"a", "", "b"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"\r\n\r\nx", {"", "", "x"}},
  };
  for (const auto& c : cases) {
    TTextBuffer buf;
    buf.SetText(c.text);
    std::vector<std::string> lines;
    for (int i = 0; i < buf.Count(); ++i)
      lines.emplace_back(buf.Line(i));
    EXPECT_EQ(lines, c.lines) << "text [" << c.text << "]";
  }
  TTextBuffer buf;
  buf.SetText("a\nb");
  // Text() ends each line with CR LF, whatever the input used, and also the last one, which had no
  // line end here.
  EXPECT_EQ(buf.Text(), "a\r\nb\r\n");
}

TEST(TextBuffer, Utf8IsConvertedToTheCodePageAndLossIsReportedByLine) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    bool decoded;
    std::vector<int> lossLines;
  } cases[] = {
      {"caf\xC3\xA9\n\xE2\x82\xAC 5\n", {"caf\xE9", "\x80 5"}, true, {}},
      {"\xEF\xBB\xBFplain", {"plain"}, true, {}}, // the byte-order mark is dropped
      {"ok\r\n\xCE\xB1\r\n\xCE\xB2\xCE\xB3 \xC3\xA9\r\n", {"ok", "?", "?? \xE9"}, true, {2, 3}},
      {"caf\xE9 \xFF", {"caf\xE9 \xFF"}, false, {}}, // not UTF-8: taken as code-page bytes
      {"ascii only", {"ascii only"}, false, {}},
  };
  for (const auto& c : cases) {
    writeFile(dir / "in.txt", c.bytes);
    TTextBuffer buf;
    // Set before loading, since the bytes are converted as the file is read.
    buf.CodePage = 1252;
    TLoadReport r = buf.LoadFromFile(dir / "in.txt");
    std::vector<std::string> lines;
    for (int i = 0; i < buf.Count(); ++i)
      lines.emplace_back(buf.Line(i));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(r.decodedUtf8, c.decoded);
    EXPECT_EQ(r.unmappableLines, c.lossLines);
  }
}

// Unicode text: UTF-8 stays as it is, and a file that is not UTF-8 is read as the ANSI code page.
TEST(TextBuffer, Utf8BufferKeepsUtf8AndReadsOtherFilesAsTheCodePage) {
  TempDir dir;
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
    int invalidLine;
  } cases[] = {
      {"\xCE\xB1\xCE\xB2 \xF0\x9F\x98\x80\ncaf\xC3\xA9\n",
       {"\xCE\xB1\xCE\xB2 \xF0\x9F\x98\x80", "caf\xC3\xA9"},
       0},
      {"\xEF\xBB\xBF\xE2\x82\xAC", {"\xE2\x82\xAC"}, 0}, // the byte-order mark is dropped
      {"caf\xE9 \x80", {"caf\xC3\xA9 \xE2\x82\xAC"}, 0},
      {"ok\n\xC3\xA9 \xE9", {"ok", "\xC3\x83\xC2\xA9 \xC3\xA9"}, 2}, // spoilt UTF-8: reported
  };
  // The ANSI code page is a setting of the whole process. It is pinned to 1252 for the expected
  // bytes and put back at the end, so that other tests see what they had.
  const int before = AnsiCodePage();
  SetAnsiCodePage(1252);
  for (const auto& c : cases) {
    writeFile(dir / "in.txt", c.bytes);
    TTextBuffer buf;
    buf.CodePage = kUtf8CodePage;
    const TLoadReport r = buf.LoadFromFile(dir / "in.txt");
    std::vector<std::string> lines;
    for (int i = 0; i < buf.Count(); ++i)
      lines.emplace_back(buf.Line(i));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(r.invalidUtf8Line, c.invalidLine);
    EXPECT_TRUE(r.unmappableLines.empty());
  }
  SetAnsiCodePage(before);
}

TEST(TextBuffer, LoadErrorsNameTheFileAndTheCause) {
  TempDir dir;
  TTextBuffer buf;
  try {
    buf.LoadFromFile(dir / "missing.txt");
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos);
  }
  // A folder can exist and still not be loaded as text; it ends in the same error type.
  EXPECT_THROW(buf.LoadFromFile(dir.path()), EFileError);
}

TEST(TextBuffer, TitleIsTheLastFileNameOrTheEditorName) {
  TempDir dir;
  TTextBuffer buf;
  EXPECT_EQ(buf.DocumentTitle(), "DCMemo");
  writeFile(dir / "a.txt", "x");
  buf.LoadFromFile(dir / "a.txt");
  EXPECT_EQ(buf.DocumentTitle(), (dir / "a.txt").string());
  // Saving renames the document just as loading does. The title is the full path, not the bare
  // name, and the saved text gains the line end it was loaded without.
  buf.SaveToFile(dir / "b.txt");
  EXPECT_EQ(buf.DocumentTitle(), (dir / "b.txt").string());
  EXPECT_EQ(readFile(dir / "b.txt"), "x\r\n");
}

namespace {

// Multi-line comments "/*" .. "*/" painted with their own attribute.
void UseCComments(TSyntaxParser& parser) {
  // Plain text gets attribute 0 and comments get 7, the byte values the test below looks for.
  // Reset comes last, when the scheme is complete.
  TSyntaxBlock& b = parser.SyntaxScheme().SyntaxBlocks[0];
  b.FIText = 0;
  b.UseComments = true;
  b.UseMultiLineComments = true;
  TBlockToken& c = b.MultiLineCommentDelimiters.Add();
  c.LeftDelimiter = "/*";
  c.RightDelimiter = "*/";
  c.FontID = 7;
  parser.Reset();
}

} // namespace

TEST(TextBuffer, ReparsesOnlyWhatAChangeReaches) {
  TSyntaxParser parser;
  UseCComments(parser);
  TTextBuffer buf(parser);
  buf.SetText("a\nb\nc\nd\ne\nf\n");
  buf.Attributes(5);
  // ParsedLines is a running total, so each later check is the previous number plus the lines
  // parsed again.
  EXPECT_EQ(buf.ParsedLines(), 6u);
  buf.Attributes(5);
  EXPECT_EQ(buf.ParsedLines(), 6u) << "nothing changed";

  buf.SetLine(2, "cc");
  buf.Attributes(5);
  EXPECT_EQ(buf.ParsedLines(), 7u) << "a change that keeps the line state stays on its line";

  buf.SetLine(2, "/* open");
  EXPECT_EQ(buf.Attributes(4), std::string(1, '\x07')) << "the comment runs on";
  EXPECT_EQ(buf.ParsedLines(), 10u);
  buf.SetLine(3, "d */ x");
  EXPECT_EQ(buf.Attributes(3), std::string(4, '\x07') + std::string(2, '\0'));
  EXPECT_EQ(buf.Attributes(5), std::string(1, '\0'));

  buf.InsertLine(0, "*/");
  buf.DeleteLine(0);
  EXPECT_EQ(buf.Attributes(4), std::string(1, '\0'));

  const auto before = buf.ParsedLines();
  parser.Changed();
  buf.Attributes(5);
  EXPECT_EQ(buf.ParsedLines(), before + 6) << "a parser change re-parses from the first line";
}

TEST(TextBuffer, ExportsTheBufferThroughBothWriters) {
  TempDir dir;
  TTextBuffer buf;
  buf.SetText("\tx{y}\n");
  buf.SaveAsHTML(dir / "o.html");
  buf.SaveAsRTF(dir / "o.rtf");
  std::string nbsp9;
  for (int i = 0; i < 9; ++i)
    nbsp9 += "&nbsp;";
  // A tab in column zero becomes nine blanks in HTML but stays a \tab in RTF; the braces are
  // escaped in RTF alone.
  EXPECT_NE(readFile(dir / "o.html").find(nbsp9 + "x{y}</font>"), std::string::npos);
  EXPECT_NE(readFile(dir / "o.rtf").find(" \\tab x\\{y\\}}"), std::string::npos);
  EXPECT_EQ(buf.RTFText(), readFile(dir / "o.rtf"));
  // The name of the exported file does not become the title: this buffer was neither loaded nor
  // saved as text.
  EXPECT_NE(readFile(dir / "o.html").find("<Title>DCMemo</Title>"), std::string::npos);
}

TEST(TextBuffer, SaveErrorsNameTheFileAndLeaveNoPartialOutput) {
  TempDir dir;
  TTextBuffer buf;
  buf.SetText(std::string(3 << 20, 'x'));
  try {
    // The folder does not exist, so this fails on opening the file. /dev/full below opens normally
    // and refuses the writing, which tests the other way to fail.
    buf.SaveAsRTF(dir / "no" / "such" / "o.rtf");
    FAIL() << "no error";
  } catch (const EExportError& e) {
    EXPECT_NE(std::string(e.what()).find("o.rtf"), std::string::npos);
  }
  try {
    buf.SaveAsHTML("/dev/full");
    FAIL() << "a full disk went unnoticed";
  } catch (const EExportError& e) {
    EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "only regular files are removed";
}
