#pragma once
// The rich-text document: paragraphs of runs, with character positions counted the way the rich-edit
// control counts them (one position per UTF-16 unit, a line break and a paragraph end one each).
//
// The text is held compactly, since a loaded document lives as long as its export: one character
// store for the whole text (paragraph marks included, so a position is an index into it), each
// distinct character and paragraph format once, and runs and paragraphs as small records of
// indices. Paragraphs and runs are read through views; TRichTextBuilder writes a document.
#include "platform/base/Color.h"
#include "platform/base/GdiObjects.h"
#include "platform/text/RichTextStore.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Where reading stopped and why; a complete read has Complete set and an empty Message.
struct TRtfReadReport {
  bool Complete = true;
  std::size_t StopOffset = 0; // byte offset in the input where reading ended
  std::string Message;
  bool PlainText = false; // the input was not RTF and was read as plain text
};

namespace richtext {
// A run: from Start (a position) to the next run's start or its paragraph's text end.
struct TRunRecord {
  std::uint32_t Start;
  std::uint32_t Format; // index into the character formats
};
struct TParaRecord {
  std::uint32_t Start;    // position of the first character
  std::uint32_t FirstRun; // its runs go on to the next paragraph's FirstRun
  std::uint32_t Format;   // index into the paragraph formats
  std::uint32_t EndFormat;
  bool HasEnd;
  bool PageBreak;
};
} // namespace richtext

class TRichText;

// Walks an indexed view in order; the view's operator[] makes each element.
template <class View, class Value> class TIndexIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  TIndexIterator(const View* v, std::size_t i) : v_(v), i_(i) {}
  Value operator*() const { return (*v_)[i_]; }
  TIndexIterator& operator++() {
    ++i_;
    return *this;
  }
  friend bool operator==(const TIndexIterator&, const TIndexIterator&) = default;

private:
  const View* v_;
  std::size_t i_;
};

// A run of one format; Text may hold chTab and chLineBreak, never chParaEnd.
struct TTextRun {
  const TCharFormat& Format;
  std::u16string_view Text;
};

// The runs of one paragraph, in order.
class TRunRange {
public:
  using iterator = TIndexIterator<TRunRange, TTextRun>;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  TTextRun operator[](std::size_t i) const;
  TTextRun back() const { return (*this)[count_ - 1]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, count_}; }
  // Position where run i starts and where it ends.
  std::uint32_t StartOf(std::size_t i) const { return runs_[i].Start; }
  std::uint32_t EndOf(std::size_t i) const { return i + 1 < count_ ? runs_[i + 1].Start : textEnd_; }
  const TCharFormat& FormatOf(std::size_t i) const;

private:
  friend class TRichText;
  TRunRange(const TRichText& t, const richtext::TRunRecord* runs, std::size_t count, std::uint32_t textEnd)
      : text_(&t), runs_(runs), count_(count), textEnd_(textEnd) {}
  const TRichText* text_;
  const richtext::TRunRecord* runs_;
  std::size_t count_;
  std::uint32_t textEnd_;
};

// A view of one paragraph; valid while its document lives.
struct TParagraph {
  const TParaFormat& Format;
  const TCharFormat& EndFormat; // format of the paragraph mark: the height of an empty line
  TRunRange Runs;
  std::u16string_view Text; // all its characters, without the paragraph mark
  bool HasEnd;              // ends with a paragraph mark (one more character position)
  bool PageBreak;           // the mark was \page: the next paragraph starts a new page
  int Start;                // character position of the first character

  int TextLength() const { return static_cast<int>(Text.size()); } // without the paragraph mark
  int Length() const { return TextLength() + (HasEnd ? 1 : 0); }
};

class TParagraphRange {
public:
  using iterator = TIndexIterator<TParagraphRange, TParagraph>;
  explicit TParagraphRange(const TRichText& t) : t_(&t) {}
  std::size_t size() const;
  TParagraph operator[](std::size_t i) const;
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

private:
  const TRichText* t_;
};

class TRichText {
public:
  // An empty text: one empty paragraph in the default formats.
  TRichText();

  std::size_t ParagraphCount() const { return paras_.size(); } // never 0
  TParagraph Paragraph(std::size_t i) const;
  TParagraphRange Paragraphs() const { return TParagraphRange(*this); }

  int TextLength() const { return static_cast<int>(chars_.size()); }
  // Index of the paragraph holding position cp (the last one for positions at or past the end).
  std::size_t ParagraphAt(int cp) const;
  // The text with marks as the control returns it: paragraph ends as "\r", line breaks as "\v".
  std::u16string PlainText() const { return std::u16string(Chars()); }
  std::u16string_view Chars() const { return {chars_.data(), chars_.size()}; }

  // The distinct formats; their addresses stay put for the document's life.
  std::size_t CharFormatCount() const { return charFormats_.size(); }
  const TCharFormat& CharFormat(std::uint32_t i) const { return charFormats_[i]; }
  const TParaFormat& ParaFormat(std::uint32_t i) const { return paraFormats_[i]; }
  std::size_t RunCount() const { return runs_.size(); }

  // Bytes the document holds on the heap, for sizing.
  std::size_t MemoryBytes() const;

private:
  friend class TRichTextBuilder;
  friend class TRunRange;
  std::uint32_t textEnd(std::size_t paragraph) const;

  TPodArray<char16_t> chars_;
  TPodArray<richtext::TRunRecord> runs_;
  TPodArray<richtext::TParaRecord> paras_;
  std::deque<TCharFormat> charFormats_;
  std::deque<TParaFormat> paraFormats_;
};

inline const TCharFormat& TRunRange::FormatOf(std::size_t i) const {
  return text_->CharFormat(runs_[i].Format);
}
inline TTextRun TRunRange::operator[](std::size_t i) const {
  const std::uint32_t s = StartOf(i);
  return {FormatOf(i), std::u16string_view(text_->chars_.data() + s, EndOf(i) - s)};
}
inline std::size_t TParagraphRange::size() const {
  return t_->ParagraphCount();
}
inline TParagraph TParagraphRange::operator[](std::size_t i) const {
  return t_->Paragraph(i);
}

// Writes one document front to back: characters in a format, paragraph ends, then Finish. Formats
// are interned, so a document holds each distinct one once however often it recurs.
class TRichTextBuilder {
public:
  // expectedChars: about how many characters are coming (the store grows past it if need be).
  explicit TRichTextBuilder(std::size_t expectedChars = 0);

  std::uint32_t Intern(const TCharFormat& f);
  std::uint32_t Intern(const TParaFormat& f);

  void Append(std::u16string_view s, std::uint32_t charFormat);
  void Append(char16_t c, std::uint32_t charFormat) { Append(std::u16string_view(&c, 1), charFormat); }
  void EndParagraph(std::uint32_t paraFormat, std::uint32_t endFormat, bool pageBreak);
  bool OpenParagraphEmpty() const { return text_.chars_.size() == openStart_; }
  // Ends the open paragraph without a mark and hands the document over. An empty open paragraph
  // after an ordinary mark is dropped: a last mark is the control's own final mark, not an empty
  // line (after \page it stays, as the page after it is one). The builder is spent afterwards.
  TRichText Finish(std::uint32_t paraFormat, std::uint32_t endFormat);

private:
  struct TCharFormatHash {
    std::size_t operator()(const TCharFormat& f) const;
  };
  struct TParaFormatHash {
    std::size_t operator()(const TParaFormat& f) const;
  };
  TRichText text_;
  std::uint32_t openStart_ = 0;   // position of the open paragraph's first character
  std::uint32_t openRun_ = 0;     // its first run
  std::uint32_t lastParaFmt_ = 0; // the paragraph format interned last, checked first
  std::unordered_map<TCharFormat, std::uint32_t, TCharFormatHash> charIndex_;
  std::unordered_map<TParaFormat, std::uint32_t, TParaFormatHash> paraIndex_;
};

} // namespace qb
