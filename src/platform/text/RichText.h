#pragma once
// The rich-text document: paragraphs of runs, with character positions counted the way the rich-edit
// control counts them (one position per UTF-16 unit, a line break and a paragraph end one each).
#include "platform/base/Color.h"
#include "platform/base/GdiObjects.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qb {

// Characters the model stores for structural marks; each takes one character position.
constexpr char16_t chLineBreak = 0x000B; // \line
constexpr char16_t chTab = 0x0009;       // \tab
constexpr char16_t chParaEnd = 0x000D;   // \par, and \page which also ends the page

struct TCharFormat {
  std::string FaceName = "Times New Roman";
  int SizeHalfPoints = 24;
  TFontStyles Style = 0;
  TFontCharset Charset = DEFAULT_CHARSET;
  TColor Color = clBlack;    // \cf
  TColor BackColor = clNone; // \highlight or \cb; clNone: none
  friend bool operator==(const TCharFormat&, const TCharFormat&) = default;
};

enum class TParaAlignment { paLeft, paCenter, paRight, paJustify };

struct TParaFormat {
  TParaAlignment Alignment = TParaAlignment::paLeft;
  int LeftIndent = 0;    // twips, \li
  int RightIndent = 0;   // twips, \ri
  int FirstIndent = 0;   // twips, \fi, relative to the left indent
  int SpaceBefore = 0;   // twips, \sb
  int SpaceAfter = 0;    // twips, \sa
  std::vector<int> Tabs; // twips from the left edge, ascending; empty: every 720 twips
  friend bool operator==(const TParaFormat&, const TParaFormat&) = default;
};

struct TTextRun {
  TCharFormat Format;
  std::u16string Text; // may hold chTab and chLineBreak, never chParaEnd
};

struct TParagraph {
  TParaFormat Format;
  std::vector<TTextRun> Runs;
  TCharFormat EndFormat;  // format of the paragraph mark: the height of an empty line
  bool HasEnd = false;    // ends with a paragraph mark (one more character position)
  bool PageBreak = false; // the mark was \page: the next paragraph starts a new page
  int Start = 0;          // character position of the first character

  int TextLength() const; // without the paragraph mark
  int Length() const { return TextLength() + (HasEnd ? 1 : 0); }
};

// Where reading stopped and why; a complete read has Complete set and an empty Message.
struct TRtfReadReport {
  bool Complete = true;
  std::size_t StopOffset = 0; // byte offset in the input where reading ended
  std::string Message;
  bool PlainText = false; // the input was not RTF and was read as plain text
};

class TRichText {
public:
  std::vector<TParagraph> Paragraphs; // never empty once finished: an empty text is one empty paragraph

  // Positions in the whole text, as of the last Renumber.
  int TextLength() const { return length_; }
  // Recomputes every paragraph's Start and the text length; call after editing Paragraphs.
  void Renumber();
  // Index of the paragraph holding position cp (the last one for positions at or past the end).
  std::size_t ParagraphAt(int cp) const;
  // The text with marks as the control returns it: paragraph ends as "\r", line breaks as "\v".
  std::u16string PlainText() const;

private:
  int length_ = 0;
};

} // namespace qb
