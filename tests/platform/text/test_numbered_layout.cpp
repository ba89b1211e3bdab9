// Exported text with line numbers and form feeds, laid out as the page formats lay it out:
// wrapped lines start under the text, form feeds start pages.
#include "export/TextBuffer.h"
#include "platform/gfx/Emf.h"
#include "platform/text/RichEdit.h"

#include <gtest/gtest.h>

using namespace qb;

TEST(LineNumbers, WrappedContinuationLinesStartUnderTheTextUnnumbered) {
  TTextBuffer buffer;
  std::string longLine;
  for (int i = 0; i < 40; ++i)
    longLine += "word" + std::to_string(i) + " ";
  buffer.SetText("short\r\n" + longLine + "\r\nend\r\n");
  buffer.LineNumbers = true;
  TRichEdit control;
  control.LoadFromString(buffer.RTFText());
  TMetafileCanvas canvas(794, 1123, 96);
  TFormatRange fr;
  fr.hdc = fr.hdcTarget = &canvas;
  fr.rc = fr.rcPage = TRect{375, 375, 9000, 12000};
  control.FormatRange(&fr, true);
  const auto& lines = control.LastLines();
  ASSERT_GE(lines.size(), 4u);
  const std::u16string text = control.Text().PlainText();
  auto lineText = [&](const TLaidOutLine& l) {
    return std::string(text.begin() + l.cpFirst, text.begin() + l.cpLimit);
  };
  EXPECT_EQ(lineText(lines[0]).substr(0, 2), "1 ");
  EXPECT_EQ(lineText(lines[1]).substr(0, 2), "2 ");
  // The long line goes on over several lines; none of them begins with a number, and each starts
  // where the text of a numbered line starts.
  const int textLeft = 375 + 2 * 120; // "2 " in Courier New 10 pt: 120 twips a character
  EXPECT_EQ(lineText(lines[2]).substr(0, 4), "word");
  EXPECT_NEAR(lines[2].left, textLeft, 20);
  EXPECT_NEAR(lines[1].left, 375, 20);
  EXPECT_EQ(lineText(lines.back()).substr(0, 2), "3 ");
}

TEST(FormFeeds, StartNewPagesOfTheLayout) {
  TTextBuffer buffer;
  buffer.SetText("first\r\n\f\r\nsecond\fthird\r\n");
  buffer.FormFeedPages = true;
  const std::string rtf = buffer.RTFText();
  std::size_t breaks = 0;
  for (std::size_t p = rtf.find("\\page "); p != std::string::npos; p = rtf.find("\\page ", p + 1))
    ++breaks;
  EXPECT_EQ(breaks, 2u);
  TRichEdit control;
  control.LoadFromString(rtf);
  TFormatRange fr;
  fr.rc = fr.rcPage = TRect{375, 375, 9000, 12000};
  int pages = 0;
  for (int pos = 0; pos < control.GetTextLength() - 1; ++pages) {
    fr.rc = fr.rcPage;
    fr.chrg = {pos, -1};
    const int next = control.FormatRange(&fr, false);
    if (next <= pos)
      break;
    pos = next;
  }
  EXPECT_EQ(pages, 3);
}
