#include "export/TextBuffer.h"
#include "platform/text/RichTextStore.h"
#include "platform/text/RtfReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace qb;

TEST(RichText, FormatsAreSharedAndKeepTheirAddresses) {
  TRtfReadResult r = ReadRtf("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\b a}b{\\b c}\\par\\qc{\\b d}\\par\\ql e}");
  ASSERT_EQ(r.Text.ParagraphCount(), 3u);
  const TRunRange runs = r.Text.Paragraph(0).Runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(&runs[0].Format, &runs[2].Format); // one stored format for both bold runs
  EXPECT_NE(&runs[0].Format, &runs[1].Format);
  EXPECT_EQ(&r.Text.Paragraph(1).Runs[0].Format, &runs[0].Format);
  EXPECT_EQ(&r.Text.Paragraph(0).Format, &r.Text.Paragraph(2).Format);
  EXPECT_NE(&r.Text.Paragraph(0).Format, &r.Text.Paragraph(1).Format);
  // The layout compares format addresses, so handing the document on must not move them.
  const TCharFormat* bold = &runs[0].Format;
  const TParaFormat* centered = &r.Text.Paragraph(1).Format;
  TRichText moved = std::move(r.Text);
  EXPECT_EQ(&moved.Paragraph(0).Runs[0].Format, bold);
  EXPECT_EQ(&moved.Paragraph(1).Format, centered);
  EXPECT_EQ(moved.Paragraph(1).Format.Alignment, TParaAlignment::paCenter);
  EXPECT_EQ(moved.PlainText(), u"abc\rd\re");
}

namespace {

// C source as a highlighter paints it: keywords, numbers and comments in runs of their own.
std::string highlightedRtf(const std::string& source) {
  static const char* keywords[] = {"static", "int", "const",  "unsigned", "char",
                                   "struct", "if",  "return", "for"};
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier New;}}{\\colortbl;\\red0\\green0\\blue255;"
                    "\\red128\\green0\\blue0;\\red0\\green128\\blue0;}\\f0\\fs20 ";
  for (std::size_t i = 0; i < source.size();) {
    const char c = source[i];
    std::size_t j = i + 1;
    if (std::isalpha(static_cast<unsigned char>(c))) {
      while (j < source.size() && (std::isalnum(static_cast<unsigned char>(source[j])) || source[j] == '_'))
        ++j;
      const std::string word = source.substr(i, j - i);
      bool kw = std::find(std::begin(keywords), std::end(keywords), word) != std::end(keywords);
      rtf += kw ? "{\\b\\cf1 " + word + "}" : word;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      rtf += "{\\cf2 " + std::string(1, c) + "}";
    } else if (source.compare(i, 2, "/*") == 0) {
      j = source.find("*/", i) + 2;
      rtf += "{\\i\\cf3 " + source.substr(i, j - i) + "}";
    } else if (c == '\n') {
      rtf += "\\par\r\n";
    } else if (c != '\r') {
      rtf += c;
    }
    i = j;
  }
  return rtf + "}";
}

} // namespace

TEST(RichText, HighlightedSourceAndPlainTextStayCompact) {
  std::string source;
  std::size_t lines = 0;
  for (int i = 0; source.size() < 200000; ++i, ++lines)
    source +=
        "    for (int i = 0; i < count" + std::to_string(i) + "; ++i) /* sum */ total += 2 * values[i];\r\n";
  struct Case {
    const char* name;
    std::string input;
    std::size_t minRuns; // many short runs are what costs
    double maxBytesPerChar;
  } cases[] = {{"highlighted", highlightedRtf(source), 9 * lines, 4.0}, {"plain", source, lines, 3.0}};
  for (const Case& c : cases) {
    TRtfReadResult r = ReadRtf(c.input);
    ASSERT_TRUE(r.Report.Complete) << c.name;
    const TRichText& t = r.Text;
    EXPECT_EQ(t.ParagraphCount(), lines) << c.name;
    EXPECT_GE(t.RunCount(), c.minRuns) << c.name;
    EXPECT_LT(t.CharFormatCount(), 10u) << c.name;
    // Two bytes a character for the store; runs, paragraphs and formats add the rest.
    EXPECT_LT(static_cast<double>(t.MemoryBytes()) / t.TextLength(), c.maxBytesPerChar) << c.name;
  }
}

TEST(RichText, LongTextDecodesWholeAcrossPieces) {
  // Shift-JIS characters whose second byte is in the ASCII range, and a long stretch of RTF text
  // without markup: both are decoded in pieces, which must not split a character.
  // An odd start puts a first byte where a piece of an even size would end.
  std::string plain = "x", rtf = "{\\rtf1\\ansi\\ansicpg932 ";
  std::u16string plainText = u"x", rtfText;
  for (int i = 0; i < 50000; ++i) {
    plain += "\x95\x5C"; // U+8868, trail byte '\'
    plainText += u'\u8868';
    rtf += "\x82\xA0\x82\xA0 ";
    rtfText += u"\u3042\u3042 ";
  }
  rtf += "}";
  EXPECT_EQ(ReadRtf(plain, 932).Text.PlainText(), plainText);
  TRtfReadResult r = ReadRtf(rtf);
  EXPECT_TRUE(r.Report.Complete) << r.Report.Message;
  EXPECT_EQ(r.Text.PlainText(), rtfText);
}

// A document bigger than the writer keeps in memory: its body waits in a temporary file while the
// font and colour tables, known only at the end, go first. Read back, nothing is lost or reordered.
TEST(RichText, TheWritersLongDocumentReadsBackWhole) {
  std::string source, expected;
  for (int i = 0; source.size() < (12u << 20); ++i) {
    const std::string line = "line " + std::to_string(i) + " {x} \\y\\ \xE9";
    source += line + "\r\n";
    expected += line + "\v";
  }
  expected.pop_back(); // the last line break is the document's end
  qb::TTextBuffer buffer;
  buffer.SetText(source);
  const std::string rtf = buffer.RTFText();
  EXPECT_LT(rtf.find("{\\colortbl"), rtf.find("line 0 ")) << "the tables come first";
  qb::TRtfReadResult r = qb::ReadRtf(rtf);
  ASSERT_TRUE(r.Report.Complete) << r.Report.Message;
  std::u16string want;
  for (char c : expected)
    want.push_back(static_cast<unsigned char>(c)); // 1252 and Unicode agree on these
  const std::u16string got = r.Text.PlainText();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "first difference at "
                           << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
}

// The store against a plain vector under a mixed run of appends, front drops, trims and copies.
TEST(PodArray, KeepsItsValuesThroughFrontDropsAndGrowth) {
  TPodArray<int> a;
  std::vector<int> model;
  std::mt19937 rng(7);
  int next = 0;
  for (int step = 0; step < 5000; ++step) {
    switch (rng() % 8) {
    case 0:
    case 1:
    case 2: {
      const int n = static_cast<int>(rng() % 40);
      std::vector<int> v;
      for (int k = 0; k < n; ++k)
        v.push_back(next++);
      a.append(v.data(), v.size());
      model.insert(model.end(), v.begin(), v.end());
      break;
    }
    case 3:
      a.push_back(next);
      model.push_back(next++);
      break;
    case 4:
    case 5: {
      const std::size_t n = rng() % (model.size() + 2);
      a.erase_front(n);
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(std::min(n, model.size())));
      break;
    }
    case 6:
      if (!model.empty()) {
        a.pop_back();
        model.pop_back();
      }
      break;
    case 7:
      if (rng() % 2) {
        a.shrink_to_fit();
      } else {
        TPodArray<int> copy(a);
        a = std::move(copy);
      }
      break;
    }
    ASSERT_EQ(std::vector<int>(a.begin(), a.end()), model) << "step " << step;
  }
}

// A window that moves along (values added at the back, dropped at the front) reuses its block.
TEST(PodArray, MovingWindowStaysInItsBlock) {
  TPodArray<int> a;
  for (int i = 0; i < 1000; ++i)
    a.push_back(i);
  for (int i = 1000; i < 200000; ++i) {
    a.push_back(i);
    a.erase_front(1);
  }
  EXPECT_EQ(a.size(), 1000u);
  EXPECT_EQ(a[0], 199000);
  EXPECT_LE(a.capacity_bytes(), 4000 * sizeof(int));
}
