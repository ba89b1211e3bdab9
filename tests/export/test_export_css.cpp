// HTML with a style sheet: a class per text style the text uses, the plain look left to the pre
// element, markup characters escaped, tabs at the editor's stops and an empty first line kept.
#include "export/TextBuffer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// Words "kw" paint as reserved words, "//" comments, everything else as whitespace; "Odd" is a style
// name with characters a class name cannot hold, used twice with two looks.
const char* kScheme = R"(object S: TSyntaxParser
  P.SyntaxBlocks = <
    item Name = 'Default' ID = 0 FIText = 0 UseComments = True UseSingleLineComments = True
      UseKeywords = True UseStrings = True UseSingleLineStrings = True
      SingleLineCommentDelimiters = <item FontID = 2 LeftDelimiter = '//' end>
      SingleLineStringDelimiters = <item FontID = 4 LeftDelimiter = '"' RightDelimiter = '"' end
        item FontID = 5 LeftDelimiter = '''' RightDelimiter = '''' end>
      KeywordSets = <item FontID = 1 Keywords = 'kw' end> end>
  P.FontTable = <
    item FontID = 0 GlobalAttrID = 'Whitespace' end
    item FontID = 1 GlobalAttrID = 'Reserved words' end
    item FontID = 2 GlobalAttrID = 'Comment' end
    item FontID = 4 GlobalAttrID = 'Odd <style>!' Font.Color = clRed end
    item FontID = 5 GlobalAttrID = 'Odd <style>!' Font.Color = clBlue end>
  P.SyntaxVersion = 3
end
)";

std::string StyledHtml(const std::string& text) {
  TSyntaxParser parser;
  parser.SyntaxScheme().LoadFromString(kScheme, "test");
  parser.SetUseGlobalOptions(true);
  TTextBuffer buffer(parser);
  buffer.SetText(text);
  buffer.Name = "a<b>&c";
  qtest::TempDir dir;
  buffer.SaveAsHTML(dir / "out.html", THtmlStyle::CSS);
  return qtest::readFile(dir / "out.html");
}

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

} // namespace

TEST(StyleSheetHtml, ClassesPerUsedStyleEscapedTextAndTheEditorsTabStops) {
  const std::string html = StyledHtml("\nkw <a> & b\t// c\n\"x\" 'y'\n");
  EXPECT_TRUE(Contains(html, "<title>a&lt;b&gt;&amp;c</title>")) << html;
  EXPECT_TRUE(Contains(html, ".reserved-words { color: #0000FF; font-weight: bold; }")) << html;
  EXPECT_TRUE(Contains(html, ".comment { color: #808080; font-style: italic; }")) << html;
  // One style name, two looks: two classes, both valid names.
  EXPECT_TRUE(Contains(html, ".odd-style { color: #FF0000; }")) << html;
  EXPECT_TRUE(Contains(html, ".odd-style-2 { color: #0000FF; }")) << html;
  EXPECT_FALSE(Contains(html, ".whitespace")) << "the plain look is the pre element's own";
  // The line break after <pre> is dropped by readers, the empty first line is not.
  EXPECT_TRUE(Contains(html, "<pre>\r\n\r\n<span class=\"reserved-words\">kw</span> &lt;a&gt; &amp; b"
                             "       <span class=\"comment\">// c</span>\r\n"))
      << html;
  EXPECT_TRUE(
      Contains(html, "<span class=\"odd-style\">&quot;x&quot;</span> <span class=\"odd-style-2\">'y'</span>"))
      << html;
  EXPECT_EQ(html.find("<font"), std::string::npos);
}
