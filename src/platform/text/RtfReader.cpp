/*
 * Turns RTF bytes into the text, formats and paragraphs of a TRichTextBuilder, and bytes that do
 * not open as RTF into one-format plain text. ReadRtf reads everything at once, while
 * TRtfStreamReader drives the same TRtfParser in steps. The parser walks the input by one position
 * and keeps a stack of group states. Text bytes collect in a pending buffer and are decoded and
 * given a format only when flushed, so whatever alters the character format has to flush first.
 * Reading can pause between any two tokens, because everything it needs is held in members.
 */
#include "platform/text/RtfReader.h"

#include "platform/text/RtfCodePage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace qb {

namespace {

// Control words are ASCII letters and digits whatever the locale (and a byte of text may be
// anything, which the C classifiers do not take).
constexpr bool asciiLetter(unsigned char c) {
  // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61). No other
  // byte lands in the range: '@' gives 0x60, '[' gives 0x7B, and bytes from 0x80 up stay above
  // 'z'.
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool asciiDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Deeper nesting than this is no document anyone writes; past it the reader stops.
constexpr std::size_t kMaxDepth = 100000;
// Bounds of the control's own: 1638 points, 22 inches of indent.
constexpr int kMaxHalfPoints = 3276;
constexpr int kMaxTwips = 31680;
// Text is decoded in pieces of about this many bytes, so a long stretch without markup never
// makes a temporary the size of the document.
constexpr std::size_t kDecodePiece = 1 << 16;

// What the bytes and words of a group are used for. Nested groups inherit it with the rest of the
// state, so Skip covers everything down to the closing brace.
enum class TDest { Text, FontTable, ColorTable, Skip };

// Everything a group can change for itself. '{' pushes a copy and '}' pops it, so a setting made
// inside a group ends with that group and the outer value returns without being restored by hand.
struct TGroupState {
  TDest dest = TDest::Text;
  int font = -1; // font number; -1: the document's default font
  int sizeHalfPoints = 24;
  TFontStyles style = 0;
  TColor color = clBlack;
  TColor back = clNone;
  int uc = 1;
  bool hidden = false;
  TParaFormat para;
};

// One font of the font table. An empty name marks a number that was passed over or not named yet;
// charFormat then leaves the face name at its default.
struct TFontEntry {
  std::string name;
  int charset = DEFAULT_CHARSET;
  int codePage = 0; // \cpg; 0: from the charset
};

int clampInt(long long v, int lo, int hi) {
  return static_cast<int>(std::clamp<long long>(v, lo, hi));
}

// Words whose whole group is left out of the text. The match is exact, case included, and a word
// that applyWord handles in an earlier branch does not get as far as this set.
const std::unordered_set<std::string_view>& skippedDestinations() {
  static const std::unordered_set<std::string_view> set = {"pict",
                                                           "stylesheet",
                                                           "info",
                                                           "object",
                                                           "header",
                                                           "headerl",
                                                           "headerr",
                                                           "headerf",
                                                           "footer",
                                                           "footerl",
                                                           "footerr",
                                                           "footerf",
                                                           "footnote",
                                                           "annotation",
                                                           "atnid",
                                                           "atnauthor",
                                                           "fldinst",
                                                           "listtable",
                                                           "listoverridetable",
                                                           "pntext",
                                                           "pn",
                                                           "pntxta",
                                                           "pntxtb",
                                                           "bkmkstart",
                                                           "bkmkend",
                                                           "themedata",
                                                           "xmlnstbl",
                                                           "rsidtbl",
                                                           "generator",
                                                           "mmathPr",
                                                           "colorschememapping",
                                                           "latentstyles",
                                                           "datastore",
                                                           "docvar",
                                                           "shp",
                                                           "shpinst",
                                                           "nonshppict",
                                                           "userprops",
                                                           "revtbl",
                                                           "filetbl",
                                                           "template",
                                                           "buptim",
                                                           "creatim",
                                                           "printim",
                                                           "revtim",
                                                           "author",
                                                           "operator",
                                                           "title",
                                                           "subject",
                                                           "keywords",
                                                           "comment",
                                                           "doccomm",
                                                           "company",
                                                           "wgrffmtfilter",
                                                           "pgdsctbl",
                                                           "objdata",
                                                           "result",
                                                           "txe",
                                                           "xe",
                                                           "tc",
                                                           "bkmkcolf",
                                                           "bkmkcoll",
                                                           "passwordhash",
                                                           "private",
                                                           "fonttbl_",
                                                           "background",
                                                           "ftnsep",
                                                           "ftnsepc",
                                                           "ftncn",
                                                           "aftnsep",
                                                           "aftnsepc",
                                                           "aftncn",
                                                           "protusertbl"};
  return set;
}

// Whole and Window parse alike and differ only in the size handed to the builder; Count picks the
// builder's counting constructor.
enum class TParseMode {
  Whole,  // the document at once
  Window, // a part at a time, the caller dropping what it is done with
  Count,  // the counts alone
};

TRichTextBuilder makeBuilder(TParseMode mode, std::size_t inputBytes) {
  if (mode == TParseMode::Count)
    return TRichTextBuilder(TRichTextBuilder::TCountOnly{});
  // Every character takes at least one byte of RTF, so the input's size bounds the text's.
  return TRichTextBuilder(mode == TParseMode::Whole ? inputBytes : 0);
}

} // namespace

// The parser proper. ReadUntil splits the input into braces, control words, control symbols and
// text. Words go by the group's destination to applyWord, fontTableWord or colorTableWord, and
// text reaches the builder through flushBytes and appendText. The parser holds only a view of the
// input, so the caller's bytes have to outlive it.
class TRtfParser {
public:
  // The start offset has to be that of the opening brace and no larger than the input, since the
  // size left after it is computed by an unsigned subtraction.
  TRtfParser(std::string_view in, int defaultCodePage, std::size_t start, TParseMode mode = TParseMode::Whole)
      : in_(in), pos_(start), docCodePage_(defaultCodePage), builder_(makeBuilder(mode, in.size() - start)) {}

  // For a single use: it moves the text and the report out of the parser.
  TRtfReadResult Run();
  // Reads on until the builder has ended this many paragraphs or holds this many characters; false
  // once the input is spent (the document is then closed).
  bool ReadUntil(std::size_t paragraphs, std::uint32_t chars = UINT32_MAX);
  // The long paragraphs a counting read of the same input found: each is shown while it is read.
  void ShowLong(std::vector<TRichTextBuilder::TLongParagraph> known) {
    long_ = std::move(known);
    // The first paragraph may itself be a long one, and otherwise showNext runs only after a
    // paragraph has ended.
    showNext();
  }
  // Index of the paragraph shown last while being read; SIZE_MAX: none.
  std::size_t LastShown() const { return lastShown_; }
  bool Done() const { return done_; }
  std::size_t Position() const { return pos_; }
  TRichTextBuilder& Builder() { return builder_; }
  const TRichTextBuilder& Builder() const { return builder_; }
  const TRtfReadReport& Report() const { return report_; }

private:
  void finishRead();
  // The count of ended paragraphs is also the index of the one now being read. Only the next entry
  // of the list is compared, so the list has to be in ascending order and handed over before
  // reading passes its first index.
  void showNext() {
    if (nextLong_ < long_.size() && long_[nextLong_].Index == builder_.EndedParagraphs()) {
      builder_.ShowOpen(long_[nextLong_].Format, long_[nextLong_].EndFormat);
      lastShown_ = long_[nextLong_++].Index;
    }
  }
  std::vector<TRichTextBuilder::TLongParagraph> long_;
  std::size_t nextLong_ = 0;
  std::size_t lastShown_ = SIZE_MAX;

  // input
  bool atEnd() const { return pos_ >= in_.size(); }
  // Needs atEnd() to be false; it does no check of its own.
  unsigned char peek() const { return static_cast<unsigned char>(in_[pos_]); }
  void stop(std::size_t at, std::string message);

  void controlWord();
  void controlSymbol(unsigned char c);
  void hexByte();
  void openGroup();
  void closeGroup();
  void textByte(unsigned char c);
  void textBytes();

  void applyWord(std::string_view word, bool hasParam, int param);
  void unicodeChar(TGroupState& s, int param);
  void fontTableWord(std::string_view word, bool hasParam, int param);
  void colorTableWord(std::string_view word, int param);

  // output
  void flushBytes();
  void appendChar(char16_t c);
  void appendText(std::u16string_view s);
  void endParagraph(bool pageBreak);
  TCharFormat charFormat() const;
  std::uint32_t formatIndex();
  // Cached format indexes are found by font number, but the formats behind them hold the font's
  // name and charset. When an entry of the font table changes, both caches have to go, or text
  // would keep the old face.
  void fontsChanged() {
    formatCached_ = false;
    knownFormats_.clear();
  }
  int codePageNow() const;
  TColor colorAt(int index, TColor fallback) const;

  TGroupState& st() { return stack_.back(); }
  const TGroupState& st() const { return stack_.back(); }

  std::string_view in_;
  std::size_t pos_ = 0;
  int docCodePage_;
  int defaultFont_ = 0;
  // Empty until the document's group opens and again once it has closed. st() needs at least one
  // entry, so whatever calls it has to run before the last pop.
  std::vector<TGroupState> stack_;
  bool started_ = false;
  bool finished_ = false; // the document's group has closed
  bool done_ = false;     // the input is spent and the document closed
  int skipChars_ = 0;     // \u fallback characters still to skip

  std::vector<TFontEntry> fonts_; // by number; names empty for numbers never defined
  std::vector<bool> fontDefined_;
  int fontEntry_ = -1; // font being defined in the font table
  std::string fontName_;

  std::vector<std::optional<TColor>> colors_; // nullopt: "auto"
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;

  // Text bytes not decoded yet, all of one code page and one character format. They are kept
  // together because a double-byte character can arrive as two separate \' escapes.
  std::string pendingBytes_;
  int pendingCodePage_ = 0;
  std::u16string decoded_; // reused by flushBytes
  TCodePageDecoder decoder_;
  char16_t highSurrogate_ = 0;

  // The character format as the group state selects it; interned once per change of state.
  struct TFormatKey {
    int font, sizeHalfPoints;
    TFontStyles style;
    TColor color, back;
    friend bool operator==(const TFormatKey&, const TFormatKey&) = default;
  };
  TFormatKey formatKey_{};
  std::uint32_t formatIndex_ = 0;
  bool formatCached_ = false;
  // Highlighted text takes turns among a few formats: each keeps its index.
  std::vector<std::pair<TFormatKey, std::uint32_t>> knownFormats_;

  TRichTextBuilder builder_;
  std::uint32_t lastParaFormat_ = 0, lastEndFormat_ = 0; // the open paragraph's, as the document ends
  TRtfReadReport report_;
};

void TRtfParser::stop(std::size_t at, std::string message) {
  // The first reason wins: what finishRead might report later does not replace the error that
  // ended the reading.
  if (!report_.Complete)
    return;
  report_.Complete = false;
  report_.StopOffset = at;
  report_.Message = std::move(message);
}

TRtfReadResult TRtfParser::Run() {
  ReadUntil(SIZE_MAX);
  return {builder_.Take(), std::move(report_)};
}

// The limits are checked between tokens, so a call can overshoot the character limit by the token
// just read. Length() does not count bytes still pending, which reach the builder at the next
// flush.
bool TRtfParser::ReadUntil(std::size_t paragraphs, std::uint32_t chars) {
  if (done_)
    return false;
  stack_.reserve(64);
  while (!atEnd() && !finished_ && report_.Complete) {
    // Leaves without closing the document; the next call goes on from the same position with the
    // same group stack.
    if (builder_.EndedParagraphs() >= paragraphs || builder_.Length() >= chars)
      return true;
    unsigned char c = peek();
    if (c == '{') {
      ++pos_;
      openGroup();
    } else if (c == '}') {
      ++pos_;
      closeGroup();
    } else if (c == '\\') {
      ++pos_;
      if (atEnd()) {
        stop(pos_ - 1, "truncated control word at byte " + std::to_string(pos_ - 1));
        break;
      }
      // A letter begins a word of some length, and any other byte is a complete symbol by itself.
      // The letter is left unread for controlWord, while the symbol is consumed here.
      unsigned char n = peek();
      if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z'))
        controlWord();
      else {
        ++pos_;
        controlSymbol(n);
      }
    } else {
      ++pos_;
      if (!stack_.empty()) {
        // The first byte takes the full set of checks; textBytes then takes the rest of the run at
        // once if the state allows it.
        textByte(c);
        textBytes();
      }
    }
  }
  finishRead();
  return false;
}

// Runs once, when the input is spent, the document's group has closed or an error stopped the
// reading. The text read so far is kept in each case, and the report says how far it went.
void TRtfParser::finishRead() {
  done_ = true;
  if (report_.Complete && !stack_.empty())
    stop(in_.size(), "unexpected end of the RTF data: " + std::to_string(stack_.size()) +
                         " group(s) not closed at byte " + std::to_string(in_.size()));
  if (report_.Complete && finished_) {
    // Blanks and zero bytes after the last brace are accepted as padding. Anything else is
    // reported, though the document read before it stands.
    auto rest = in_.substr(pos_);
    bool onlyBlank = std::all_of(rest.begin(), rest.end(), [](char ch) {
      return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t' || ch == '\0';
    });
    if (!onlyBlank)
      stop(pos_, "data after the end of the document at byte " + std::to_string(pos_) + " ignored");
  }
  flushBytes();
  // Groups are still open only when the data broke off; the innermost state then supplies the
  // final formats. For a document that closed properly, closeGroup has already saved them.
  if (!stack_.empty()) {
    lastParaFormat_ = builder_.Intern(st().para);
    lastEndFormat_ = formatIndex();
  }
  if (report_.Complete)
    report_.StopOffset = pos_;
  builder_.Close(lastParaFormat_, lastEndFormat_);
}

// The caller has consumed the brace, so pos_ is at the byte after it and pos_ - 1 is the brace's
// own offset for messages.
void TRtfParser::openGroup() {
  flushBytes();
  skipChars_ = 0;
  if (!started_) {
    // The word is checked but not consumed: controlWord reads it next, and applyWord does nothing
    // for it.
    if (in_.substr(pos_, 4) != "\\rtf") {
      stop(pos_ - 1, "not RTF");
      return;
    }
    started_ = true;
    stack_.emplace_back();
    return;
  }
  if (stack_.size() >= kMaxDepth) {
    stop(pos_ - 1,
         "groups nested deeper than " + std::to_string(kMaxDepth) + " at byte " + std::to_string(pos_ - 1));
    return;
  }
  TGroupState copy = st();
  stack_.push_back(std::move(copy));
  // "{\*\word": an ignorable destination when the word is not one we read.
  if (in_.substr(pos_, 2) == "\\*") {
    // Steps over the mark and any blanks, leaving the backslash unread so that the word goes
    // through controlWord as usual. With {\*\fldinst x} the group is set to Skip first, and then
    // neither the word nor x has an effect.
    pos_ += 2;
    std::size_t save = pos_;
    while (!atEnd() && (peek() == ' ' || peek() == '\r' || peek() == '\n'))
      ++pos_;
    std::size_t w = pos_;
    if (!atEnd() && peek() == '\\') {
      ++w;
      std::size_t e = w;
      while (e < in_.size() && asciiLetter(static_cast<unsigned char>(in_[e])))
        ++e;
      std::string_view word = in_.substr(w, e - w);
      // The one marked destination that is read; it keeps the destination of the group around it,
      // so its text shows.
      if (word != "fldrslt")
        st().dest = TDest::Skip;
    } else {
      // No control word follows the mark: reading resumes right behind it, and the group is
      // skipped.
      pos_ = save;
      st().dest = TDest::Skip;
    }
  }
}

void TRtfParser::closeGroup() {
  // Has to come before the pop, since flushing takes the format from the group that is about to
  // close.
  flushBytes();
  skipChars_ = 0;
  // A closing brace with no group open ends the document too.
  if (stack_.empty()) {
    finished_ = true;
    return;
  }
  TDest dest = st().dest;
  if (dest == TDest::FontTable && fontEntry_ >= 0 && !fontName_.empty()) {
    // An entry without its closing ";".
    fonts_[fontEntry_].name = fontName_;
    fontName_.clear();
    fontsChanged();
  }
  if (stack_.size() == 1) {
    // The document's own group: its state is what the last paragraph ends with.
    lastParaFormat_ = builder_.Intern(st().para);
    lastEndFormat_ = formatIndex();
  }
  stack_.pop_back();
  if (stack_.empty())
    finished_ = true;
}

// Reads the letters, an optional signed number and one delimiting space, then sends the word to
// the handler of the current destination. On entry pos_ is at the first letter.
void TRtfParser::controlWord() {
  std::size_t start = pos_;
  while (!atEnd() && asciiLetter(peek()))
    ++pos_;
  std::string_view word = in_.substr(start, pos_ - start);
  bool hasParam = false;
  long long value = 0;
  bool negative = false;
  // A minus belongs to the word only when a digit follows; otherwise it stays in the input and is
  // read as text.
  if (!atEnd() && peek() == '-' && pos_ + 1 < in_.size() &&
      asciiDigit(static_cast<unsigned char>(in_[pos_ + 1]))) {
    negative = true;
    ++pos_;
  }
  while (!atEnd() && asciiDigit(peek())) {
    hasParam = true;
    // Checking before the multiplication keeps value below about ten times INT_MAX, which fits a
    // long long, while the digits beyond that are still consumed. The clamp below brings it into
    // the range of int.
    if (value < INT_MAX)
      value = value * 10 + (peek() - '0'); // saturates: huge numbers stay bounded
    ++pos_;
  }
  // One space ends the word and is part of it; a second one is text. So "\b  x" gives " x".
  if (!atEnd() && peek() == ' ')
    ++pos_;
  int param = clampInt(negative ? -value : value, INT_MIN + 1, INT_MAX);
  if (stack_.empty())
    return;

  // Has to come before the checks for fallback and destination: the raw data may hold braces and
  // backslashes, which would be taken for markup if they were not stepped over. A missing or
  // negative length skips nothing.
  if (word == "bin") {
    // Binary data: skipped whatever the destination; a length past the end stops at the end.
    std::size_t n = hasParam && param > 0 ? static_cast<std::size_t>(param) : 0;
    pos_ = std::min(in_.size(), pos_ + n);
    return;
  }
  if (skipChars_ > 0 && word != "u") {
    --skipChars_;
    return;
  }
  switch (st().dest) {
  case TDest::Skip:
    return;
  case TDest::FontTable:
    fontTableWord(word, hasParam, param);
    return;
  case TDest::ColorTable:
    colorTableWord(word, param);
    return;
  case TDest::Text:
    applyWord(word, hasParam, param);
    return;
  }
}

void TRtfParser::controlSymbol(unsigned char c) {
  if (stack_.empty())
    return;
  // Handled before the fallback check, because hexByte has two more bytes to consume even when the
  // character is dropped, and it does that counting itself.
  if (c == '\'') {
    hexByte();
    return;
  }
  if (skipChars_ > 0) {
    --skipChars_;
    return;
  }
  if (st().dest != TDest::Text) {
    // Escaped braces and backslashes are ordinary characters in a font name.
    if (st().dest == TDest::FontTable && (c == '\\' || c == '{' || c == '}'))
      fontName_.push_back(static_cast<char>(c));
    return;
  }
  switch (c) {
  case '\\':
  case '{':
  case '}':
    textByte(c);
    break;
  case '~':
    appendChar(0x00A0);
    break;
  case '_':
    appendChar(0x2011);
    break;
  // A backslash at the end of a line acts as \par. For a CR LF pair the CR ends the paragraph, and
  // textByte then drops the bare LF, so only one paragraph ends.
  case '\r':
  case '\n':
    endParagraph(false);
    break;
  case '\t':
    appendChar(chTab);
    break;
  default:
    break; // \- optional hyphen, \| and the rest draw nothing
  }
}

// Entered with pos_ just past the quote, so the backslash is two bytes back. The byte joins the
// pending ones instead of being decoded here: in code page 932, \'82\'a0 is a single character.
void TRtfParser::hexByte() {
  auto hex = [](unsigned char h) -> int {
    if (h >= '0' && h <= '9')
      return h - '0';
    if (h >= 'a' && h <= 'f')
      return h - 'a' + 10;
    if (h >= 'A' && h <= 'F')
      return h - 'A' + 10;
    return -1;
  };
  std::size_t at = pos_ - 2;
  if (pos_ + 2 > in_.size()) {
    pos_ = in_.size();
    stop(at, "truncated escape \\' at byte " + std::to_string(at));
    return;
  }
  int hi = hex(static_cast<unsigned char>(in_[pos_])), lo = hex(static_cast<unsigned char>(in_[pos_ + 1]));
  // Nothing more is consumed, so \'zz leaves "zz" to be read as text, and the fallback count stays
  // as it was.
  if (hi < 0 || lo < 0) {
    // Not a hex escape: keep reading after the quote.
    return;
  }
  pos_ += 2;
  if (skipChars_ > 0) {
    --skipChars_;
    return;
  }
  // For \'e9 this is 14 * 16 + 9 = 233.
  unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
  if (st().dest == TDest::FontTable) {
    fontName_.push_back(static_cast<char>(b));
    return;
  }
  if (st().dest != TDest::Text || st().hidden)
    return;
  // Control bytes are not text, escaped or not (as in textByte).
  if (b < 0x20 && b != '\t')
    return;
  int cp = codePageNow();
  // The pending buffer has one code page for all its bytes, so a change of page decodes what came
  // before.
  if (!pendingBytes_.empty() && cp != pendingCodePage_)
    flushBytes();
  pendingCodePage_ = cp;
  pendingBytes_.push_back(static_cast<char>(b));
}

void TRtfParser::textByte(unsigned char c) {
  // Line ends in the source only wrap the file. They are dropped before the fallback check, so
  // they do not use up a fallback character.
  if (c == '\r' || c == '\n')
    return;
  if (skipChars_ > 0) {
    --skipChars_;
    return;
  }
  switch (st().dest) {
  case TDest::Skip:
    return;
  case TDest::ColorTable:
    // A semicolon ends an entry, and one without any component is "auto". In
    // "{\colortbl;\red255\green0\blue0;}" entry 0 is auto and entry 1 is red, so \cf1 gives red
    // and \cf0 falls back to black.
    if (c == ';') {
      colors_.push_back(colorSet_ ? std::optional<TColor>(RGBColor(red_, green_, blue_)) : std::nullopt);
      red_ = green_ = blue_ = 0;
      colorSet_ = false;
    }
    return;
  case TDest::FontTable:
    if (c == ';') {
      // With no valid \f before it there is no entry to name, and the collected name is thrown
      // away.
      if (fontEntry_ >= 0) {
        std::string name = fontName_;
        while (!name.empty() && name.front() == ' ')
          name.erase(0, 1);
        while (!name.empty() && name.back() == ' ')
          name.pop_back();
        fonts_[fontEntry_].name = name;
        fontsChanged();
      }
      fontName_.clear();
    } else if (c >= 0x20 || c == '\t') {
      fontName_.push_back(static_cast<char>(c));
    }
    return;
  case TDest::Text:
    break;
  }
  if (st().hidden)
    return;
  if (c == '\t') {
    appendChar(chTab);
    return;
  }
  if (c < 0x20)
    return;
  int cp = codePageNow();
  if (!pendingBytes_.empty() && cp != pendingCodePage_)
    flushBytes();
  pendingCodePage_ = cp;
  pendingBytes_.push_back(static_cast<char>(c));
}

// The ordinary text bytes that follow, in one piece: each would go the way textByte sends it.
void TRtfParser::textBytes() {
  // In these states each byte needs its own treatment, such as counting down the fallback, so
  // ReadUntil goes on feeding textByte one at a time.
  if (st().dest != TDest::Text || st().hidden || skipChars_ > 0)
    return;
  std::size_t e = pos_;
  const std::size_t piece = pos_ + kDecodePiece;
  bool cut = false;
  // Short of the piece's end only a control byte, a brace or a backslash ends the text.
  static constexpr auto kStops = [] {
    std::array<bool, 256> t{};
    for (int b = 0; b < 0x20; ++b)
      t[b] = true;
    t['{'] = t['}'] = t['\\'] = true;
    return t;
  }();
  // Stops one byte short of the piece, because the loop below tests for a cut after advancing and
  // has to see the step onto the piece's end. Up to here the table lookup is the only test per
  // byte.
  const std::size_t plain = std::min(in_.size(), piece - 1);
  while (e < plain && !kStops[static_cast<unsigned char>(in_[e])])
    ++e;
  while (e < in_.size()) {
    const unsigned char b = static_cast<unsigned char>(in_[e]);
    if (b < 0x20 || b == '{' || b == '}' || b == '\\')
      break;
    ++e;
    // A byte below 0x80 never leads a double-byte character: the piece may end after it.
    if (e >= piece && b < 0x80) {
      cut = true;
      break;
    }
  }
  // Markup or a control byte comes next, or the input has ended.
  if (e == pos_)
    return;
  int cp = codePageNow();
  if (!pendingBytes_.empty() && cp != pendingCodePage_)
    flushBytes();
  pendingCodePage_ = cp;
  pendingBytes_.append(in_.substr(pos_, e - pos_));
  pos_ = e;
  // Only a cut decodes at once. Text that ends at markup stays pending, so a \' escape right after
  // it can join the same piece.
  if (cut)
    flushBytes();
}

void TRtfParser::fontTableWord(std::string_view word, bool hasParam, int param) {
  if (word == "f") {
    // The limit bounds the resize below, so a huge font number cannot ask for a huge table. After
    // a refused number, \fcharset and \cpg have no entry to change and are ignored.
    if (param < 0 || param > 32767) {
      fontEntry_ = -1;
      return;
    }
    if (static_cast<std::size_t>(param) >= fonts_.size())
      fonts_.resize(param + 1);
    fontEntry_ = param;
    fontName_.clear();
  } else if (word == "fcharset" && fontEntry_ >= 0) {
    fonts_[fontEntry_].charset = param;
    fontsChanged();
  } else if (word == "cpg" && fontEntry_ >= 0) {
    // The caches can stay: the code page is no part of the character format, and codePageNow reads
    // it afresh each time.
    fonts_[fontEntry_].codePage = param;
  }
  // \fnil, \froman, \fprq... describe the family; the face name is what matters here.
}

// Naming a single component makes the entry a real colour with the others at 0: "\red255;" is 255,
// 0, 0.
void TRtfParser::colorTableWord(std::string_view word, int param) {
  int v = std::clamp(param, 0, 255);
  if (word == "red")
    red_ = v, colorSet_ = true;
  else if (word == "green")
    green_ = v, colorSet_ = true;
  else if (word == "blue")
    blue_ = v, colorSet_ = true;
}

// An index outside the table and an "auto" entry both give the fallback. Colours are looked up
// when the word is read, so a colour table that comes later does not alter text already set.
TColor TRtfParser::colorAt(int index, TColor fallback) const {
  if (index < 0 || static_cast<std::size_t>(index) >= colors_.size() || !colors_[index])
    return fallback;
  return *colors_[index];
}

void TRtfParser::unicodeChar(TGroupState& s, int param) {
  int v = param < 0 ? param + 65536 : param;
  if (v >= 0 && v <= 0xFFFF) {
    char16_t u = static_cast<char16_t>(v);
    if (!s.hidden) {
      if (u >= 0xD800 && u <= 0xDBFF) {
        highSurrogate_ = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        if (highSurrogate_)
          appendText(std::u16string{highSurrogate_, u});
        highSurrogate_ = 0;
      } else {
        appendChar(u);
      }
    }
  }
  // Set for hidden and out-of-range characters as well, since their fallback would otherwise show
  // up as text.
  skipChars_ = s.uc;
}

// Carries out a word in ordinary text. Character settings flush before they change the state,
// because pending bytes take the format in force when flushed. Paragraph settings need no flush:
// they are read when the paragraph ends, so the last one before \par rules the whole paragraph.
void TRtfParser::applyWord(std::string_view word, bool hasParam, int param) {
  TGroupState& s = st();
  // A toggle is on without a number or with any but zero: \b and \b1 switch bold on, \b0 off.
  bool on = !hasParam || param != 0;
  auto setStyle = [&](TFontStyle bit) {
    flushBytes();
    s.style = on ? (s.style | bit) : (s.style & ~bit);
  };
  // Unicode text is a \u for nearly every character: it is looked for first.
  if (word == "u") {
    unicodeChar(s, param);
    return;
  }
  // The words on every line of a document are tried first.
  if (word == "f") {
    flushBytes();
    s.font = std::max(0, param);
  } else if (word == "fs") {
    flushBytes();
    s.sizeHalfPoints = hasParam ? std::clamp(param, 2, kMaxHalfPoints) : 24;
  } else if (word == "cf") {
    flushBytes();
    s.color = colorAt(param, clBlack);
  } else if (word == "line") {
    appendChar(chLineBreak);
  } else if (word == "par") {
    endParagraph(false);
  } else if (word == "rtf" || word == "ansi") {
    return;
  } else if (word == "ansicpg") {
    // The code page belongs to the document, not to the group, so it outlasts the closing brace.
    // Bytes already pending keep the page they were queued with.
    if (param > 0)
      docCodePage_ = param;
  } else if (word == "mac") {
    docCodePage_ = 10000;
  } else if (word == "pc") {
    docCodePage_ = 437;
  } else if (word == "pca") {
    docCodePage_ = 850;
  } else if (word == "deff") {
    defaultFont_ = std::max(0, param);
  } else if (word == "fonttbl") {
    s.dest = TDest::FontTable;
    fontEntry_ = -1;
    fontName_.clear();
  } else if (word == "colortbl") {
    s.dest = TDest::ColorTable;
    // A later colour table replaces the earlier one instead of adding to it.
    colors_.clear();
    red_ = green_ = blue_ = 0;
    colorSet_ = false;
  } else if (word == "plain") {
    flushBytes();
    // Means \deff's font, looked up when the format is needed and not fixed here.
    s.font = -1;
    s.sizeHalfPoints = 24;
    s.style = 0;
    s.color = clBlack;
    s.back = clNone;
    s.hidden = false;
  } else if (word == "pard") {
    s.para = TParaFormat{};
  } else if (word == "b") {
    setStyle(fsBold);
  } else if (word == "i") {
    setStyle(fsItalic);
  } else if (word == "ul" || word == "uld" || word == "uldb" || word == "uldash" || word == "uldashd" ||
             word == "uldashdd" || word == "ulth" || word == "ulw" || word == "ulwave" || word == "ulhwave" ||
             word == "ululdbwave" || word == "ulthd" || word == "ulthdash" || word == "ulldash") {
    setStyle(fsUnderline);
  } else if (word == "ulnone") {
    // setStyle sees this change because it captures "on" by reference.
    on = false;
    setStyle(fsUnderline);
  } else if (word == "strike" || word == "striked") {
    setStyle(fsStrikeOut);
  } else if (word == "highlight" || word == "cb" || word == "chcbpat") {
    flushBytes();
    s.back = colorAt(param, clNone);
  } else if (word == "v") {
    flushBytes();
    s.hidden = on;
  } else if (word == "uc") {
    s.uc = std::clamp(param, 0, 16);
  } else if (word == "tab") {
    appendChar(chTab);
  } else if (word == "sect") {
    endParagraph(false);
  } else if (word == "page") {
    endParagraph(true);
  } else if (word == "ql") {
    s.para.Alignment = TParaAlignment::paLeft;
  } else if (word == "qc") {
    s.para.Alignment = TParaAlignment::paCenter;
  } else if (word == "qr") {
    s.para.Alignment = TParaAlignment::paRight;
  } else if (word == "qj") {
    s.para.Alignment = TParaAlignment::paJustify;
  } else if (word == "li") {
    s.para.LeftIndent = std::clamp(param, -kMaxTwips, kMaxTwips);
  } else if (word == "ri") {
    s.para.RightIndent = std::clamp(param, -kMaxTwips, kMaxTwips);
  } else if (word == "fi") {
    s.para.FirstIndent = std::clamp(param, -kMaxTwips, kMaxTwips);
  } else if (word == "sb") {
    s.para.SpaceBefore = std::clamp(param, 0, kMaxTwips);
  } else if (word == "sa") {
    s.para.SpaceAfter = std::clamp(param, 0, kMaxTwips);
  } else if (word == "tx" || word == "tb") {
    int t = std::clamp(param, 0, kMaxTwips);
    auto& tabs = s.para.Tabs;
    // The list is kept sorted and free of duplicates, as the binary search needs, and holds at
    // most 64 stops: \tx1440\tx720\tx1440 leaves 720 and 1440.
    if (tabs.size() < 64) {
      auto it = std::lower_bound(tabs.begin(), tabs.end(), t);
      if (it == tabs.end() || *it != t)
        tabs.insert(it, t);
    }
  } else if (word == "emdash") {
    appendChar(0x2014);
  } else if (word == "endash") {
    appendChar(0x2013);
  } else if (word == "bullet") {
    appendChar(0x2022);
  } else if (word == "lquote") {
    appendChar(0x2018);
  } else if (word == "rquote") {
    appendChar(0x2019);
  } else if (word == "ldblquote") {
    appendChar(0x201C);
  } else if (word == "rdblquote") {
    appendChar(0x201D);
  } else if (word == "emspace" || word == "enspace" || word == "qmspace") {
    appendChar(u' ');
  } else if (skippedDestinations().count(word)) {
    // Last: looked up only for the words the character and paragraph formats do not use.
    s.dest = TDest::Skip;
  }
  // Every other word changes nothing the layout shows.
}

// The font's own \cpg comes first, then the page of its charset, and the document's page last. The
// font thus decides how bytes are decoded, even when it has no name.
int TRtfParser::codePageNow() const {
  int font = st().font < 0 ? defaultFont_ : st().font;
  if (font >= 0 && static_cast<std::size_t>(font) < fonts_.size()) {
    const TFontEntry& e = fonts_[font];
    if (e.codePage > 0)
      return e.codePage;
    int cp = CodePageOfCharset(e.charset);
    if (cp != 0)
      return cp;
  }
  return docCodePage_;
}

TCharFormat TRtfParser::charFormat() const {
  const TGroupState& s = st();
  TCharFormat f;
  int font = s.font < 0 ? defaultFont_ : s.font;
  if (font >= 0 && static_cast<std::size_t>(font) < fonts_.size() && !fonts_[font].name.empty()) {
    f.FaceName = fonts_[font].name;
    // \fcharset is stored as read and may be any int, so it is bounded before the cast narrows it.
    f.Charset = static_cast<TFontCharset>(std::clamp(fonts_[font].charset, 0, 255));
  }
  f.SizeHalfPoints = s.sizeHalfPoints;
  f.Style = s.style;
  f.Color = s.color;
  f.BackColor = s.back;
  return f;
}

// Looks first at the key used last, then at the recently used ones, and interns a format only when
// both fail. Needs an open group.
std::uint32_t TRtfParser::formatIndex() {
  const TGroupState& s = st();
  const TFormatKey key{s.font < 0 ? defaultFont_ : s.font, s.sizeHalfPoints, s.style, s.color, s.back};
  if (!formatCached_ || !(key == formatKey_)) {
    formatKey_ = key;
    auto known = std::find_if(knownFormats_.begin(), knownFormats_.end(),
                              [&](const auto& k) { return k.first == key; });
    if (known != knownFormats_.end()) {
      formatIndex_ = known->second;
    } else {
      formatIndex_ = builder_.Intern(charFormat());
      constexpr std::size_t kKnown = 64;
      // Keeps the linear search short. Nothing is lost by clearing: a format that comes back is
      // interned again.
      if (knownFormats_.size() >= kKnown)
        knownFormats_.clear();
      knownFormats_.emplace_back(key, formatIndex_);
    }
    formatCached_ = true;
  }
  return formatIndex_;
}

void TRtfParser::flushBytes() {
  if (pendingBytes_.empty())
    return;
  decoded_.clear();
  decoder_.Decode(pendingCodePage_, pendingBytes_, decoded_);
  // Emptied before the call below, since appendText flushes whenever bytes are pending and the two
  // would otherwise call each other without end.
  pendingBytes_.clear();
  appendText(decoded_);
}

void TRtfParser::appendChar(char16_t c) {
  if (st().hidden)
    return;
  appendText(std::u16string_view(&c, 1));
}

void TRtfParser::appendText(std::u16string_view s) {
  if (s.empty())
    return;
  // Pending bytes come earlier in the document, so they go in first.
  if (!pendingBytes_.empty())
    flushBytes();
  builder_.Append(s, formatIndex());
}

void TRtfParser::endParagraph(bool pageBreak) {
  flushBytes();
  // A hidden paragraph mark ends nothing, so the text after it continues the same paragraph.
  if (st().hidden)
    return;
  builder_.EndParagraph(builder_.Intern(st().para), formatIndex(), pageBreak);
  // Only now does the count of ended paragraphs point at the new one, which is what showNext
  // compares.
  showNext();
}

namespace {

// Decodes bytes into the document in pieces that end after a byte below 0x80 (never a lead byte),
// so a long line needs no temporary of its size.
void appendDecoded(TCodePageDecoder& decoder, int codePage, std::string_view bytes, std::u16string& buffer,
                   TRichTextBuilder& out, std::uint32_t format) {
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), kDecodePiece);
    // The piece grows until its last byte is below 0x80, or to the end of the line. A lead byte is
    // thus not parted from the byte that follows it.
    while (n < bytes.size() && static_cast<unsigned char>(bytes[n - 1]) >= 0x80)
      ++n;
    buffer.clear();
    decoder.Decode(codePage, bytes.substr(0, n), buffer);
    out.Append(buffer, format);
    bytes.remove_prefix(n);
  }
}

// Makes each line a paragraph, all in one format. CR LF, a lone CR and a lone LF each end a line;
// control bytes other than tabs are left out.
TRtfReadResult readPlain(std::string_view bytes, int codePage) {
  TRtfReadReport report;
  report.PlainText = true;
  report.StopOffset = bytes.size();
  TCodePageDecoder decoder;
  TRichTextBuilder builder(bytes.size());
  TCharFormat f;
  f.FaceName = "Courier New";
  f.SizeHalfPoints = 20;
  const std::uint32_t format = builder.Intern(f);
  std::string filtered;
  std::u16string decoded;
  std::size_t i = 0;
  while (true) {
    std::size_t e = i;
    bool control = false;
    while (e < bytes.size() && bytes[e] != '\r' && bytes[e] != '\n') {
      // Only notes that the line has control bytes, so lines without any are decoded straight from
      // the input and not copied.
      control |= static_cast<unsigned char>(bytes[e]) < 0x20 && bytes[e] != '\t';
      ++e;
    }
    std::string_view line = bytes.substr(i, e - i);
    if (control) {
      filtered.clear();
      for (char c : line)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
          filtered.push_back(c);
      line = filtered;
    }
    appendDecoded(decoder, codePage, line, decoded, builder, format);
    // The last line is left for Finish to end. Leaving here also keeps the lines below from
    // reading bytes[e] past the end.
    if (e >= bytes.size())
      break;
    builder.EndParagraph(0, format, false);
    // For "a\r\nb" the first line ends at e = 1, and the pair moves i to 3, the offset of 'b'.
    i = e + ((bytes[e] == '\r' && e + 1 < bytes.size() && bytes[e + 1] == '\n') ? 2 : 1);
  }
  // As with RTF, a final line end is the control's own final mark.
  return {builder.Finish(0, format), std::move(report)};
}

} // namespace

// Gives the offset of the opening brace after any leading blanks, or npos when the bytes are not
// RTF. For blank or empty input, substr at the end gives an empty view and the test fails.
std::size_t RtfStart(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t'))
    ++i;
  return bytes.substr(i, 5) == "{\\rtf" ? i : std::string_view::npos;
}

TRtfReadResult ReadRtf(std::string_view bytes, int defaultCodePage) {
  const std::size_t start = RtfStart(bytes);
  if (start == std::string_view::npos)
    return readPlain(bytes, defaultCodePage);
  TRtfParser parser(bytes, defaultCodePage, start);
  return parser.Run();
}

// Unlike ReadRtf this does not fall back to plain text but throws, so a caller can ask RtfStart
// first. The bytes are not copied and have to stay in place for the reader's lifetime.
TRtfStreamReader::TRtfStreamReader(std::string_view bytes, int defaultCodePage, TMode mode) {
  const std::size_t start = RtfStart(bytes);
  if (start == std::string_view::npos)
    throw std::invalid_argument("not RTF");
  parser_ = std::make_unique<TRtfParser>(bytes, defaultCodePage, start,
                                         mode == TMode::Count ? TParseMode::Count : TParseMode::Window);
}

// Defined here because the unique_ptr can delete a TRtfParser only where that class is complete.
TRtfStreamReader::~TRtfStreamReader() = default;

// Call it before the first read of this reader. The list is taken as it is now, so long paragraphs
// the counting reader finds afterwards are not shown.
void TRtfStreamReader::ShowLongParagraphs(const TRtfStreamReader& counted) {
  parser_->ShowLong(counted.parser_->Builder().LongParagraphs());
}

bool TRtfStreamReader::ReadUntil(std::size_t paragraphs, int chars) {
  // A negative limit becomes 0, which is already reached, so nothing is read; the bare cast would
  // turn it into a huge limit.
  return parser_->ReadUntil(paragraphs, static_cast<std::uint32_t>(std::max(0, chars)));
}

bool TRtfStreamReader::Streams(std::size_t paragraph) const {
  // LastShown is SIZE_MAX when nothing was shown, and the second test rules that value out.
  return paragraph == parser_->LastShown() && paragraph < Text().ParagraphCount();
}

// Stops at the next paragraph end or after about 8192 more characters, whichever comes first. With
// 3 paragraphs ended and 10000 characters held, the limits are 4 and 18192.
bool TRtfStreamReader::ReadMore() {
  constexpr int kReadAhead = 8192; // characters
  return ReadUntil(parser_->Builder().EndedParagraphs() + 1,
                   static_cast<int>(parser_->Builder().Length()) + kReadAhead);
}

int TRtfStreamReader::AvailableEnd() const {
  // The paragraph being read has the ended count as its index. If it is shown while open, its text
  // so far can be used; otherwise only the settled text counts.
  if (!parser_->Done() && Streams(parser_->Builder().EndedParagraphs()))
    return static_cast<int>(parser_->Builder().Length());
  return SettledEnd();
}

bool TRtfStreamReader::Done() const {
  return parser_->Done();
}

std::size_t TRtfStreamReader::SettledParagraphs() const {
  const std::size_t ended = parser_->Builder().EndedParagraphs();
  // Until the input is spent, the paragraph ended last does not count as settled: 5 ended gives 4.
  // The test for 0 keeps the unsigned subtraction from wrapping.
  return parser_->Done() || ended == 0 ? ended : ended - 1;
}

int TRtfStreamReader::SettledEnd() const {
  const TRichText& t = Text();
  if (parser_->Done())
    return t.TextLength();
  const std::size_t ended = parser_->Builder().EndedParagraphs();
  // No ended paragraph is held any more, or none has ended yet, so nothing beyond the first
  // position is settled. The check also protects the index below.
  if (ended <= t.FirstParagraph())
    return t.FirstPosition();
  // The paragraph ended last is the one that may still change.
  return t.Paragraph(ended - 1).Start;
}

const TRichText& TRtfStreamReader::Text() const {
  return parser_->Builder().Text();
}

std::size_t TRtfStreamReader::DropBefore(std::size_t paragraph, int cp) {
  return parser_->Builder().DropBefore(paragraph, static_cast<std::uint32_t>(std::max(0, cp)));
}

std::size_t TRtfStreamReader::BytesRead() const {
  // Counts the bytes consumed, which can run ahead of Text() while some of them wait to be
  // decoded.
  return parser_->Position();
}

const TRtfReadReport& TRtfStreamReader::Report() const {
  return parser_->Report();
}

} // namespace qb
