#pragma once
// Highlighting of a QTextDocument through a TSyntaxParser, line by line, with the parser's full
// 32-bit line state kept in each block's user data (Qt's own block state reserves -1).
//
// Line states are carried through the document in slices on the event loop; formats are set only
// on the blocks being shown, so a large document costs the tokenizer's time and no Qt objects
// beyond the lines on screen.
#include "syntax/dcSyntax.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QTextDocument;
class QTextBlock;

namespace qapp {

// Unicode and one single-byte code page, character for character: a line's QString index is its
// byte index in the code page. With qb::kUtf8CodePage the text is UTF-8 and every character is
// held; a character is then one to four bytes.
class TCodePageMap {
public:
  explicit TCodePageMap(int codePage);
  int CodePage() const { return codePage_; }
  bool Unicode() const { return unicode_; }
  // Characters the code page cannot hold become '?'; their indexes are added to unmapped.
  std::string ToAnsi(const QString& text, std::vector<int>* unmapped = nullptr) const;
  void ToAnsi(QStringView text, std::string& out) const;
  QString FromAnsi(std::string_view text) const;
  // Writes text.size() characters at out (single-byte code pages only).
  void FromAnsi(std::string_view text, char16_t* out) const;
  // Attributes of the bytes ToAnsi gave as attributes of the characters of text.
  void CharAttributes(QStringView text, std::string& attrs) const;
  bool CanHold(QChar c) const;
  // Makes text what the code page holds: each character it lacks (a surrogate pair is one) becomes
  // '?', and the 1-based lines that lost any are added to lines. Returns the characters lost.
  int Hold(QString& text, std::vector<int>& lines) const;

private:
  int codePage_;
  bool unicode_ = false;
  std::array<char16_t, 256> decode_{};
  std::vector<unsigned char> encode_; // 65536 entries; 0 with held_ clear: not in the code page
  std::vector<bool> held_;
};

// What the highlighter needs from its editor.
class TDCHighlightView {
public:
  virtual ~TDCHighlightView() = default;
  // First and last block numbers on screen.
  virtual std::pair<int, int> VisibleBlocks() const = 0;
  // The format a character of attribute a is painted with.
  virtual QTextCharFormat AttrFormat(std::uint8_t a) const = 0;
  virtual void RepaintText() = 0;
};

class TDCMemoHighlighter : public QObject, public qb::TParserListener {
  Q_OBJECT
public:
  TDCMemoHighlighter(QTextDocument& document, TDCHighlightView& view, const TCodePageMap& codePage,
                     QObject* parent = nullptr);
  ~TDCMemoHighlighter() override;

  qb::TSyntaxParser* Parser() const { return parser_; }
  // Another parser (not owned) or none; every line is parsed again.
  void SetParser(qb::TSyntaxParser* parser);
  // Colour highlighting off: no formats, plain text in the editor's colours.
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }

  // Everything parsed again (a new scheme, new colours).
  void Invalidate();
  // Formats cached per attribute are rebuilt (the editor's font or colours changed).
  void FormatsChanged();
  // The blocks on screen get their formats now when their states are known; the rest is queued.
  void UpdateVisible();

  // The state after a line and its attribute string, parsing what it depends on (tests, export).
  qb::TLineState StateAfter(int blockNumber);
  std::string Attributes(int blockNumber);
  // Lines whose state is known from the start of the document.
  int CheckedUpTo() const { return checkedUpTo_; }
  bool Pending() const { return timer_.isActive(); }
  // Lines given to the parser so far.
  std::uint64_t ParsedLines() const { return parsedLines_; }

  // Work in one turn of the event loop stays below this.
  static constexpr int kSliceMs = 10;

  // TParserListener
  void ParserChanged(qb::TSimpleParser& parser) override;
  void ParserFreed(qb::TSimpleParser& parser) override;

signals:
  // The parser went away; the highlighter now has none.
  void parserFreed();

private:
  struct TLineData;
  void ContentsChange(int position, int removed, int added);
  void Slice();
  void Schedule();
  // Carries the states up to block number upTo (exclusive); false when the time ran out.
  bool Walk(int upTo, const QElapsedTimer& clock, int budgetMs);
  void FormatVisible();
  void Format(const QTextBlock& block, int number, TLineData& data);
  qb::TLineState Parse(const QTextBlock& block, int number, qb::TLineState in);
  qb::TLineState Parse(QStringView text, int number, qb::TLineState in);
  // The whole text read at once, for long walks over a document that stands still: reading it block
  // by block costs a search through the document's tree per line. False while it is being changed,
  // and for texts too long to copy within a slice.
  bool TakeSnapshot();
  // Lines are read in increasing order.
  QStringView SnapshotLine(int number);
  static constexpr int kSnapshotChars = 8 << 20; // about 2 ms a million characters
  TLineData& Data(const QTextBlock& block);
  const QTextCharFormat& FormatOf(std::uint8_t a);

  QTextDocument& document_;
  TDCHighlightView& view_;
  const TCodePageMap& codePage_;
  qb::TSyntaxParser* parser_ = nullptr;
  bool enabled_ = true;
  unsigned generation_ = 1; // a block's data from an older generation is unparsed
  int checkedUpTo_ = 0;     // blocks before this carry states consistent from line 0
  int blockCount_ = 1;
  // Blocks consistent among themselves after an edit: reaching them with their own incoming state
  // lets the walk jump to their end.
  int stableFrom_ = -1, stableTo_ = -1;
  QTimer timer_;
  std::string text_, attrs_;
  QString snapshot_;
  int snapshotLine_ = -1; // the line that starts at snapshotAt_; -1: no snapshot
  qsizetype snapshotAt_ = 0;
  bool changedSinceSlice_ = true;
  std::array<std::optional<QTextCharFormat>, 256> formats_;
  std::uint64_t parsedLines_ = 0;
};

} // namespace qapp
