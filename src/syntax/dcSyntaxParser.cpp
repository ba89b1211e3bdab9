// The line tokenizer: ParseLine, block switching and the Parse... operations.
#include "syntax/dcSyntax.h"
#include "syntax/dcSyntaxText.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace qb {

// ---------------------------------------------------------------------------------------------
// TSimpleParser

TSimpleParser::~TSimpleParser() {
  // The list is moved out before the walk, so a listener that calls RemoveListener from
  // ParserFreed edits the emptied member and not the sequence being iterated.
  auto listeners = std::move(listeners_);
  listeners_.clear();
  for (auto* l : listeners)
    l->ParserFreed(*this);
}

// Null and already registered listeners are ignored, so a single RemoveListener call undoes any
// number of adds.
void TSimpleParser::AddListener(TParserListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void TSimpleParser::RemoveListener(TParserListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void TSimpleParser::NotifyChanged() {
  auto listeners = listeners_; // a listener may leave the list while being told
  // The walk goes over the copy, but each entry is looked up again in the live list: a listener
  // removed by an earlier one in this pass may already be gone and must not be called. One added
  // during the pass first hears of the next change.
  for (auto* l : listeners)
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
      l->ParserChanged(*this);
}

TLineState TSimpleParser::ParseLine(std::string_view text, TLineState state, std::string& attrs) {
  // This has to come before attrs.data() is taken, since resizing the string may move its buffer.
  InitAttributes(text, attrs);
  // An empty view may carry a null pointer, which TSyntaxParser::ParseLine answers by handing the
  // state straight back. The literal lets block switching still run on an empty line.
  if (text.empty())
    return ParseLine("", 0, state, reinterpret_cast<std::uint8_t*>(attrs.data()));
  return ParseLine(text.data(), text.size(), state, reinterpret_cast<std::uint8_t*>(attrs.data()));
}

// ---------------------------------------------------------------------------------------------
// TSyntaxParser: ownership and change handling

TSyntaxParser::TSyntaxParser() : scheme_(std::make_unique<TSyntaxScheme>()) {
  scheme_->owner_ = this;
  {
    // The global list holds raw pointers and is shared between parsers, so both registering here
    // and leaving in the destructor take its mutex. The scope releases it before Reset.
    std::lock_guard lock(GlobalTextStyles().parsersMutex_);
    GlobalTextStyles().parsers_.push_back(this);
  }
  Reset();
}

TSyntaxParser::~TSyntaxParser() {
  // The parser leaves the list before its members are destroyed, so code that walks the list under
  // this mutex cannot meet a half-destroyed one.
  std::lock_guard lock(GlobalTextStyles().parsersMutex_);
  auto& ps = GlobalTextStyles().parsers_;
  ps.erase(std::remove(ps.begin(), ps.end(), this), ps.end());
}

void TSyntaxParser::SetSyntaxScheme(const TSyntaxScheme& scheme) {
  // Assigning a scheme to itself must stop here, because Clear would empty the source before
  // Assign could read it.
  if (&scheme == scheme_.get())
    return;
  scheme_->Clear();
  scheme_->Assign(scheme);
  Reset();
}

void TSyntaxParser::SetDefaultAttr(const TAttrItem& attr) {
  defaultAttr_.Assign(attr);
  Changed();
}

void TSyntaxParser::SetDefaultFont(const TFont& font) {
  defaultAttr_.Font = font;
  Changed();
}

void TSyntaxParser::SetDefaultBackColor(TColor color) {
  defaultAttr_.BackColor = color;
  Changed();
}

void TSyntaxParser::SetUseGlobalOptions(bool value) {
  if (scheme_->UseGlobalOptions == value)
    return;
  scheme_->UseGlobalOptions = value;
  Changed();
}

void TSyntaxParser::SetUnicodeText(bool value) {
  if (unicodeText_ == value)
    return;
  unicodeText_ = value;
  Changed();
}

void TSyntaxParser::LoadSchemeFile(const std::filesystem::path& fileName) {
  // The raised update count silences the Changed call made by SetUseGlobalOptions, so that
  // listeners are told from EndUpdate, once Reset has prepared the loaded scheme.
  BeginUpdate();
  try {
    scheme_->LoadFromFile(fileName);
    SetUseGlobalOptions(true);
    Reset();
  } catch (...) {
    EndUpdate(); // a failed load must not leave the parser deaf to later changes
    throw;
  }
  EndUpdate();
}

void TSyntaxParser::EndUpdate() {
  // Updates nest: with two BeginUpdate calls open, the first EndUpdate lowers the count to 1 and
  // Changed returns at once, and the second reaches 0 and notifies. An unmatched call leaves the
  // count at 0 but still notifies.
  if (updateCount_ > 0)
    --updateCount_;
  Changed();
}

void TSyntaxParser::Reset() {
  // The current block and sub-state are not touched here; ParseLine loads both from the incoming
  // line state before it reads them.
  scheme_->Prepare();
  path_ = 0;
  delimiter_ = 0;
  item_ = 0;
  tokenKind_ = 0;
  pos_ = 0;
}

void TSyntaxParser::Changed() {
  if (updateCount_ > 0)
    return;
  // Fonts and colours are recomputed before listeners hear of the change, so what they read back
  // through GetAttrFont is up to date.
  scheme_->ComputeAttributes();
  NotifyChanged();
}

void TSyntaxParser::GlobalOptionsChanged() {
  if (UseGlobalOptions())
    Changed();
}

const TFont* TSyntaxParser::GetAttrFont(std::uint8_t attr) const {
  // The pointer leads into the scheme's own style, so a caller should fetch it again after the
  // scheme changes.
  return &scheme_->AttrByID(attr).UsedFont;
}

bool TSyntaxParser::GetAttrBackColor(std::uint8_t attr, TColor& color) const {
  color = scheme_->AttrByID(attr).UsedBack;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Matching

// Inlined: it runs several times for every token.
[[gnu::always_inline]] inline bool TSyntaxParser::MatchAt(std::size_t p, std::string_view d,
                                                          bool exact) const {
  const std::size_t n = d.size();
  // The test p > len_ must come before the subtraction because the sizes are unsigned: with len_ 3
  // and p 5, len_ - p would wrap to a huge value and pass. An empty delimiter never matches, which
  // also guarantees that a caller advancing by a matched size moves on.
  if (n == 0 || p > len_ || len_ - p < n)
    return false;
  const char* t = text_ + p;
  // Delimiters are short: a byte loop beats a library call, and most tries fail on the first byte.
  if (exact) {
    for (std::size_t i = 0; i < n; ++i)
      if (t[i] != d[i])
        return false;
    return true;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (FoldAscii(static_cast<unsigned char>(t[i])) != FoldAscii(static_cast<unsigned char>(d[i])))
      return false;
  return true;
}

// A delimiter starting with an identifier character must not continue into one.
bool TSyntaxParser::BoundaryOk(std::size_t p, std::size_t n) const {
  // With letters as identifier characters, "rem" is accepted in "rem x" but not in "remark", while
  // "//" is accepted whatever follows it. The caller has already matched at p, so text_[p] exists.
  const auto& b = *block_;
  if (!FirstIdent(b, text_[p]))
    return true;
  return p + n >= len_ || !OtherIdent(b, text_[p + n]);
}

[[gnu::always_inline]] inline bool TSyntaxParser::MatchUsed(const TUsedTokens& list, int& which) {
  // The first-byte table turns most positions away without a loop. Otherwise the first fitting
  // entry wins, so list order decides when one delimiter is the beginning of another. The index
  // returned counts within the used list, not the block's own delimiter list; TokenAttr and
  // NextToken translate it through Index.
  if (pos_ >= len_ || !list.FirstBytes[static_cast<unsigned char>(text_[pos_])])
    return false;
  const bool exact = block_->CaseSensitive;
  for (int i = 0; i < list.Count(); ++i) {
    const auto& d = list.Delimiters[static_cast<size_t>(i)];
    if (MatchAt(pos_, d, exact) && BoundaryOk(pos_, d.size())) {
      which = i;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Block switching

void TSyntaxParser::EnterPath(int path) {
  const auto& blocks = scheme_->SyntaxBlocks;
  const auto& paths = scheme_->BlockPaths();
  // A path number may come from a line state that the present scheme does not know; it then falls
  // back to the root instead of indexing past the end.
  if (path < 0 || path >= static_cast<int>(paths.size()))
    path = 0;
  path_ = path;
  const TBlockInfo& info = paths[static_cast<size_t>(path)];
  blockIndex_ = info.BlockIndex < blocks.Count() ? info.BlockIndex : 0;
  block_ = &blocks[blockIndex_];
  subState_ = 0;
  delimiter_ = info.DelimiterIndex;
  caseFlag_ = block_->CaseSensitive;
  // For the root block the flag keeps its previous value. Push and ParseLine overwrite this flag,
  // caseFlag_ and delimiter_ after the call, because they carry their own values.
  if (blockIndex_ != 0)
    partOfBlock_ = delimiter_ >= 0 && delimiter_ < block_->BlockDelimiters.Count() &&
                   block_->BlockDelimiters[delimiter_].DelimitersArePartOfBlock;
}

bool TSyntaxParser::Push(std::uint32_t code) {
  // The code holds the delimiter in bits 0 to 7, the child in bits 8 to 15, the case flag in bit
  // 16 and the part-of-block flag in bit 17. For example 0x20103 means child 1, delimiter 3, part
  // of the block, case flag off.
  const int k = static_cast<int>((code >> 8) & 255);
  const int d = static_cast<int>(code & 255);
  const int entry = scheme_->PushPath(path_, k, d);
  if (entry < 0)
    return false; // no line state could name a deeper nesting
  EnterPath(entry);
  // These assignments must follow EnterPath, which has just filled the same fields with the
  // defaults of the entered block.
  partOfBlock_ = (code >> 17) & 1;
  caseFlag_ = (code >> 16) & 1;
  delimiter_ = d;
  return true;
}

static bool SameByte(char a, char b, bool exact) {
  return exact ? a == b
               : FoldAscii(static_cast<unsigned char>(a)) == FoldAscii(static_cast<unsigned char>(b));
}

// The closing delimiter's first (or, inside the block, last) byte is where it would be.
[[gnu::always_inline]] inline bool TSyntaxParser::CloseMayStart() {
  const TSyntaxBlock& c = *block_;
  // The closing delimiter is looked up once for each pair of block and opening delimiter and then
  // remembered. ParseLine clears closeBlock_, so the remembered pointer is not carried from one
  // line to the next.
  if (closeBlock_ != block_ || closeDelimiter_ != delimiter_) {
    closeBlock_ = block_;
    closeDelimiter_ = delimiter_;
    closeRight_ = delimiter_ >= 0 && delimiter_ < c.BlockDelimiters.Count()
                      ? &c.BlockDelimiters[delimiter_].RightDelimiter
                      : nullptr;
  }
  if (!closeRight_ || closeRight_->empty())
    return false;
  const std::string& r = *closeRight_;
  // A closing delimiter that belongs to the block is first read as block text and recognised once
  // pos_ stands behind it, hence the look back at its last byte and the block's own case rule.
  // Otherwise it must begin at pos_, and the root's case rule applies.
  if (partOfBlock_)
    return pos_ >= r.size() && SameByte(text_[pos_ - 1], r.back(), c.CaseSensitive);
  return pos_ < len_ && SameByte(text_[pos_], r.front(), scheme_->SyntaxBlocks[0].CaseSensitive);
}

// Most tokens neither close the block nor start or end a child: BlockSwitching would find nothing.
[[gnu::always_inline]] inline bool TSyntaxParser::MaySwitch() {
  // Right after a switch the full check is due, as it alone clears justSwitched_ and makes up for
  // a postponed end check. The byte tables below may let a position through needlessly, which
  // costs a full check but does not change the outcome.
  if (justSwitched_)
    return true;
  const auto& t = block_->Tables();
  if (pos_ > 0 && t.BehindLast[static_cast<unsigned char>(text_[pos_ - 1])])
    return true;
  if (pos_ < len_ && t.AtFirst[static_cast<unsigned char>(text_[pos_])])
    return true;
  return blockIndex_ != 0 && CloseMayStart();
}

bool TSyntaxParser::EndCheckBlock() {
  if (!CloseMayStart())
    return false;
  const TSyntaxBlock& c = *block_;
  const std::string& r = *closeRight_;
  const std::size_t n = r.size();
  if (partOfBlock_) {
    // CloseMayStart has ensured pos_ >= n. With a two-byte delimiter and pos_ 10, bytes 8 and 9
    // are compared. As the delimiter lies behind, the identifier test looks at the byte before it:
    // "end" does not close the block in "bend".
    const std::size_t p = pos_ - n;
    if (!MatchAt(p, r, c.CaseSensitive))
      return false;
    if (FirstIdent(c, text_[p]) && p > 0 && OtherIdent(c, text_[p - 1]))
      return false;
  } else {
    const bool exact = scheme_->SyntaxBlocks[0].CaseSensitive;
    if (!MatchAt(pos_, r, exact) || !BoundaryOk(pos_, n))
      return false;
  }
  // Popping goes through EnterPath, so the sub-state returns to 0 and the case flag and delimiter
  // become those of the parent.
  EnterPath(scheme_->PopPath(path_));
  return true;
}

// Gives the loops below something empty to walk when the byte tables rule a list out, and lets the
// conditional expression yield a reference instead of a copy.
static const std::vector<TBlockSwitch> none;

bool TSyntaxParser::BlockSwitching() {
  if (blockIndex_ == 0 && block_->Tables().AtPosition.empty() && block_->Tables().BehindPosition.empty()) {
    justSwitched_ = false; // the root of a scheme without child blocks never switches
    return false;
  }
  // The order is: close the current block, open a child whose delimiter ends at pos_, then open
  // one whose delimiter starts there. In the pass right after a switch the end check waits until
  // the last step and runs only if no child was opened.
  const bool endSkipped = justSwitched_;
  const bool closed1 = endSkipped ? false : EndCheck();

  // Taken after the end check, so a block that has just closed hands over to its parent. Both
  // loops keep to this block's lists, even when the first one has already pushed a child.
  const TSyntaxBlock* b = block_;
  const auto& tables = b->Tables();
  bool pushed2 = false, closedAfter2 = false;
  const bool behind = pos_ > 0 && tables.BehindLast[static_cast<unsigned char>(text_[pos_ - 1])];
  for (const auto& e : behind ? tables.BehindPosition : none) {
    const std::size_t n = e.Delimiter.size();
    if (n == 0 || pos_ < n)
      continue;
    const std::size_t p = pos_ - n;
    if (!MatchAt(p, e.Delimiter, b->CaseSensitive))
      continue;
    if (FirstIdent(*b, text_[p]) && p > 0 && OtherIdent(*b, text_[p - 1]))
      continue;
    pushed2 = Push(e.Code);
    // A child may be empty: in "<%%>" with pos_ 2, the opening "<%" lies behind and the closing
    // "%>" starts right here, so the child is closed again at once. This is skipped if the pass
    // has already closed a block.
    if (pushed2 && !closed1)
      closedAfter2 = EndCheck();
    break;
  }

  bool pushed3 = false;
  const bool at = pos_ < len_ && tables.AtFirst[static_cast<unsigned char>(text_[pos_])];
  for (const auto& e : at ? tables.AtPosition : none) {
    const std::size_t n = e.Delimiter.size();
    if (pos_ >= len_)
      break;
    if (!MatchAt(pos_, e.Delimiter, caseFlag_))
      continue;
    // the identifier-boundary rule of the block whose list this is
    if (FirstIdent(*b, text_[pos_]) && pos_ + n < len_ && OtherIdent(*b, text_[pos_ + n]))
      continue;
    // The first match ends the search even if Push refuses it for depth; the text then simply
    // stays in the current block.
    pushed3 = Push(e.Code);
    break;
  }

  // True asks ParseLine for another pass at the same position. A child opened only by the second
  // loop gives false: its delimiter still lies ahead and is read next, as the child's first token.
  // A plain close also gives false, and the parent reads on from here.
  bool change = false;
  if (pushed2 && !closedAfter2)
    change = true;
  else if (!pushed2 && !pushed3 && endSkipped)
    change = EndCheck(); // when step 1 ran, the same check at the same place already failed
  justSwitched_ = change;
  return change;
}

// ---------------------------------------------------------------------------------------------
// ParseLine

TLineState TSyntaxParser::Pack() const {
  return PackState(path_, partOfBlock_, caseFlag_, delimiter_, subState_, item_);
}

TLineState TSyntaxParser::ParseLine(const char* text, std::size_t length, TLineState state,
                                    std::uint8_t* attrs) {
  if (!text || !attrs)
    return state;
  // Without blocks there is no style to choose, so the line is filled with 255 and the state
  // passes through unchanged.
  if (scheme_->SyntaxBlocks.Empty()) {
    std::memset(attrs, 255, length);
    return state;
  }
  text_ = text;
  len_ = length;
  closeBlock_ = nullptr;
  // The state is unpacked after EnterPath, which would otherwise overwrite these fields. From the
  // top it holds the path (8 bits), part-of-block flag, case flag, delimiter (6 bits), sub-state
  // and item (8 bits each). For example 0x01830200 is path 1, part of the block, case flag off,
  // delimiter 3, sub-state 2, item 0.
  EnterPath(static_cast<int>(state >> 24));
  partOfBlock_ = (state >> 23) & 1;
  caseFlag_ = (state >> 22) & 1;
  delimiter_ = static_cast<int>((state >> 16) & 63);
  subState_ = static_cast<int>((state >> 8) & 255);
  if (subState_ > 4)
    subState_ = 0; // a state no line produced: read it as plain text
  item_ = static_cast<int>(state & 255);
  mayStartDirective_ = true;
  mayStartFullLineComment_ = true;
  directiveSeen_ = false;
  closeStringAtEnd_ = false;
  justSwitched_ = false;
  pos_ = 0;
  if (OnGetToken)
    pendingToken_.clear();

  // A derived parser may tokenise differently, and a token listener needs every token.
  if (subState_ == 0 && block_->Tables().Uniform && !OnGetToken && typeid(*this) == typeid(TSyntaxParser)) {
    std::memset(attrs, block_->Tables().UniformAttr, len_);
    pos_ = len_;
    const TLineState out = Pack();
    text_ = nullptr;
    len_ = 0;
    return out;
  }

  for (;;) {
    // At the end of the line the kind is left alone, so tokenKind_ still describes the last token
    // after the loop.
    if (pos_ < len_)
      tokenKind_ = 0;
    // Blocks switch only in plain text; inside a comment, string or directive a block delimiter is
    // ordinary content. The check also runs at pos_ == len_, before the loop ends, so a delimiter
    // that finishes the line still takes effect in the outgoing state.
    if (subState_ == 0) {
      const auto& tables = block_->Tables();
      if (blockIndex_ == 0 && tables.AtPosition.empty() && tables.BehindPosition.empty())
        justSwitched_ = false; // the root of a scheme without child blocks never switches
      else if (MaySwitch() && BlockSwitching())
        continue;
    }
    // The sub-state of an unclosed single-line string is dropped here and not in NextToken, so the
    // switching check above was still skipped at the line end. The next line then starts as plain
    // text.
    if (closeStringAtEnd_) {
      closeStringAtEnd_ = false;
      subState_ = 0;
    }
    if (pos_ >= len_)
      break;
    const std::size_t start = pos_;
    NextToken();
    if (pos_ <= start)
      pos_ = start + 1; // every token takes at least one character
    // A directive may start while the tokens before it on this line have kinds up to 3; a
    // full-line comment needs all of them to be kind 0.
    mayStartDirective_ = mayStartDirective_ && tokenKind_ <= 3;
    mayStartFullLineComment_ = mayStartFullLineComment_ && tokenKind_ == 0;
    const auto attr = static_cast<std::uint8_t>(TokenAttr());
    // Locals: a store through a byte pointer could alias every member, forcing reloads.
    const std::size_t n = pos_ - start;
    std::uint8_t* const out = attrs + start;
    // The second test keeps the wide store within the line: at start 95 of 100 bytes only 5
    // remain, so memset writes exactly n bytes.
    if (n <= 8 && len_ - start >= 8) {
      // Most tokens are a few bytes: one wide store; the bytes past the token belong to the tokens
      // after it, which write them again.
      const std::uint64_t wide = attr * 0x0101010101010101ull;
      std::memcpy(out, &wide, 8);
    } else
      std::memset(out, attr, n);
    if (OnGetToken) {
      pendingToken_.append(text_ + start, pos_ - start);
      // Pieces are collected until the sub-state returns to 0. For "ab" in quotes, the opening
      // quote is one piece and the rest another, and the callback gets the whole string once, with
      // the kind of the last piece.
      if (subState_ == 0) {
        OnGetToken(*this, tokenKind_, pendingToken_);
        pendingToken_.clear();
      }
    }
  }
  const TLineState out = Pack();
  // The buffer belongs to the caller and may not outlive this call, so no pointer to it is kept.
  text_ = nullptr;
  len_ = 0;
  return out;
}

[[gnu::always_inline]] inline int TSyntaxParser::TokenAttr() const {
  const TSyntaxBlock& b = *block_;
  const auto& t = b.Tables();
  // item_ can come from an incoming state and so be out of range for this block; -1 then leads to
  // the text style at the end of the function.
  auto itemFont = [this](const TUsedTokens& used, const auto& list) {
    if (item_ < 0 || item_ >= used.Count())
      return -1;
    const int index = used.Index[static_cast<size_t>(item_)];
    return index < list.Count() ? list[index].FontID : -1;
  };
  int v = b.FIText;
  switch (tokenKind_) {
  case tkSingleLineComment:
    v = itemFont(t.SingleLineComments, b.SingleLineCommentDelimiters);
    break;
  case tkMultiLineComment:
    v = itemFont(t.MultiLineComments, b.MultiLineCommentDelimiters);
    break;
  case tkDirective:
    v = b.UseLineDirectives ? b.FIDirective : b.FIText;
    break;
  case tkFullLineComment:
    v = itemFont(t.FullLineComments, b.FullLineCommentDelimiters);
    break;
  case tkSingleLineString:
    v = itemFont(t.SingleLineStrings, b.SingleLineStringDelimiters);
    break;
  case tkMultiLineString:
    v = itemFont(t.MultiLineStrings, b.MultiLineStringDelimiters);
    break;
  case tkInteger:
    // Digits are grouped into one token even with UseNumbers off, because NextToken still calls
    // ParseDigits; they then take the text style.
    v = b.UseNumbers ? b.FIIntNum : b.FIText;
    break;
  case tkFloat:
    v = b.UseNumbers ? b.FIFloatNum : b.FIText;
    break;
  case tkHex:
    v = b.UseNumbers ? b.FIHexNum : b.FIText;
    break;
  case tkIdentifier:
    v = b.UseIdentifiers ? b.FIIdentifier : b.FIText;
    break;
  case tkKeyword:
    if (item_ >= 0 && item_ < static_cast<int>(t.KeywordSets.size()))
      v = b.KeywordSets[t.KeywordSets[static_cast<size_t>(item_)].Index].FontID;
    else
      v = -1;
    break;
  case tkSymbol:
    v = b.UseSymbols ? b.FISymbol : b.FIText;
    break;
  default:
    break;
  }
  // Both the -1 of a failed lookup and a stored 255 give 255 after masking, which is read as "no
  // style" and replaced by the block's text style.
  int byte = v & 255;
  if (byte == 255)
    byte = b.FIText & 255;
  return byte;
}

// ---------------------------------------------------------------------------------------------
// Next token

bool TSyntaxParser::SearchClose(const std::string& right, std::size_t& at) const {
  // The search starts at pos_ and compares bytes exactly, whatever CaseSensitive says. Only the
  // first occurrence is examined: if it begins with an identifier character and touches another
  // one on either side, the answer is false and NextToken runs the token to the end of the line.
  if (right.empty() || pos_ >= len_)
    return false;
  const std::string_view rest(text_ + pos_, len_ - pos_);
  const std::size_t f = rest.find(right);
  if (f == std::string_view::npos)
    return false;
  at = pos_ + f;
  const auto& b = *block_;
  if (!FirstIdent(b, text_[at]))
    return true;
  const std::size_t after = at + right.size();
  const bool afterIdent = after < len_ && OtherIdent(b, text_[after]);
  const bool beforeIdent = at > 0 && OtherIdent(b, text_[at - 1]);
  return !afterIdent && !beforeIdent;
}

void TSyntaxParser::NextToken() {
  const TSyntaxBlock& b = *block_;
  const auto& t = b.Tables();
  switch (subState_) {
  case 1: {
    tokenKind_ = tkMultiLineComment;
    std::size_t at = 0;
    const std::string* right = nullptr;
    // item_ tells which pair opened the comment, possibly on an earlier line. If it no longer fits
    // the list there is nothing to search for, and the rest of the line is comment.
    if (item_ < t.MultiLineComments.Count()) {
      const int index = t.MultiLineComments.Index[static_cast<size_t>(item_)];
      right = &b.MultiLineCommentDelimiters[index].RightDelimiter;
    }
    if (right && SearchClose(*right, at)) {
      pos_ = at + right->size();
      // A comment closed within a directive returns to the directive, so the text after it keeps
      // the directive style. directiveSeen_ covers the current line only.
      subState_ = (directiveSeen_ && pos_ < len_) ? 4 : 0;
    } else
      pos_ = len_;
    return;
  }
  case 2:
  case 3: {
    tokenKind_ = subState_ == 2 ? tkSingleLineString : tkMultiLineString;
    const TUsedTokens& used = subState_ == 2 ? t.SingleLineStrings : t.MultiLineStrings;
    const TBlockTokenList& list = subState_ == 2 ? b.SingleLineStringDelimiters : b.MultiLineStringDelimiters;
    const std::string* right = nullptr;
    if (item_ < used.Count())
      right = &list[used.Index[static_cast<size_t>(item_)]].RightDelimiter;
    std::size_t at = 0;
    if (right && SearchClose(*right, at)) {
      // An odd run of meta symbols before the closing delimiter escapes it. With a backslash as
      // the symbol, one before the quote keeps the string open, while two stand for themselves and
      // the string closes. The count stops at pos_, so symbols taken by an earlier token are not
      // counted.
      if (b.UseMetaSymbol && at > pos_ && text_[at - 1] == b.MetaSymbol) {
        std::size_t run = 0;
        for (std::size_t q = at; q > pos_ && text_[q - 1] == b.MetaSymbol; --q)
          ++run;
        if (run % 2 == 1) {
          // The token ends behind the first byte of the escaped delimiter and the string goes on
          // in the next one, unless the line is used up.
          pos_ = at + 1;
          if (pos_ >= len_)
            subState_ = 0;
          return;
        }
      }
      pos_ = at + right->size();
      subState_ = 0;
      return;
    }
    pos_ = len_;
    // A multi-line string keeps sub-state 3 for the next line. A single-line one ends with its
    // line, unless line wrapping is enabled and the last byte is the meta symbol.
    if (subState_ == 2 &&
        !(b.UseMetaSymbol && b.UseMetaToWrapLines && len_ > 0 && text_[len_ - 1] == b.MetaSymbol))
      closeStringAtEnd_ = true;
    return;
  }
  case 4: {
    // A directive is read one byte at a time so that a comment can be noticed at each position
    // within it.
    if (b.UseComments && t.CommentFirst[static_cast<unsigned char>(text_[pos_])] && ParseComment())
      return;
    tokenKind_ = tkDirective;
    const char c = text_[pos_++];
    if (pos_ >= len_ && !(b.UseMetaSymbol && b.UseMetaToWrapLines && c == b.MetaSymbol))
      subState_ = 0;
    return;
  }
  default:
    break;
  }

  // ParseLine guarantees pos_ < len_ here. The order of the attempts sets priority: a delimiter
  // made of letters, such as "rem", is tried as a comment before it could be read as an
  // identifier.
  const unsigned char c = static_cast<unsigned char>(text_[pos_]);
  if (c <= 32) {
    // NUL counts as a blank too: a run that could not take it would never end
    while (pos_ < len_ && static_cast<unsigned char>(text_[pos_]) <= 32)
      ++pos_;
    tokenKind_ = tkText;
    return;
  }
  const auto& free = scheme_->FreeSymbolChars();
  // These characters are consumed before any delimiter is tried, so the table should hold only
  // ones that can start nothing else.
  if (free[c]) {
    while (pos_ < len_ && free[static_cast<unsigned char>(text_[pos_])])
      ++pos_;
    tokenKind_ = tkSymbol;
    return;
  }
  if (b.UseComments && t.CommentFirst[c] && ParseComment())
    return;
  if (b.UseStrings && ParseString())
    return;
  if (b.UseNumbers) {
    // Affixed numbers go first: with "0x" as a prefix, ParseNumber alone would take the 0 of
    // "0x1F" and leave "x1F" to become an identifier.
    if ((t.AffixedNumberFirst[c] && ParseAffixedNumber()) || ParseNumber())
      return;
  } else if (ParseDigits())
    return;
  if (b.UseLineDirectives && mayStartDirective_ && ParseLineDirective())
    return;
  if (ParseIdentifier())
    return;
  // Nothing claimed this byte, so it becomes a token of its own.
  ++pos_;
  if (IsAsciiPunctuation(c))
    tokenKind_ = tkSymbol;
}

// ---------------------------------------------------------------------------------------------
// The Parse... operations

bool TSyntaxParser::ParseComment() {
  const TSyntaxBlock& b = *block_;
  const auto& t = b.Tables();
  int w = 0;
  // Multi-line delimiters are tried first, so where both "--[[" and "--" are defined the longer
  // one is not lost to the shorter. Only the opening delimiter is taken here; sub-state 1 makes
  // the next call read the body, on this line or a later one.
  if (b.UseMultiLineComments && MatchUsed(t.MultiLineComments, w)) {
    tokenKind_ = tkMultiLineComment;
    subState_ = 1;
    item_ = w;
    pos_ += t.MultiLineComments.Delimiters[static_cast<size_t>(w)].size();
    return true;
  }
  // Tried before single-line comments, so a delimiter present in both lists counts as a full-line
  // comment when nothing but kind 0 tokens precede it.
  if (b.UseFullLineComments && mayStartFullLineComment_ && MatchUsed(t.FullLineComments, w)) {
    tokenKind_ = tkFullLineComment;
    item_ = w;
    pos_ = len_;
    return true;
  }
  if (b.UseSingleLineComments && MatchUsed(t.SingleLineComments, w)) {
    tokenKind_ = tkSingleLineComment;
    subState_ = 0;
    item_ = w;
    pos_ = len_;
    return true;
  }
  return false;
}

bool TSyntaxParser::ParseString() {
  const TSyntaxBlock& b = *block_;
  const auto& t = b.Tables();
  int w = 0;
  // As with comments, the multi-line form goes first, so a triple quote is not read as a single
  // quote that opens a string.
  if (b.UseMultiLineStrings && MatchUsed(t.MultiLineStrings, w)) {
    tokenKind_ = tkMultiLineString;
    subState_ = 3;
    item_ = w;
    pos_ += t.MultiLineStrings.Delimiters[static_cast<size_t>(w)].size();
    return true;
  }
  if (b.UseSingleLineStrings && pos_ < len_ &&
      t.SingleLineStrings.FirstBytes[static_cast<unsigned char>(text_[pos_])]) {
    for (int i = 0; i < t.SingleLineStrings.Count(); ++i) {
      const auto& d = t.SingleLineStrings.Delimiters[static_cast<size_t>(i)];
      if (!MatchAt(pos_, d, b.CaseSensitive))
        continue;
      const std::size_t after = pos_ + d.size();
      // The boundary rule matters only for a delimiter that both starts and ends with identifier
      // characters. A quote therefore opens a string even with a letter right behind it.
      const bool counts = !FirstIdent(b, d.front()) || !OtherIdent(b, d.back()) || after >= len_ ||
                          !OtherIdent(b, text_[after]);
      if (!counts)
        continue;
      tokenKind_ = tkSingleLineString;
      item_ = i;
      pos_ = after;
      // An opening delimiter that is the last thing on the line leaves no string open for the next
      // line.
      subState_ = pos_ < len_ ? 2 : 0;
      return true;
    }
  }
  return false;
}

bool TSyntaxParser::ParseLineDirective() {
  const TSyntaxBlock& b = *block_;
  if (!MatchAt(pos_, b.LineDirectivePrefix, b.CaseSensitive))
    return false;
  tokenKind_ = tkDirective;
  pos_ += b.LineDirectivePrefix.size();
  // Remembered for the rest of the line, so that a multi-line comment closing within the directive
  // can return to it.
  directiveSeen_ = true;
  subState_ = pos_ < len_ ? 4 : 0;
  return true;
}

bool TSyntaxParser::ParseDigits() {
  const std::size_t start = pos_;
  while (pos_ < len_ && text_[pos_] >= '0' && text_[pos_] <= '9')
    ++pos_;
  // On failure neither the position nor the token kind has changed, which ParseNumber and
  // NextToken rely on when they try something else.
  if (pos_ == start)
    return false;
  tokenKind_ = tkInteger;
  return true;
}

bool TSyntaxParser::ParseNumber() {
  if (!ParseDigits())
    return false;
  // "7." counts as a float even without digits behind the point. In "1.5e+3" the fraction is taken
  // here and the exponent below.
  if (pos_ < len_ && text_[pos_] == '.') {
    ++pos_;
    ParseDigits();
    tokenKind_ = tkFloat;
  }
  if (pos_ < len_ && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    const std::size_t e = pos_;
    const int kind = tokenKind_;
    ++pos_;
    if (pos_ < len_ && (text_[pos_] == '+' || text_[pos_] == '-'))
      ++pos_;
    if (ParseDigits())
      tokenKind_ = tkFloat;
    else {
      // An exponent needs digits: for "2e+" the position returns to the e, so the token is the
      // integer 2 and the e starts the next one.
      pos_ = e;
      tokenKind_ = kind;
    }
  }
  return true;
}

bool TSyntaxParser::ParseHexRun() {
  const std::size_t start = pos_;
  while (pos_ < len_ && IsHexDigit(static_cast<unsigned char>(text_[pos_])))
    ++pos_;
  if (pos_ == start)
    return false;
  tokenKind_ = tkHex;
  return true;
}

bool TSyntaxParser::ParsePrefixedNumber() {
  const TSyntaxBlock& b = *block_;
  const auto& used = b.Tables().NumPrefixes;
  if (pos_ >= len_ || !used.FirstBytes[static_cast<unsigned char>(text_[pos_])])
    return false;
  for (int i = 0; i < used.Count(); ++i) {
    const auto& d = used.Delimiters[static_cast<size_t>(i)];
    if (!MatchAt(pos_, d, b.CaseSensitive))
      continue;
    pos_ += d.size();
    // With prefix "0x", "0x1F" reads 1 as an integer, then sees the hex digit F and extends the
    // run, giving kind hex. "0xFF" has no decimal start and goes straight to the hex run, while
    // "0x12" remains an integer.
    bool number = ParseNumber();
    if (!number)
      number = ParseHexRun();
    else if (tokenKind_ == tkInteger && pos_ < len_ && IsHexDigit(static_cast<unsigned char>(text_[pos_])))
      ParseHexRun();
    if (number) {
      subState_ = 0;
      item_ = i;
    } else
      tokenKind_ = tkSymbol;
    return true;
  }
  return false;
}

bool TSyntaxParser::ParseNumSuffix() {
  const TSyntaxBlock& b = *block_;
  const auto& used = b.Tables().NumSuffixes;
  if (pos_ >= len_ || !used.FirstBytes[static_cast<unsigned char>(text_[pos_])])
    return false;
  for (const auto& d : used.Delimiters)
    if (MatchAt(pos_, d, b.CaseSensitive)) {
      pos_ += d.size();
      return true;
    }
  return false;
}

bool TSyntaxParser::ParseNumSuffixes() {
  if (!ParseNumSuffix())
    return false;
  // With U and L both listed as suffixes, "10UL" is taken whole. The loop ends because an empty
  // suffix never matches, so each round moves pos_ forward.
  if (block_->UseMultipleNumSuffixes)
    while (ParseNumSuffix()) {
    }
  return true;
}

bool TSyntaxParser::ParseAffixedNumber() {
  const TSyntaxBlock& b = *block_;
  const std::size_t start = pos_;
  const bool composed = b.UsePrefixedSuffixedNumbers && b.UsePSNumComposition;
  // The paired form needs both delimiters around a hex run: with left "H'" and right "'", H'1F' is
  // one token. If any part is missing, the position is restored before the next pair is tried.
  if (b.UsePrefixedSuffixedNumbers && !b.UsePSNumComposition) {
    for (int k = 0; k < b.NumPrefixesSuffixes.Count(); ++k) {
      const auto& item = b.NumPrefixesSuffixes[k];
      if (!MatchAt(pos_, item.LeftDelimiter, b.CaseSensitive))
        continue;
      pos_ += item.LeftDelimiter.size();
      if (ParseHexRun() && MatchAt(pos_, item.RightDelimiter, b.CaseSensitive)) {
        pos_ += item.RightDelimiter.size();
        item_ = k;
        return true;
      }
      pos_ = start;
    }
  }
  // In composed mode the suffix is optional, so the result of ParseNumSuffixes is ignored.
  if (composed && ParsePrefixedNumber()) {
    ParseNumSuffixes();
    return true;
  }
  if (!composed && b.UsePrefixedNumbers && ParsePrefixedNumber())
    return true;
  // Here the suffix is required. A plain "10" fails, the position goes back to the start, and
  // NextToken reads it again with ParseNumber.
  if (b.UseSuffixedNumbers && pos_ < len_ && text_[pos_] >= '0' && text_[pos_] <= '9') {
    ParseNumber();
    if (ParseNumSuffixes())
      return true;
  }
  pos_ = start;
  return false;
}

bool TSyntaxParser::ParseIdentRun() {
  const TSyntaxBlock& b = *block_;
  if (pos_ >= len_ || !FirstIdent(b, text_[pos_]))
    return false;
  ++pos_;
  while (pos_ < len_ && OtherIdent(b, text_[pos_]))
    ++pos_;
  return true;
}

bool TSyntaxParser::IsKeyword(std::size_t start, std::size_t end, int& set) {
  const auto& t = block_->Tables();
  if (t.KeywordSets.empty() || end <= start)
    return false;
  const bool cs = block_->CaseSensitive;
  const auto& lower = AnsiLowerTable();
  auto byte = [&](std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text_[i]);
    return static_cast<char>(cs ? c : lower[c]);
  };
  // The folded first byte is checked against a table, which rejects many words before any hashing.
  const unsigned char head = static_cast<unsigned char>(byte(start));
  if (!t.KeywordHeads[head])
    return false;
  const std::size_t n = end - start;
  // The index key is the first byte followed by the whole word, so "for" is looked up as "ffor".
  // That is why n + 1 is compared with MaxLength and the hash begins with the head. Key and hash
  // must be built exactly as the index expects, or Find misses.
  if (!std::memchr(text_ + start, ',', n)) {
    const TKeywordIndex& index = t.KeywordPieces;
    if (n + 1 > index.MaxLength)
      return false;
    pieceBuf_.resize(n + 1);
    char* key = pieceBuf_.data();
    key[0] = static_cast<char>(head);
    std::uint32_t hash = TKeywordIndex::HashStep(TKeywordIndex::HashSeed, head);
    for (std::size_t i = 0; i < n; ++i) {
      const char c = byte(start + i);
      key[i + 1] = c;
      hash = TKeywordIndex::HashStep(hash, static_cast<unsigned char>(c));
    }
    const int found = index.Find(pieceBuf_, hash);
    if (found < 0)
      return false;
    set = found;
    return true;
  }
  pieceBuf_.assign(1, static_cast<char>(head));
  for (std::size_t i = start; i < end; ++i)
    pieceBuf_ += byte(i);
  // A token holding commas can span several words of a bucket: search the text itself.
  keyBuf_ = ',' + pieceBuf_.substr(1) + ',';
  // For the token "a,b" the key is ",a,b,", found where both words stand side by side; the outer
  // commas stop it from matching inside "aa,bc". The first set that contains it wins.
  for (std::size_t i = 0; i < t.KeywordSets.size(); ++i) {
    const std::string& bucket = t.KeywordSets[i].Bucket(head);
    if (!bucket.empty() && bucket.find(keyBuf_) != std::string::npos) {
      set = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

bool TSyntaxParser::FinishIdentifier(std::size_t start) {
  int set = 0;
  // The word tested runs from start, so any prefix and suffix belong to it. For a keyword item_ is
  // overwritten with the set number, because TokenAttr reads it as such for that kind.
  if (block_->UseKeywords && IsKeyword(start, pos_, set)) {
    tokenKind_ = tkKeyword;
    item_ = set;
  } else
    tokenKind_ = tkIdentifier;
  subState_ = 0;
  return true;
}

bool TSyntaxParser::ParseIdentifier() {
  const TSyntaxBlock& b = *block_;
  const std::size_t start = pos_;
  if (b.UsePrefixedSuffixedIdentifiers) {
    for (int k = 0; k < b.IdentPrefixesSuffixes.Count(); ++k) {
      const auto& item = b.IdentPrefixesSuffixes[k];
      if (!MatchAt(pos_, item.LeftDelimiter, b.CaseSensitive))
        continue;
      pos_ += item.LeftDelimiter.size();
      // Both delimiters must enclose an identifier; otherwise the position is restored and the
      // next pair is tried from the same place.
      if (ParseIdentRun() && MatchAt(pos_, item.RightDelimiter, b.CaseSensitive)) {
        pos_ += item.RightDelimiter.size();
        item_ = k;
        return FinishIdentifier(start);
      }
      pos_ = start;
    }
  }
  if (b.UsePrefixedIdentifiers) {
    const auto& used = b.Tables().IdentPrefixes;
    for (int i = 0; i < used.Count(); ++i) {
      const auto& d = used.Delimiters[static_cast<size_t>(i)];
      if (!MatchAt(pos_, d, b.CaseSensitive))
        continue;
      pos_ += d.size();
      if (ParseIdentRun()) {
        item_ = i;
        return FinishIdentifier(start);
      }
      tokenKind_ = tkSymbol;
    }
  }
  if (!ParseIdentRun()) {
    pos_ = start;
    return false;
  }
  // A suffix is optional and at most one is taken, the first in list order that matches. It
  // becomes part of the token, so with "$" listed, "name$" is a single identifier.
  if (b.UseSuffixedIdentifiers) {
    const auto& used = b.Tables().IdentSuffixes;
    for (int i = 0; i < used.Count(); ++i) {
      const auto& d = used.Delimiters[static_cast<size_t>(i)];
      if (MatchAt(pos_, d, b.CaseSensitive)) {
        pos_ += d.size();
        item_ = i;
        break;
      }
    }
  }
  return FinishIdentifier(start);
}

} // namespace qb
