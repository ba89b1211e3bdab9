#pragma once
// The rich-text document: paragraphs of runs, with character positions counted the way the rich-edit
// control counts them (one position per UTF-16 unit, a line break and a paragraph end one each).
//
// The text is held compactly, since a loaded document lives as long as its export: one character
// store for the whole text (paragraph marks included, so a position is an index into it), each
// distinct character and paragraph format once, and runs and paragraphs as small records of
// indices. Paragraphs and runs are read through views; TRichTextBuilder writes a document.
//
// A document read as its pages need it holds only a window: the paragraphs from FirstParagraph()
// on. Positions and paragraph indices stay those of the whole document.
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
  int Start;                // character position of the first character held
  // Still being read: more text may follow, and HasEnd and PageBreak are not known yet.
  bool Open = false;

  int TextLength() const { return static_cast<int>(Text.size()); } // without the paragraph mark
  int Length() const { return TextLength() + (HasEnd ? 1 : 0); }
};

class TParagraphRange {
public:
  using iterator = TIndexIterator<TParagraphRange, TParagraph>;
  explicit TParagraphRange(const TRichText& t) : t_(&t) {}
  std::size_t size() const;
  TParagraph operator[](std::size_t i) const;
  iterator begin() const;
  iterator end() const { return {this, size()}; }

private:
  const TRichText* t_;
};

class TRichText {
public:
  // An empty text: one empty paragraph in the default formats.
  TRichText();

  // Paragraphs up to the end of what is held (never 0); those before FirstParagraph() are gone.
  std::size_t ParagraphCount() const { return paraBase_ + paras_.size() + (openShown_ ? 1 : 0); }
  std::size_t FirstParagraph() const { return paraBase_; }
  // i from FirstParagraph() to ParagraphCount() - 1.
  TParagraph Paragraph(std::size_t i) const;
  TParagraphRange Paragraphs() const { return TParagraphRange(*this); }

  // Position past the last held character: the text length of a whole document.
  int TextLength() const { return static_cast<int>(heldEnd()); }
  // Position of the first held character (0 unless paragraphs were dropped).
  int FirstPosition() const { return static_cast<int>(charBase_); }
  // Index of the paragraph holding position cp (the first held one for positions before it, the
  // last one for positions at or past the end).
  std::size_t ParagraphAt(int cp) const;
  // The held text with marks as the control returns it: paragraph ends as "\r", line breaks "\v".
  std::u16string PlainText() const { return std::u16string(Chars()); }
  std::u16string_view Chars() const { return {chars_.data(), heldEnd() - charBase_}; }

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
  std::size_t endedCount() const { return paraBase_ + paras_.size(); }
  std::uint32_t heldEnd() const { return openShown_ ? charsEnd() : heldEnd_; }
  std::uint32_t charsEnd() const { return charBase_ + static_cast<std::uint32_t>(chars_.size()); }
  // Forgets the paragraphs before this held one, with their characters and runs.
  void DropBefore(std::size_t paragraph);
  // Forgets the characters of the first held paragraph before position cp; returns how many of
  // its runs went with them.
  std::size_t ClipFront(std::uint32_t cp);

  TPodArray<char16_t> chars_; // from position charBase_; past heldEnd_: the paragraph being written
  TPodArray<richtext::TRunRecord> runs_;   // from run runBase_
  TPodArray<richtext::TParaRecord> paras_; // from paragraph paraBase_
  std::size_t paraBase_ = 0;
  std::uint32_t charBase_ = 0, runBase_ = 0;
  std::uint32_t heldEnd_ = 0, heldRuns_ = 0; // position and run past the last ended paragraph
  bool closed_ = true;                       // nothing more is coming
  bool openShown_ = false;                   // the paragraph being written is shown as the last one, Open
  std::uint32_t openFormat_ = 0, openEndFormat_ = 0;
  std::deque<TCharFormat> charFormats_;
  std::deque<TParaFormat> paraFormats_;
};

inline const TCharFormat& TRunRange::FormatOf(std::size_t i) const {
  return text_->CharFormat(runs_[i].Format);
}
inline TTextRun TRunRange::operator[](std::size_t i) const {
  const std::uint32_t s = StartOf(i);
  return {FormatOf(i), std::u16string_view(text_->chars_.data() + (s - text_->charBase_), EndOf(i) - s)};
}
inline std::size_t TParagraphRange::size() const {
  return t_->ParagraphCount();
}
inline TParagraphRange::iterator TParagraphRange::begin() const {
  return {this, t_->FirstParagraph()};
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
  // A builder that keeps nothing but the counts: every paragraph is dropped as it ends.
  struct TCountOnly {};
  explicit TRichTextBuilder(TCountOnly);

  std::uint32_t Intern(const TCharFormat& f);
  std::uint32_t Intern(const TParaFormat& f);

  void Append(std::u16string_view s, std::uint32_t charFormat);
  void Append(char16_t c, std::uint32_t charFormat) { Append(std::u16string_view(&c, 1), charFormat); }
  void EndParagraph(std::uint32_t paraFormat, std::uint32_t endFormat, bool pageBreak);
  bool OpenParagraphEmpty() const { return end_ == text_.heldEnd_; }
  // Ends the open paragraph without a mark, in place. An empty open paragraph after an ordinary
  // mark is dropped: a last mark is the control's own final mark, not an empty line (after \page
  // it stays, as the page after it is one). So the paragraph ended last may still lose its mark
  // until the next one has begun. Nothing may be added afterwards.
  void Close(std::uint32_t paraFormat, std::uint32_t endFormat);
  // Close, then hands the document over; the builder is spent afterwards.
  TRichText Finish(std::uint32_t paraFormat, std::uint32_t endFormat);
  // Hands the closed document over; the builder is spent afterwards.
  TRichText Take() { return std::move(text_); }

  // The document so far: the paragraphs ended (all of them once closed), and the open one while
  // it is shown.
  const TRichText& Text() const { return text_; }
  std::size_t EndedParagraphs() const { return text_.endedCount(); }
  std::uint32_t Length() const { return end_; }
  // Shows the open paragraph as an Open one, in the formats it will end with.
  void ShowOpen(const TParaFormat& format, const TCharFormat& endFormat);
  // Forgets the held paragraphs before this one, and its characters before position cp.
  // Returns how many of its runs went (the paragraph's run indices move down by that much).
  std::size_t DropBefore(std::size_t paragraph, std::uint32_t cp);

  // Paragraphs a counting builder found long, with the formats they end with: a reader of the
  // same input can show them while they are read.
  struct TLongParagraph {
    std::size_t Index;
    TParaFormat Format;
    TCharFormat EndFormat;
  };
  static constexpr std::uint32_t kLongParagraph = 16384; // characters
  const std::vector<TLongParagraph>& LongParagraphs() const { return long_; }

private:
  struct TCharFormatHash {
    std::size_t operator()(const TCharFormat& f) const;
  };
  struct TParaFormatHash {
    std::size_t operator()(const TParaFormat& f) const;
  };
  TRichText text_;
  std::uint32_t end_ = 0;         // position of the next character
  std::uint32_t lastParaFmt_ = 0; // the paragraph format interned last, checked first
  bool countOnly_ = false;
  bool lastPageBreak_ = false; // the paragraph ended last was ended by \page
  std::vector<TLongParagraph> long_;
  void noteLength(std::uint32_t paraFormat, std::uint32_t endFormat);
  std::unordered_map<TCharFormat, std::uint32_t, TCharFormatHash> charIndex_;
  std::unordered_map<TParaFormat, std::uint32_t, TParaFormatHash> paraIndex_;
};

} // namespace qb
