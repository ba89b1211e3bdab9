/*
 * Colours a text document through a line parser in two passes. Walk carries the parser's line
 * state from block to block, a time slice per turn of the event loop, and stores it in the block's
 * user data. FormatVisible then parses the blocks on screen again from their known incoming state
 * and turns the attributes into layout formats. A generation number makes all stored states stale
 * at once, while an edit clears just the blocks it touched. TCodePageMap supplies the bytes the
 * parser reads and maps its attributes back to characters.
 */
#include "app/widgets/DCMemoHighlighter.h"

#include "platform/base/CodePage.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <climits>

namespace qapp {

// ---------------------------------------------------------------------------------------------
// Code page

TCodePageMap::TCodePageMap(int codePage)
    : codePage_(codePage), unicode_(codePage == qb::kUtf8CodePage), encode_(65536, 0), held_(65536, false) {
  // With UTF-8 the tables stay unfilled, so a method has to test unicode_ before it relies on
  // them.
  if (unicode_)
    return;
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b)
    all[std::size_t(b)] = char(b);
  const std::u32string wide = qb::AnsiToUtf32(all, codePage);
  for (int b = 0; b < 256 && std::size_t(b) < wide.size(); ++b) {
    const char32_t u = wide[std::size_t(b)];
    decode_[std::size_t(b)] = u < 0x10000 ? char16_t(u) : u'?';
    // When two bytes decode to the same character, the lower byte wins, so encoding gives one
    // fixed result.
    if (u < 0x10000 && !held_[u]) {
      encode_[u] = static_cast<unsigned char>(b);
      held_[u] = true;
    }
  }
}

bool TCodePageMap::CanHold(QChar c) const {
  return unicode_ || held_[c.unicode()];
}

// The copy starts at the first loss; a text without losses is left untouched. If the code page
// lacks U+4E2D, "a", U+4E2D, "b" gives out = "a" at i = 1, then '?' and "b" are added, and 1 is
// returned.
int TCodePageMap::Hold(QString& text, std::vector<int>& lines) const {
  if (unicode_)
    return 0;
  int lost = 0;
  int line = 1;
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\n')
      ++line;
    if (held_[c.unicode()]) {
      if (lost)
        out += c;
      continue;
    }
    if (!lost)
      out = text.left(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      ++i;
    out += u'?';
    ++lost;
    // The line number only grows during the scan, so comparing with the last entry is enough to
    // list a line once.
    if (lines.empty() || lines.back() != line)
      lines.push_back(line);
  }
  if (lost)
    text = std::move(out);
  return lost;
}

// A single-byte code page gives one byte per UTF-16 unit, which keeps indexes equal on both sides.
// A surrogate pair therefore becomes two '?' here, but one in Hold.
void TCodePageMap::ToAnsi(QStringView text, std::string& out) const {
  if (unicode_) {
    const QByteArray utf8 = text.toUtf8();
    out.assign(utf8.constData(), std::size_t(utf8.size()));
    return;
  }
  out.resize(std::size_t(text.size()));
  const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = s[i];
    out[std::size_t(i)] = c < 0x80 ? char(c) : held_[c] ? char(encode_[c]) : '?';
  }
}

std::string TCodePageMap::ToAnsi(const QString& text, std::vector<int>* unmapped) const {
  std::string out;
  ToAnsi(text, out);
  if (unmapped && !unicode_)
    for (qsizetype i = 0; i < text.size(); ++i)
      if (!held_[text[i].unicode()])
        unmapped->push_back(int(i));
  return out;
}

void TCodePageMap::FromAnsi(std::string_view text, char16_t* out) const {
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = decode_[static_cast<unsigned char>(text[i])];
}

void TCodePageMap::CharAttributes(QStringView text, std::string& attrs) const {
  if (!unicode_)
    return;
  // A character's attribute is its first byte's: the parser never splits one.
  std::string chars;
  chars.reserve(std::size_t(text.size()));
  // Byte position in attrs, advanced by the UTF-8 length of each character. For "a", U+00E9 and an
  // emoji it goes 0, 1, 3, 7, and the seven byte attributes shrink to four, one per UTF-16 unit.
  std::size_t at = 0;
  for (qsizetype i = 0; i < text.size() && at < attrs.size(); ++i) {
    const char16_t c = text[i].unicode();
    chars += attrs[at];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      chars += attrs[at]; // the pair's second unit
      ++i;
      at += 4;
    } else {
      at += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
  }
  attrs = std::move(chars);
}

QString TCodePageMap::FromAnsi(std::string_view text) const {
  if (unicode_)
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
  QString out(qsizetype(text.size()), Qt::Uninitialized);
  FromAnsi(text, reinterpret_cast<char16_t*>(out.data()));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Highlighter

struct TDCMemoHighlighter::TLineData : QTextBlockUserData {
  // The incoming state the line was parsed with. While it equals the previous block's after, the
  // stored result holds and no parsing is needed.
  qb::TLineState before = 0;
  qb::TLineState after = 0;
  unsigned parsed = 0;    // generation the states belong to; 0: the text changed since
  unsigned formatted = 0; // generation the formats belong to
};

TDCMemoHighlighter::TDCMemoHighlighter(QTextDocument& document, TDCHighlightView& view,
                                       const TCodePageMap& codePage, QObject* parent)
    : QObject(parent), document_(document), view_(view), codePage_(codePage) {
  blockCount_ = document_.blockCount();
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &TDCMemoHighlighter::Slice);
  connect(&document_, &QTextDocument::contentsChange, this, &TDCMemoHighlighter::ContentsChange);
}

TDCMemoHighlighter::~TDCMemoHighlighter() {
  if (parser_)
    parser_->RemoveListener(this);
}

void TDCMemoHighlighter::SetParser(qb::TSyntaxParser* parser) {
  if (parser == parser_)
    return;
  if (parser_)
    parser_->RemoveListener(this);
  parser_ = parser;
  if (parser_)
    parser_->AddListener(this);
  FormatsChanged();
}

void TDCMemoHighlighter::SetEnabled(bool on) {
  if (on == enabled_)
    return;
  enabled_ = on;
  FormatsChanged();
}

void TDCMemoHighlighter::ParserChanged(qb::TSimpleParser& parser) {
  if (&parser == parser_)
    FormatsChanged();
}

// The pointer is cleared before FormatsChanged walks the text, so the dying parser is not called
// again. The signal comes last, when a slot may already set another parser.
void TDCMemoHighlighter::ParserFreed(qb::TSimpleParser& parser) {
  if (&parser != parser_)
    return;
  parser_ = nullptr;
  FormatsChanged();
  emit parserFreed();
}

// Raising the generation outdates every block without visiting one. The stable range has to go
// too, since its blocks belong to the old generation.
void TDCMemoHighlighter::Invalidate() {
  ++generation_;
  checkedUpTo_ = 0;
  stableFrom_ = stableTo_ = -1;
  UpdateVisible();
}

void TDCMemoHighlighter::FormatsChanged() {
  for (auto& f : formats_)
    f.reset();
  Invalidate();
}

// Creates the data on first use. The cast relies on the highlighter being the only one that sets
// user data on these blocks.
TDCMemoHighlighter::TLineData& TDCMemoHighlighter::Data(const QTextBlock& block) {
  auto* d = static_cast<TLineData*>(block.userData());
  if (!d) {
    d = new TLineData;
    QTextBlock owner = block;
    owner.setUserData(d); // the block owns it
  }
  return *d;
}

// Runs after the document has changed, so first and last are new block numbers and last - delta is
// the last touched block in the old numbering. Example: Enter in block 10 with 100 blocks checked
// gives first 10, last 11, delta 1. Checking falls back to 10, and blocks 12 up to 101 (exclusive)
// become the stable range.
void TDCMemoHighlighter::ContentsChange(int position, int removed, int added) {
  Q_UNUSED(removed);
  const QTextBlock firstBlock = document_.findBlock(position);
  QTextBlock lastBlock = document_.findBlock(position + added);
  if (!lastBlock.isValid())
    lastBlock = document_.lastBlock();
  const int first = firstBlock.blockNumber();
  const int last = lastBlock.blockNumber();
  const int count = document_.blockCount();
  const int delta = count - blockCount_;
  blockCount_ = count;
  changedSinceSlice_ = true;
  snapshot_.clear();
  snapshotLine_ = -1;
  for (QTextBlock b = firstBlock; b.isValid(); b = b.next()) {
    if (auto* d = static_cast<TLineData*>(b.userData()))
      d->parsed = d->formatted = 0;
    if (b == lastBlock)
      break;
  }
  // What was checked behind the change stays consistent among itself.
  if (stableFrom_ >= 0) {
    // A range wholly behind the change only moves by delta. One that the change reaches into keeps
    // the part before it: 5 to 30 becomes 5 to 10 after an edit in block 10.
    if (stableFrom_ > last - delta) {
      stableFrom_ += delta;
      stableTo_ += delta;
    } else if (stableTo_ > first) {
      stableTo_ = first;
    }
    if (stableTo_ <= stableFrom_)
      stableFrom_ = stableTo_ = -1;
  }
  if (checkedUpTo_ > first) {
    const int oldEnd = checkedUpTo_ + delta;
    // There is room for one range only, so one that survived the edit is kept and the newly
    // unchecked tail is not recorded.
    if (stableFrom_ < 0 && oldEnd > last + 1) {
      stableFrom_ = last + 1;
      stableTo_ = oldEnd;
    }
    checkedUpTo_ = first;
  }
  UpdateVisible();
  // Once the layout has taken the change, what is on screen then gets its formats too.
  if (!timer_.isActive())
    timer_.start();
}

qb::TLineState TDCMemoHighlighter::Parse(const QTextBlock& block, int number, qb::TLineState in) {
  return Parse(QStringView(block.text()), number, in);
}

bool TDCMemoHighlighter::TakeSnapshot() {
  if (snapshotLine_ >= 0)
    return true;
  if (changedSinceSlice_ || document_.characterCount() > kSnapshotChars)
    return false;
  // toRawText separates blocks by U+2029, the character SnapshotLine splits at.
  snapshot_ = document_.toRawText();
  snapshotLine_ = 0;
  snapshotAt_ = 0;
  return true;
}

// The position only moves forward, so a long walk scans the text once instead of once per line.
// The view returned points into snapshot_ and ends with it.
QStringView TDCMemoHighlighter::SnapshotLine(int number) {
  const char16_t* s = reinterpret_cast<const char16_t*>(snapshot_.constData());
  const qsizetype size = snapshot_.size();
  auto lineEnd = [&](qsizetype from) {
    while (from < size && s[from] != QChar::ParagraphSeparator)
      ++from;
    return from;
  };
  while (snapshotLine_ < number) {
    snapshotAt_ = std::min(size, lineEnd(snapshotAt_) + 1);
    ++snapshotLine_;
  }
  return QStringView(snapshot_).mid(snapshotAt_, lineEnd(snapshotAt_) - snapshotAt_);
}

// Leaves the line's attributes, one per character, in attrs_, where Format and Attributes read
// them before the next call overwrites them. The buffer is zeroed first, so bytes the parser does
// not set have attribute 0.
qb::TLineState TDCMemoHighlighter::Parse(QStringView text, int number, qb::TLineState in) {
  codePage_.ToAnsi(text, text_);
  attrs_.assign(text_.size(), '\0');
  parser_->SetLinePos(number);
  ++parsedLines_;
  const qb::TLineState out =
      parser_->ParseLine(text_.data(), text_.size(), in, reinterpret_cast<std::uint8_t*>(attrs_.data()));
  codePage_.CharAttributes(text, attrs_);
  return out;
}

bool TDCMemoHighlighter::Walk(int upTo, const QElapsedTimer& clock, int budgetMs) {
  if (!parser_)
    return true;
  upTo = std::min(upTo, document_.blockCount());
  if (checkedUpTo_ >= upTo)
    return true;
  // A snapshot read sooner than the walk's position is read again.
  if (snapshotLine_ > checkedUpTo_) {
    snapshot_.clear();
    snapshotLine_ = -1;
  }
  bool bulk = false;
  if (upTo - checkedUpTo_ > 2000) {
    const bool had = snapshotLine_ >= 0;
    bulk = TakeSnapshot();
    if (bulk && !had && clock.elapsed() >= budgetMs / 2)
      return false; // copying the text took this turn
  }
  QTextBlock b = document_.findBlockByNumber(checkedUpTo_);
  qb::TLineState in = checkedUpTo_ == 0 ? 0 : Data(b.previous()).after;
  int n = checkedUpTo_;
  while (b.isValid() && n < upTo) {
    // The clock is read at every 32nd line only, to keep its cost out of the loop.
    if ((n & 31) == 0 && clock.elapsed() >= budgetMs)
      break;
    TLineData& d = Data(b);
    if (d.parsed == generation_ && d.before == in) {
      if (n >= stableFrom_ && n < stableTo_) {
        // Meeting one stable block with its old incoming state proves the rest of the range. With
        // the range 12 to 101, a match at 12 goes straight to 101 with the state after block 100,
        // even past upTo.
        n = std::min(stableTo_, document_.blockCount());
        stableFrom_ = stableTo_ = -1;
        b = document_.findBlockByNumber(n);
        if (b.isValid())
          in = Data(b.previous()).after;
        continue;
      }
    } else {
      d.after = bulk ? Parse(SnapshotLine(n), n, in) : Parse(b, n, in);
      d.before = in;
      d.parsed = generation_;
      // A different incoming state can change the colours of an unedited line, so its formats are
      // outdated as well.
      d.formatted = 0;
    }
    in = d.after;
    b = b.next();
    ++n;
  }
  checkedUpTo_ = n;
  if (stableTo_ >= 0 && checkedUpTo_ >= stableTo_)
    stableFrom_ = stableTo_ = -1;
  return n >= upTo;
}

const QTextCharFormat& TDCMemoHighlighter::FormatOf(std::uint8_t a) {
  auto& f = formats_[a];
  if (!f)
    f = view_.AttrFormat(a);
  return *f;
}

// Walk keeps states but no attributes, hence the second parse. Equal neighbours form one range:
// attributes 11223 give (0,2), (2,2) and (4,1). With highlighting off or no parser, the empty list
// removes earlier formats.
void TDCMemoHighlighter::Format(const QTextBlock& block, int number, TLineData& data) {
  QList<QTextLayout::FormatRange> ranges;
  if (enabled_ && parser_) {
    Parse(block, number, data.before);
    const std::size_t n = attrs_.size();
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && attrs_[j] == attrs_[i])
        ++j;
      const QTextCharFormat& f = FormatOf(static_cast<std::uint8_t>(attrs_[i]));
      if (f.propertyCount() > 0)
        ranges.append({int(i), int(j - i), f});
      i = j;
    }
  }
  // The formats go to the layout and not into the document, so they add no undo step and trigger
  // no ContentsChange.
  block.layout()->setFormats(ranges);
  data.formatted = generation_;
}

void TDCMemoHighlighter::FormatVisible() {
  const auto [first, last] = view_.VisibleBlocks();
  bool changed = false;
  int n = first;
  for (QTextBlock b = document_.findBlockByNumber(first); b.isValid() && n <= last; b = b.next(), ++n) {
    TLineData& d = Data(b);
    if (d.formatted == generation_)
      continue;
    if (parser_ && enabled_ && n >= checkedUpTo_)
      break; // its incoming state is not known yet
    Format(b, n, d);
    changed = true;
  }
  if (changed)
    view_.RepaintText();
}

void TDCMemoHighlighter::UpdateVisible() {
  QElapsedTimer clock;
  clock.start();
  const int last = view_.VisibleBlocks().second;
  // Without highlighting no states are needed, but FormatVisible still has to clear the old
  // formats.
  if (enabled_)
    Walk(last + 1, clock, kSliceMs);
  FormatVisible();
  Schedule();
}

void TDCMemoHighlighter::Schedule() {
  const bool more = enabled_ && parser_ && checkedUpTo_ < document_.blockCount();
  if (more && !timer_.isActive())
    timer_.start();
}

// Both walks share one clock, so the rest of the document gets only the time the visible lines
// left over.
void TDCMemoHighlighter::Slice() {
  QElapsedTimer clock;
  clock.start();
  // Read before the work: an edit since the last slice bars the snapshot for this whole turn, and
  // the flag is dropped at its end.
  const bool changed = changedSinceSlice_;
  // The lines on screen first, then the rest of the document.
  if (Walk(view_.VisibleBlocks().second + 1, clock, kSliceMs))
    FormatVisible();
  Walk(document_.blockCount(), clock, kSliceMs);
  // A document that stood still for a whole turn may be read at once in the next.
  if (changed)
    changedSinceSlice_ = false;
  Schedule();
}

qb::TLineState TDCMemoHighlighter::StateAfter(int blockNumber) {
  QElapsedTimer clock;
  clock.start();
  // The budget is in effect unlimited, so this blocks until the line is reached.
  Walk(blockNumber + 1, clock, INT_MAX);
  return Data(document_.findBlockByNumber(blockNumber)).after;
}

std::string TDCMemoHighlighter::Attributes(int blockNumber) {
  const QTextBlock b = document_.findBlockByNumber(blockNumber);
  // A block's length includes its separator, hence the minus one; an invalid block has length 0
  // and gives an empty string.
  if (!b.isValid() || !parser_)
    return std::string(std::size_t(std::max(0, b.length() - 1)), '\0');
  StateAfter(blockNumber);
  // The walk may have skipped this line or ended on another, so attrs_ is filled again for it.
  Parse(b, blockNumber, Data(b).before);
  return attrs_;
}

} // namespace qapp
