#pragma once
// The syntax highlighting engine: schemes (languages described as blocks, tokens and attributes),
// the scheme-file notation, and the line tokenizer.
//
// How an editor (or the export driver's text buffer) uses a parser:
//
//   qb::TSyntaxParser parser;                 // starts with the empty scheme: one "Default" block
//   parser.LoadSchemeFile("data/html.sch");   // optional; throws qb::ESchemeError / qb::EFileError
//   parser.AddListener(&editor);              // editor.ParserChanged(): drop parsed flags, repaint
//
//   For each line i that needs attributes, in increasing order:
//     state_before = (i == 0) ? 0 : state_after[i - 1];
//     if (!parsed[i] || stored_before[i] != state_before) {
//       parser.InitAttributes(text[i], attrs[i]);          // one zero byte per character
//       parser.SetLinePos(i);
//       state_after[i] = parser.ParseLine(text[i], state_before, attrs[i]);
//       // when state_after[i] changed, the following lines must be parsed again
//     }
//   To paint or export character j of line i: a = attrs[i][j];
//     const TFont* f = parser.GetAttrFont(a);  TColor back; parser.GetAttrBackColor(a, back);
//   After Reset() (a new scheme) or ParserChanged(), stored line states are no longer valid.
//
// Text is single-byte in the ANSI code page; an attribute byte is a FontID (0..255).
#include "platform/base/Color.h"
#include "platform/base/GdiObjects.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace qb {

class TSyntaxScheme;
class TSyntaxParser;
class TSimpleParser;

// ---------------------------------------------------------------------------------------------
// Errors

// Assigning an object of another class.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A scheme file that could not be read: what() is the user-facing message
// ("Can't read syntax scheme from file "NAME"."), cause() says what was wrong and where.
class ESchemeError : public std::runtime_error {
public:
  ESchemeError(const std::string& message, std::string cause)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::string& cause() const { return cause_; }

private:
  std::string cause_;
};

// A file that could not be opened: what() names the file and the system's reason.
class EFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// Character sets over the 256 byte values

using TCharSet = std::bitset<256>;

TCharSet CharSetFromString(std::string_view notation); // the FirstIdentChars notation
std::string CharSetToString(const TCharSet& set);      // canonical form ("0-9A-Z_a-z")
TCharSet DefaultFirstIdentChars();                     // 'A'..'Z', '_', 'a'..'z'
TCharSet DefaultOtherIdentChars();                     // '0'..'9', 'A'..'Z', '_', 'a'..'z'

// ---------------------------------------------------------------------------------------------
// Persistent objects: assignment copies every published property; another class is refused.

class TPersistent {
public:
  virtual ~TPersistent() = default;
  virtual const char* ClassName() const = 0;
  virtual void Assign(const TPersistent& source); // base: throws EConvertError

protected:
  [[noreturn]] void AssignError(const TPersistent& source) const;
};

// An ordered list of owned items of one class; an item's index is its position.
template <class T> class TCollection : public TPersistent {
public:
  TCollection() = default;
  TCollection(const TCollection& o) { AssignItems(o); }
  TCollection& operator=(const TCollection& o) {
    if (this != &o)
      AssignItems(o);
    return *this;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  T& operator[](int i) { return *items_.at(static_cast<size_t>(i)); }
  const T& operator[](int i) const { return *items_.at(static_cast<size_t>(i)); }
  virtual T& Add() { return *items_.emplace_back(std::make_unique<T>()); }
  void Clear() { items_.clear(); }
  void Delete(int i) { items_.erase(items_.begin() + i); }
  void Assign(const TPersistent& source) override {
    if (this == &source)
      return;
    auto* o = dynamic_cast<const TCollection*>(&source);
    if (!o || typeid(*o) != typeid(*this))
      AssignError(source);
    AssignItems(*o);
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

protected:
  void AssignItems(const TCollection& o) {
    items_.clear();
    for (const auto& it : o.items_) // not Add(): the copy brings its own values
      items_.emplace_back(std::make_unique<T>())->Assign(*it);
  }
  std::vector<std::unique_ptr<T>> items_;
};

// ---------------------------------------------------------------------------------------------
// Tokens

class TToken : public TPersistent {
public:
  int FontID = -1;      // -1: the block's FIText
  bool UseToken = true; // False: kept in the file, ignored everywhere else
  const char* ClassName() const override { return "TToken"; }
  void Assign(const TPersistent& source) override;
};

class TLineToken : public TToken {
public:
  std::string LeftDelimiter;
  const char* ClassName() const override { return "TLineToken"; }
  void Assign(const TPersistent& source) override;
};

class TBlockToken : public TLineToken {
public:
  std::string RightDelimiter;
  const char* ClassName() const override { return "TBlockToken"; }
  void Assign(const TPersistent& source) override;
};

class TKeywordSet : public TToken {
public:
  std::string Name;
  std::string Keywords; // comma text
  const char* ClassName() const override { return "TKeywordSet"; }
  void Assign(const TPersistent& source) override;
};

class TDelimiters : public TPersistent {
public:
  std::string LeftDelimiter;
  std::string RightDelimiter; // empty: the block never closes by text
  bool DelimitersArePartOfBlock = false;
  bool UseToken = true;
  const char* ClassName() const override { return "TDelimiters"; }
  void Assign(const TPersistent& source) override;
};

class TLineTokenList : public TCollection<TLineToken> {
public:
  const char* ClassName() const override { return "TLineTokenList"; }
};
class TBlockTokenList : public TCollection<TBlockToken> {
public:
  const char* ClassName() const override { return "TBlockTokenList"; }
};
class TKeywordSetList : public TCollection<TKeywordSet> {
public:
  const char* ClassName() const override { return "TKeywordSetList"; }
};
class TDelimitersList : public TCollection<TDelimiters> {
public:
  const char* ClassName() const override { return "TDelimitersList"; }
};

// ---------------------------------------------------------------------------------------------
// Blocks

// One entry of a block-switch list: the opening delimiter and its switch code
// (part-of-block << 17 | child CaseSensitive << 16 | child block index << 8 | delimiter index).
struct TBlockSwitch {
  std::string Delimiter;
  std::uint32_t Code = 0;
};

// A used-item list: the left delimiters of the items whose UseToken is True, in list order,
// with each item's index in its full list.
struct TUsedTokens {
  std::vector<std::string> Delimiters;
  std::vector<int> Index;
  std::bitset<256> FirstBytes; // first bytes (both cases when folding) that can start a match
  bool Empty() const { return Delimiters.empty(); }
  int Count() const { return static_cast<int>(Delimiters.size()); }
};

// Head byte + folded word to the first used set holding the word: open addressing over a pool of
// the keys, so a lookup hashes the token once and touches one or two slots.
struct TKeywordIndex {
  struct TSlot {
    std::uint32_t Hash = 0;
    std::uint32_t Offset = 0; // into Pool
    std::uint32_t Length = 0; // 0: free
    int Set = -1;
  };
  std::vector<TSlot> Slots; // a power of two, at most half full
  std::string Pool;
  std::size_t Count = 0;
  std::size_t MaxLength = 0; // longer keys cannot be in the index

  void Clear();
  void Insert(std::string_view key, int set); // the first set stays
  // -1 when absent; hash is HashStep applied to every byte of key from HashSeed.
  int Find(std::string_view key, std::uint32_t hash) const;
  static constexpr std::uint32_t HashSeed = 2166136261u;
  static constexpr std::uint32_t HashStep(std::uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }
};

// Keyword buckets of one used keyword set: per first byte ",word,word,". Only filled buckets are
// kept, so a scheme with many sets stays small.
struct TKeywordTable {
  std::map<unsigned char, std::string> Buckets;
  int Index = 0; // position in KeywordSets
  const std::string& Bucket(unsigned char first) const;
};

class TSyntaxBlock : public TPersistent {
public:
  TSyntaxBlock();
  const char* ClassName() const override { return "TSyntaxBlock"; }
  void Assign(const TPersistent& source) override;

  // Published properties, in streaming order.
  std::string Name;
  int ID = -1;
  int ParentID = -1;
  bool CaseSensitive = false;
  bool UseMetaSymbol = false;
  bool UseMetaToWrapLines = true;
  char MetaSymbol = '\0';
  int FIText = -1;
  int FIIntNum = -1;
  int FIFloatNum = -1;
  int FIHexNum = -1;
  int FIDirective = -1;
  int FISymbol = -1;
  int FIIdentifier = -1;
  bool UseSymbols = false;
  bool UseLineDirectives = false;
  bool UseComments = false;
  bool UseSingleLineComments = false;
  bool UseMultiLineComments = false;
  bool UseFullLineComments = false;
  bool UseStrings = false;
  bool UseSingleLineStrings = false;
  bool UseMultiLineStrings = false;
  bool UseNumbers = false;
  bool UsePrefixedNumbers = false;
  bool UseSuffixedNumbers = false;
  bool UseMultipleNumSuffixes = false;
  bool UsePrefixedSuffixedNumbers = false;
  bool UsePSNumComposition = false;
  bool UseIdentifiers = false;
  bool UsePrefixedIdentifiers = false;
  bool UseSuffixedIdentifiers = false;
  bool UsePrefixedSuffixedIdentifiers = false;
  bool UseKeywords = false;
  TDelimitersList BlockDelimiters;
  std::string LineDirectivePrefix;
  TLineTokenList SingleLineCommentDelimiters;
  TBlockTokenList MultiLineCommentDelimiters;
  TLineTokenList FullLineCommentDelimiters;
  TBlockTokenList SingleLineStringDelimiters;
  TBlockTokenList MultiLineStringDelimiters;
  TLineTokenList NumPrefixes;
  TLineTokenList NumSuffixes;
  TBlockTokenList NumPrefixesSuffixes;
  TLineTokenList IdentPrefixes;
  TLineTokenList IdentSuffixes;
  TBlockTokenList IdentPrefixesSuffixes;
  TKeywordSetList KeywordSets;
  // Stored through the block's own hooks, in the character-set notation.
  TCharSet FirstIdentChars;
  TCharSet OtherIdentChars;

  // Prepared tables (built by TSyntaxScheme::Prepare, never stored).
  struct Prepared {
    TUsedTokens SingleLineComments, MultiLineComments, FullLineComments;
    TUsedTokens SingleLineStrings, MultiLineStrings;
    TUsedTokens NumPrefixes, NumSuffixes, IdentPrefixes, IdentSuffixes;
    std::vector<TKeywordTable> KeywordSets;
    // ",w," occurs in a bucket exactly when w (without commas) is one of its comma-separated
    // pieces, so one hash lookup of bucket byte + word finds the first set that has the word.
    TKeywordIndex KeywordPieces;
    std::bitset<256> KeywordHeads;            // bucket bytes that any set uses
    std::vector<TBlockSwitch> AtPosition;     // child delimiters that are part of the child
    std::vector<TBlockSwitch> BehindPosition; // child delimiters painted by this block
    std::bitset<256> AtFirst, BehindLast;     // bytes that can start / end an entry (both cases)
    std::bitset<256> CommentFirst;            // bytes that can start any used comment
    std::bitset<256> AffixedNumberFirst;      // bytes that can start a prefixed or affixed number
    // A root block whose every token paints alike and leaves the line state as it found it: a line
    // in it is one attribute byte, UniformAttr, throughout.
    bool Uniform = false;
    std::uint8_t UniformAttr = 0;
  };
  const Prepared& Tables() const { return prepared_; }

private:
  friend class TSyntaxScheme;
  Prepared prepared_;
};

class TSyntaxBlockList : public TCollection<TSyntaxBlock> {
public:
  const char* ClassName() const override { return "TSyntaxBlockList"; }
};

// ---------------------------------------------------------------------------------------------
// Attributes

class TFontList;

class TAttrItem : public TPersistent {
public:
  TAttrItem() = default;
  const char* ClassName() const override { return "TAttrItem"; }
  void Assign(const TPersistent& source) override;

  int FontID = -1;
  std::string GlobalAttrID; // name of a global text style
  int BlockID = 0;
  TFont Font; // "MS Sans Serif" 8 points, clWindowText
  TColor BackColor = clWindow;
  bool UseDefFont = true;
  bool UseDefBack = true;

  // Filled by attribute resolution, never stored.
  TFont UsedFont;
  TColor UsedBack = clWindow;
};

// The parser's default attribute; font or background changes reach the parser.
class TDefAttrItem : public TAttrItem {
public:
  TDefAttrItem();
  const char* ClassName() const override { return "TDefAttrItem"; }
};

class TFontList : public TCollection<TAttrItem> {
public:
  const char* ClassName() const override { return "TFontList"; }
  // A new item takes the smallest FontID in 0..255 that no item uses, never 12 (-1 if none).
  TAttrItem& Add() override;
  // The same, with the caller keeping the values in use (reading a long table stays linear).
  TAttrItem& Add(std::bitset<256>& taken);
};

// ---------------------------------------------------------------------------------------------
// Global text styles, shared by every editor and parser of the program

struct TTextStyle {
  std::string Name;        // matched without regard to case
  TColor Color = clWindow; // background
  TFont Font;              // its colour and style are used
  bool UseMemoColor = true;
  bool UseMemoFont = false;
  bool UpperCase = false;
  int UpdateMemoColors = 0; // 0 none, 1 editor text, 2 selection, 3 search match
};

class TGlobalTextStyles {
public:
  TGlobalTextStyles(); // the default table, font "Courier New" 10 points black, background clWindow
  std::vector<TTextStyle> Styles;
  TFont Font;
  TColor BackColor = clWindow;

  const TTextStyle* Find(std::string_view name) const;
  void SetDefaults();
  // Announces a change to every registered parser.
  void Changed();

private:
  friend class TSyntaxParser;
  // Parsers come and go on several conversion threads at once.
  std::mutex parsersMutex_;
  std::vector<TSyntaxParser*> parsers_;
};

TGlobalTextStyles& GlobalTextStyles();

// ---------------------------------------------------------------------------------------------
// The scheme

// A block path entry: a nesting of blocks, innermost first. Outer is the table index of the
// entry for the enclosing nesting (-1 for the root entry).
struct TBlockInfo {
  int BlockIndex = 0;
  int DelimiterIndex = -1;
  int Outer = -1;
};

class TSyntaxScheme : public TPersistent {
public:
  TSyntaxScheme();
  ~TSyntaxScheme() override;
  TSyntaxScheme(const TSyntaxScheme&) = delete;
  TSyntaxScheme& operator=(const TSyntaxScheme&) = delete;
  const char* ClassName() const override { return "TSyntaxScheme"; }

  std::string Name;
  TSyntaxBlockList SyntaxBlocks;
  TFontList FontTable;
  int SyntaxVersion = 1;
  bool UseGlobalOptions = false; // not stored

  // Reads a scheme file. A file that cannot be opened throws EFileError; a file that does not
  // read throws ESchemeError and leaves the scheme as it was.
  void LoadFromFile(const std::filesystem::path& fileName);
  // The same from text in memory; name is used in the message.
  void LoadFromString(std::string_view text, const std::string& name = "");
  // The canonical notation: published order, defaults left out.
  std::string SaveToString() const;
  void SaveToFile(const std::filesystem::path& fileName) const;

  void Clear();
  // Copies the stored content, then resets the owner parser or runs Prepare.
  void Assign(const TPersistent& source) override;
  virtual void UpgradeVersion();
  virtual void Prepare();
  void ComputeAttributes();

  // The attribute for a FontID, WhitespaceAttr when negative, above 255 or unassigned.
  const TAttrItem& AttrByID(int fontID) const;

  TSyntaxParser* OwnerParser() const { return owner_; }
  const TAttrItem& UrlAttr() const { return urlAttr_; }
  const TAttrItem& WhitespaceAttr() const { return whitespaceAttr_; }
  const TCharSet& FreeSymbolChars() const { return freeSymbols_; }

  // Block path table (grows between resets, at most 256 entries so every entry fits a line state).
  static constexpr int kMaxPathEntries = 256;
  const std::vector<TBlockInfo>& BlockPaths() const { return paths_; }
  // The entry for child block k opened through delimiter d inside entry e; -1 when the table is
  // full.
  int PushPath(int e, int k, int d);
  int PopPath(int e) const;

  // Called with the message before a load error is passed on (the GUI shows it in a box).
  static inline std::function<void(const std::string&)> OnLoadError;

private:
  friend class TSyntaxParser;
  void CopyStored(const TSyntaxScheme& o);
  void PrepareBlock(int index, TCharSet& used);
  void ResetPaths();

  TSyntaxParser* owner_ = nullptr;
  TAttrItem urlAttr_;
  TAttrItem whitespaceAttr_;
  std::array<const TAttrItem*, 256> attrTable_{};
  TCharSet freeSymbols_;
  std::vector<TBlockInfo> paths_;
  std::unordered_map<std::uint64_t, int> pathIndex_;
};

// ---------------------------------------------------------------------------------------------
// Parsers

using TLineState = std::uint32_t;

// Editors join a parser's listener list to hear of changes.
class TParserListener {
public:
  virtual ~TParserListener() = default;
  // The scheme, its attributes or the global styles changed: re-parse and repaint.
  virtual void ParserChanged(TSimpleParser& parser) = 0;
  // The parser is being destroyed: drop every reference to it.
  virtual void ParserFreed(TSimpleParser& parser) = 0;
};

class TSimpleParser {
public:
  TSimpleParser() = default;
  virtual ~TSimpleParser();
  TSimpleParser(const TSimpleParser&) = delete;
  TSimpleParser& operator=(const TSimpleParser&) = delete;

  void AddListener(TParserListener* listener);
  void RemoveListener(TParserListener* listener); // an editor being destroyed calls this
  int LinePos() const { return linePos_; }

  virtual void SetLinePos(int lineIndex) { linePos_ = lineIndex; }
  virtual const TFont* GetAttrFont(std::uint8_t attr) const { return nullptr; }
  virtual bool GetAttrBackColor(std::uint8_t attr, TColor& color) const { return false; }
  // attrs holds text.size() bytes; a null text or attrs leaves the state as it was.
  virtual TLineState ParseLine(const char* text, std::size_t length, TLineState state,
                               std::uint8_t* attrs) = 0;
  virtual bool KeepsAttributes() const { return false; }
  virtual void InitAttributes(std::string_view text, std::string& attrs) const {
    attrs.assign(text.size(), '\0');
  }

  // Convenience: sizes attrs to the line and parses it.
  TLineState ParseLine(std::string_view text, TLineState state, std::string& attrs);

protected:
  void NotifyChanged();
  std::vector<TParserListener*> listeners_;

private:
  int linePos_ = 0;
};

// Token kinds reported to OnGetToken.
enum TTokenKind : int {
  tkText = 0,
  tkSingleLineComment = 1,
  tkMultiLineComment = 2,
  tkDirective = 3,
  tkFullLineComment = 4,
  tkSingleLineString = 5,
  tkMultiLineString = 6,
  tkInteger = 7,
  tkFloat = 8,
  tkHex = 9,
  tkIdentifier = 10,
  tkKeyword = 11,
  tkSymbol = 12,
};

using TGetTokenEvent = std::function<void(TSyntaxParser& sender, int tokenID, std::string_view tokenStr)>;

class TSyntaxParser : public TSimpleParser {
public:
  TSyntaxParser();
  ~TSyntaxParser() override;

  // After editing the scheme's properties in place, call Reset() so the tables are rebuilt.
  TSyntaxScheme& SyntaxScheme() { return *scheme_; }
  const TSyntaxScheme& SyntaxScheme() const { return *scheme_; }
  void SetSyntaxScheme(const TSyntaxScheme& scheme); // copies it, then Reset

  const TDefAttrItem& DefaultAttr() const { return defaultAttr_; }
  void SetDefaultAttr(const TAttrItem& attr); // copies, then Changed
  void SetDefaultFont(const TFont& font);
  void SetDefaultBackColor(TColor color);

  bool UseGlobalOptions() const { return scheme_->UseGlobalOptions; }
  void SetUseGlobalOptions(bool value);

  // Text in UTF-8: every byte of a non-ASCII character is a letter in identifiers, so a
  // character is never split and keeps one attribute. Stored line states are void after a change.
  bool UnicodeText() const { return unicodeText_; }
  void SetUnicodeText(bool value);

  TGetTokenEvent OnGetToken;

  // The program's loading order: BeginUpdate, LoadFromFile, UseGlobalOptions := True, Reset,
  // EndUpdate. Errors pass on after the update is closed.
  void LoadSchemeFile(const std::filesystem::path& fileName);

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  bool Updating() const { return updateCount_ > 0; }

  const TFont* GetAttrFont(std::uint8_t attr) const override;
  bool GetAttrBackColor(std::uint8_t attr, TColor& color) const override;
  using TSimpleParser::ParseLine;
  TLineState ParseLine(const char* text, std::size_t length, TLineState state, std::uint8_t* attrs) override;

  // Packing of a line state.
  static constexpr TLineState PackState(int path, bool partOfBlock, bool caseFlag, int delimiter,
                                        int subState, int item) {
    return (static_cast<TLineState>(path & 255) << 24) | (static_cast<TLineState>(partOfBlock) << 23) |
           (static_cast<TLineState>(caseFlag) << 22) | (static_cast<TLineState>(delimiter & 63) << 16) |
           (static_cast<TLineState>(subState & 255) << 8) | static_cast<TLineState>(item & 255);
  }

protected:
  // One operation per token shape; each consumes a token and returns true, or leaves the position.
  virtual bool ParseComment();
  virtual bool ParseLineDirective();
  virtual bool ParseString();
  virtual bool ParseDigits();
  virtual bool ParseNumber();
  virtual bool ParseAffixedNumber();
  virtual bool ParseIdentifier();

public:
  // Reset: a new scheme (stored line states are void); Changed: re-resolve and tell the editors.
  virtual void Reset();
  virtual void Changed();

private:
  friend class TSyntaxScheme;
  friend class TGlobalTextStyles;
  void GlobalOptionsChanged();

  // Scanning state of one ParseLine.
  bool BlockSwitching();
  bool MaySwitch();
  bool CloseMayStart();
  bool EndCheck() {
    if (blockIndex_ == 0)
      return false;
    return EndCheckBlock();
  }
  bool EndCheckBlock();
  void EnterPath(int path);
  void NextToken();
  int TokenAttr() const;
  bool MatchAt(std::size_t p, std::string_view d, bool exact) const;
  bool BoundaryOk(std::size_t p, std::size_t n) const;
  bool FirstIdent(const TSyntaxBlock& b, char c) const {
    const auto u = static_cast<unsigned char>(c);
    return b.FirstIdentChars[u] || (unicodeText_ && u >= 0x80);
  }
  bool OtherIdent(const TSyntaxBlock& b, char c) const {
    const auto u = static_cast<unsigned char>(c);
    return b.OtherIdentChars[u] || (unicodeText_ && u >= 0x80);
  }
  bool MatchUsed(const TUsedTokens& list, int& which);
  bool ParseHexRun();
  bool ParseIdentRun();
  bool ParsePrefixedNumber();
  bool ParseNumSuffix();
  bool ParseNumSuffixes();
  bool IsKeyword(std::size_t start, std::size_t end, int& set);
  bool SearchClose(const std::string& right, std::size_t& at) const;
  bool Push(std::uint32_t code);
  bool FinishIdentifier(std::size_t start);
  TLineState Pack() const;

  std::unique_ptr<TSyntaxScheme> scheme_;
  TDefAttrItem defaultAttr_;
  int updateCount_ = 0;
  bool unicodeText_ = false;

  const char* text_ = nullptr;
  std::size_t len_ = 0;
  std::size_t pos_ = 0;
  int path_ = 0;
  int blockIndex_ = 0;
  const TSyntaxBlock* block_ = nullptr;
  int delimiter_ = 0;
  bool partOfBlock_ = false;
  bool caseFlag_ = false;
  int subState_ = 0;
  int item_ = 0;
  int tokenKind_ = 0;
  bool mayStartDirective_ = true;
  bool mayStartFullLineComment_ = true;
  bool directiveSeen_ = false;
  bool closeStringAtEnd_ = false;
  bool justSwitched_ = false;
  std::string pendingToken_;
  // The closing delimiter of the current block, looked up once per block entered.
  const TSyntaxBlock* closeBlock_ = nullptr;
  int closeDelimiter_ = 0;
  const std::string* closeRight_ = nullptr;
  std::string keyBuf_;
  std::string pieceBuf_;
};

// ---------------------------------------------------------------------------------------------
// Token dumps (quorbel-convert tokens and the golden files)

// Splits text into lines at CR LF, LF or CR; a final line break does not start a line.
std::vector<std::string> SplitLines(std::string_view text);
// Per line: incoming and outgoing state and the runs of equal attribute bytes. Text is in the
// ANSI code page; the dump is UTF-8.
std::string DumpTokens(TSyntaxParser& parser, const std::vector<std::string>& lines, bool json);

} // namespace qb
