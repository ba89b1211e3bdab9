// The scheme object model: assignment, character sets, global styles, upgrade, prepared tables
// and attribute resolution.
#include "syntax/dcSyntax.h"
#include "syntax/dcSyntaxText.h"

#include <algorithm>
#include <cstring>

namespace qb {

// ---------------------------------------------------------------------------------------------
// Assignment

void TPersistent::Assign(const TPersistent& source) {
  // The base copies nothing, so a class that does not override Assign refuses every source here.
  AssignError(source);
}

void TPersistent::AssignError(const TPersistent& source) const {
  throw EConvertError(std::string("Cannot assign a ") + source.ClassName() + " to a " + ClassName());
}

namespace {
// Compares the dynamic types, so a base or derived class of self is refused too. The Assign
// methods call it before they change a field, so a mismatch leaves the target as it was. T must be
// the class of self or one of its bases for the cast to hold.
template <class T> const T& SameClass(const TPersistent& self, const TPersistent& source) {
  if (typeid(source) != typeid(self))
    throw EConvertError(std::string("Cannot assign a ") + source.ClassName() + " to a " + self.ClassName());
  return static_cast<const T&>(source);
}
} // namespace

void TToken::Assign(const TPersistent& source) {
  const auto& s = SameClass<TToken>(*this, source);
  FontID = s.FontID;
  UseToken = s.UseToken;
}

void TLineToken::Assign(const TPersistent& source) {
  const auto& s = SameClass<TLineToken>(*this, source);
  FontID = s.FontID;
  UseToken = s.UseToken;
  LeftDelimiter = s.LeftDelimiter;
}

void TBlockToken::Assign(const TPersistent& source) {
  const auto& s = SameClass<TBlockToken>(*this, source);
  FontID = s.FontID;
  UseToken = s.UseToken;
  LeftDelimiter = s.LeftDelimiter;
  RightDelimiter = s.RightDelimiter;
}

void TKeywordSet::Assign(const TPersistent& source) {
  const auto& s = SameClass<TKeywordSet>(*this, source);
  FontID = s.FontID;
  UseToken = s.UseToken;
  Name = s.Name;
  Keywords = s.Keywords;
}

void TDelimiters::Assign(const TPersistent& source) {
  const auto& s = SameClass<TDelimiters>(*this, source);
  LeftDelimiter = s.LeftDelimiter;
  RightDelimiter = s.RightDelimiter;
  DelimitersArePartOfBlock = s.DelimitersArePartOfBlock;
  UseToken = s.UseToken;
}

TSyntaxBlock::TSyntaxBlock()
    : FirstIdentChars(DefaultFirstIdentChars()), OtherIdentChars(DefaultOtherIdentChars()) {}

// Copies the settings one by one and leaves prepared_ alone, so the scheme has to run Prepare
// before the lookup tables match the new content. A setting added to the class needs a line here
// too, or copies of a block lose it.
void TSyntaxBlock::Assign(const TPersistent& source) {
  if (this == &source)
    return;
  const auto& s = SameClass<TSyntaxBlock>(*this, source);
  Name = s.Name;
  ID = s.ID;
  ParentID = s.ParentID;
  CaseSensitive = s.CaseSensitive;
  UseMetaSymbol = s.UseMetaSymbol;
  UseMetaToWrapLines = s.UseMetaToWrapLines;
  MetaSymbol = s.MetaSymbol;
  FIText = s.FIText;
  FIIntNum = s.FIIntNum;
  FIFloatNum = s.FIFloatNum;
  FIHexNum = s.FIHexNum;
  FIDirective = s.FIDirective;
  FISymbol = s.FISymbol;
  FIIdentifier = s.FIIdentifier;
  UseSymbols = s.UseSymbols;
  UseLineDirectives = s.UseLineDirectives;
  UseComments = s.UseComments;
  UseSingleLineComments = s.UseSingleLineComments;
  UseMultiLineComments = s.UseMultiLineComments;
  UseFullLineComments = s.UseFullLineComments;
  UseStrings = s.UseStrings;
  UseSingleLineStrings = s.UseSingleLineStrings;
  UseMultiLineStrings = s.UseMultiLineStrings;
  UseNumbers = s.UseNumbers;
  UsePrefixedNumbers = s.UsePrefixedNumbers;
  UseSuffixedNumbers = s.UseSuffixedNumbers;
  UseMultipleNumSuffixes = s.UseMultipleNumSuffixes;
  UsePrefixedSuffixedNumbers = s.UsePrefixedSuffixedNumbers;
  UsePSNumComposition = s.UsePSNumComposition;
  UseIdentifiers = s.UseIdentifiers;
  UsePrefixedIdentifiers = s.UsePrefixedIdentifiers;
  UseSuffixedIdentifiers = s.UseSuffixedIdentifiers;
  UsePrefixedSuffixedIdentifiers = s.UsePrefixedSuffixedIdentifiers;
  UseKeywords = s.UseKeywords;
  BlockDelimiters.Assign(s.BlockDelimiters);
  LineDirectivePrefix = s.LineDirectivePrefix;
  SingleLineCommentDelimiters.Assign(s.SingleLineCommentDelimiters);
  MultiLineCommentDelimiters.Assign(s.MultiLineCommentDelimiters);
  FullLineCommentDelimiters.Assign(s.FullLineCommentDelimiters);
  SingleLineStringDelimiters.Assign(s.SingleLineStringDelimiters);
  MultiLineStringDelimiters.Assign(s.MultiLineStringDelimiters);
  NumPrefixes.Assign(s.NumPrefixes);
  NumSuffixes.Assign(s.NumSuffixes);
  NumPrefixesSuffixes.Assign(s.NumPrefixesSuffixes);
  IdentPrefixes.Assign(s.IdentPrefixes);
  IdentSuffixes.Assign(s.IdentSuffixes);
  IdentPrefixesSuffixes.Assign(s.IdentPrefixesSuffixes);
  KeywordSets.Assign(s.KeywordSets);
  FirstIdentChars = s.FirstIdentChars;
  OtherIdentChars = s.OtherIdentChars;
}

// AssignError always throws, so s is not null once the copying starts. UsedFont and UsedBack are
// not copied: they are results of ComputeAttributes and keep their old values until it runs again.
void TAttrItem::Assign(const TPersistent& source) {
  if (this == &source)
    return;
  auto* s = dynamic_cast<const TAttrItem*>(&source); // the default attribute shares the properties
  if (!s)
    AssignError(source);
  FontID = s->FontID;
  GlobalAttrID = s->GlobalAttrID;
  BlockID = s->BlockID;
  Font = s->Font;
  BackColor = s->BackColor;
  UseDefFont = s->UseDefFont;
  UseDefBack = s->UseDefBack;
}

TDefAttrItem::TDefAttrItem() {
  Font.Name = "Courier New";
  Font.Size = 10;
  BackColor = clWindow;
}

// Only IDs from 0 to 255 are marked; others would index past the bitset.
TAttrItem& TFontList::Add() {
  std::bitset<256> taken;
  for (const auto& it : items_)
    if (it->FontID >= 0 && it->FontID <= 255)
      taken.set(static_cast<size_t>(it->FontID));
  return Add(taken);
}

// Takes the lowest free ID but passes over 12, which the scheme's built-in Url attribute holds:
// with 0 to 11 taken, the new item gets 13. When no ID is free the item is still added, with
// FontID -1, and ComputeAttributes gives it no slot in attrTable_.
TAttrItem& TFontList::Add(std::bitset<256>& taken) {
  int id = -1;
  for (int v = 0; v <= 255; ++v)
    if (v != 12 && !taken[static_cast<size_t>(v)]) {
      id = v;
      break;
    }
  auto& item = *items_.emplace_back(std::make_unique<TAttrItem>());
  item.FontID = id;
  return item;
}

void TKeywordIndex::Clear() {
  Slots.clear();
  Pool.clear();
  Count = 0;
  MaxLength = 0;
}

// Linear probing in a table whose size is a power of two, so the mask does the work of a modulo. A
// missing key is only recognised by reaching a free slot, so the loop relies on Insert keeping at
// least half the slots free. The hash must be built from HashSeed and HashStep over the same
// bytes, as Insert does.
int TKeywordIndex::Find(std::string_view key, std::uint32_t hash) const {
  if (Slots.empty())
    return -1;
  const std::size_t mask = Slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const TSlot& s = Slots[i];
    if (s.Length == 0)
      return -1;
    if (s.Hash == hash && s.Length == key.size() &&
        std::memcmp(Pool.data() + s.Offset, key.data(), key.size()) == 0)
      return s.Set;
  }
}

void TKeywordIndex::Insert(std::string_view key, int set) {
  // Length 0 marks a free slot, so an empty key could not be told from one.
  if (key.empty())
    return;
  std::uint32_t hash = HashSeed;
  for (char c : key)
    hash = HashStep(hash, static_cast<unsigned char>(c));
  // The first insertion wins: a word listed in two sets keeps the number of the earlier one.
  if (Find(key, hash) >= 0)
    return;
  // Grows before the table would be more than half full: the first 16 slots take eight keys, and
  // the ninth (2 * 9 > 16) doubles them to 32. Entries must be placed anew because the mask gains
  // a bit. The stored hash is enough for that, and offsets into Pool stay valid.
  if (2 * (Count + 1) > Slots.size()) {
    std::vector<TSlot> old = std::move(Slots);
    Slots.assign(std::max<std::size_t>(16, old.size() * 2), TSlot{});
    for (const TSlot& s : old)
      if (s.Length != 0)
        for (std::size_t i = s.Hash & (Slots.size() - 1);; i = (i + 1) & (Slots.size() - 1))
          if (Slots[i].Length == 0) {
            Slots[i] = s;
            break;
          }
  }
  const std::size_t mask = Slots.size() - 1;
  std::size_t i = hash & mask;
  while (Slots[i].Length != 0)
    i = (i + 1) & mask;
  Slots[i] = {hash, static_cast<std::uint32_t>(Pool.size()), static_cast<std::uint32_t>(key.size()), set};
  Pool.append(key);
  ++Count;
  MaxLength = std::max(MaxLength, key.size());
}

// A byte with no words yields a shared empty string, so a lookup never adds a bucket and the
// returned reference does not point at a temporary.
const std::string& TKeywordTable::Bucket(unsigned char first) const {
  static const std::string empty;
  auto it = Buckets.find(first);
  return it == Buckets.end() ? empty : it->second;
}

// ---------------------------------------------------------------------------------------------
// Character sets

TCharSet CharSetFromString(std::string_view s) {
  // p is the lower end for a following '-' and keeps its value after a range. A backslash takes
  // the next byte literally, but as the last byte it stands for itself. A leading '-' counts from
  // byte 0, and a reversed range such as "z-a" adds only the z.
  TCharSet set;
  unsigned char p = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\' && i + 1 < s.size()) {
      p = static_cast<unsigned char>(s[i + 1]);
      set.set(p);
      i += 2;
    } else if (c == '-') {
      unsigned char to = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
      // The counter is wider than a byte so that a range ending at 255 terminates; an unsigned
      // char would wrap to 0 and never pass the limit.
      if (to >= p)
        for (unsigned v = p; v <= to; ++v)
          set.set(v);
      i += 2;
    } else {
      set.set(c);
      p = c;
      ++i;
    }
  }
  return set;
}

// Writes the runs in byte order, in a form CharSetFromString reads back to the same set. Only the
// first byte of a run needs the escape, because the reader takes the byte after '-' as it is. Two
// neighbours are already a run, so a and b become "a-b".
std::string CharSetToString(const TCharSet& set) {
  std::string out;
  for (unsigned c = 0; c < 256;) {
    if (!set[c]) {
      ++c;
      continue;
    }
    unsigned last = c;
    while (last + 1 < 256 && set[last + 1])
      ++last;
    if (c == '\\' || c == '-')
      out += '\\';
    out += static_cast<char>(c);
    if (last > c) {
      out += '-';
      out += static_cast<char>(last);
    }
    c = last + 1;
  }
  return out;
}

TCharSet DefaultFirstIdentChars() {
  return CharSetFromString("A-Z_a-z");
}
// Digits are allowed here but not in the first-character set, so by default an identifier may
// contain a digit but not start with one.
TCharSet DefaultOtherIdentChars() {
  return CharSetFromString("0-9A-Z_a-z");
}

// ---------------------------------------------------------------------------------------------
// Global text styles

namespace {
// The name is the key that an attribute's GlobalAttrID is matched against. Where useMemoColor is
// set, as for Whitespace, ComputeAttributes takes the shared BackColor as background and ignores
// the row's own color.
struct StyleRow {
  const char* name;
  TColor fontColor;
  TFontStyles style;
  bool useMemoColor;
  TColor color;
  int update;
};
// ComputeAttributes looks up "Whitespace" and "Url" by these names. If such a row is renamed, the
// lookup finds nothing and the base colour stays in place.
constexpr StyleRow kDefaultStyles[] = {
    {"Whitespace", 0x000000, 0, true, clWindow, 0},
    {"String", 0x000080, 0, true, clWindow, 0},
    {"Comment", 0x808080, fsItalic, true, clWindow, 0},
    {"Identifier", 0x000000, 0, true, clWindow, 0},
    {"Integer", 0x008000, 0, true, clWindow, 0},
    {"Float", 0x008000, 0, true, clWindow, 0},
    {"Reserved words", 0xFF0000, fsBold, true, clWindow, 0},
    {"Delimiters", 0x000000, 0, true, clWindow, 0},
    {"Defines", 0x008000, 0, true, clWindow, 0},
    {"Assembler", 0x008000, 0, true, clWindow, 0},
    {"Html tags", 0xFF0000, 0, true, clWindow, 0},
    {"Html params", 0xFF0000, 0, true, clWindow, 0},
    {"Url", 0xFF0000, fsUnderline, true, clWindow, 0},
    {"BreakPoint", clWindow, 0, false, 0x0000FF, 0},
    {"Error line", clWindow, 0, false, 0x000080, 0},
    {"Marked Block", 0xFFFFFF, 0, false, 0x800000, 2},
    {"Search Match", 0x00FF00, 0, false, 0x000000, 3},
    {"Emphasis", 0x000000, fsBold, true, clWindow, 0},
    {"System Variable", 0xFF0000, 0, true, clWindow, 0},
    {"Script Whitespace", 0x808000, 0, true, clWindow, 0},
    {"Script Delimiters", 0x000000, 0, true, clWindow, 0},
    {"Script Comment", 0x808080, fsItalic, true, clWindow, 0},
    {"Script String", 0x000080, 0, true, clWindow, 0},
    {"Script Number", 0xFF0000, 0, true, clWindow, 0},
    {"Script ResWord", 0x000000, fsBold, true, clWindow, 0},
};
} // namespace

TGlobalTextStyles::TGlobalTextStyles() {
  SetDefaults();
}

// Can be called again at any time to restore the defaults, since the list is emptied first and a
// fresh TFont drops earlier font settings. It does not notify the parsers; that takes a separate
// call to Changed.
void TGlobalTextStyles::SetDefaults() {
  Styles.clear();
  for (const auto& r : kDefaultStyles) {
    TTextStyle s;
    s.Name = r.name;
    s.Font.Color = r.fontColor;
    s.Font.Style = r.style;
    s.UseMemoColor = r.useMemoColor;
    s.Color = r.color;
    s.UpdateMemoColors = r.update;
    Styles.push_back(std::move(s));
  }
  Font = TFont{};
  Font.Name = "Courier New";
  Font.Size = 10;
  Font.Color = clBlack;
  BackColor = clWindow;
}

// The comparison ignores case and the first match wins. The pointer leads into Styles, so it must
// not be kept across SetDefaults.
const TTextStyle* TGlobalTextStyles::Find(std::string_view name) const {
  for (const auto& s : Styles)
    if (AnsiSameText(s.Name, name))
      return &s;
  return nullptr;
}

// The lock covers only the copying, so GlobalOptionsChanged runs with parsersMutex_ free.
void TGlobalTextStyles::Changed() {
  std::vector<TSyntaxParser*> parsers;
  {
    std::lock_guard lock(parsersMutex_);
    parsers = parsers_; // a handler may join or leave the list
  }
  for (auto* p : parsers)
    p->GlobalOptionsChanged();
}

// Built on the first call, so code that runs during static initialisation can already use it, and
// the language guarantees one construction even when threads race.
TGlobalTextStyles& GlobalTextStyles() {
  static TGlobalTextStyles g;
  return g;
}

// ---------------------------------------------------------------------------------------------
// The scheme

TSyntaxScheme::TSyntaxScheme() {
  // Block 0 is the root: ParentID -1 matches no block here, and the first entry of paths_ refers
  // to it by index.
  auto& b = SyntaxBlocks.Add();
  b.Name = "Default";
  b.ID = 0;
  b.ParentID = -1;
  // The Url and whitespace attributes live outside FontTable, so they are there even when the
  // table is empty.
  urlAttr_.FontID = 12;
  urlAttr_.GlobalAttrID = "Url";
  urlAttr_.BlockID = 0;
  urlAttr_.UseDefFont = false;
  urlAttr_.UseDefBack = false;
  whitespaceAttr_.GlobalAttrID = "Whitespace";
  whitespaceAttr_.BlockID = 0;
  whitespaceAttr_.UseDefFont = false;
  whitespaceAttr_.UseDefBack = false;
  // Not Prepare: a new scheme is still of the old generation until its content is known.
  ResetPaths();
  ComputeAttributes();
}

TSyntaxScheme::~TSyntaxScheme() = default;

// Version 1 makes the next Prepare treat newly filled content as old and number its blocks, unless
// SyntaxVersion is set in between. Run Prepare before using AttrByID again, because attrTable_
// holds pointers into FontTable.
void TSyntaxScheme::Clear() {
  Name.clear();
  SyntaxVersion = 1;
  SyntaxBlocks.Clear();
  FontTable.Clear();
}

// Paths, prepared tables and resolved attributes are left out because they are derived from these
// four members.
void TSyntaxScheme::CopyStored(const TSyntaxScheme& o) {
  SyntaxVersion = o.SyntaxVersion;
  Name = o.Name;
  FontTable.Assign(o.FontTable);
  SyntaxBlocks.Assign(o.SyntaxBlocks);
}

void TSyntaxScheme::Assign(const TPersistent& source) {
  if (this == &source)
    return;
  CopyStored(SameClass<TSyntaxScheme>(*this, source));
  if (owner_)
    owner_->Reset();
  else
    Prepare();
}

// Content of version 1 gets block IDs, parents and the owning block of each font item. Since it
// ends at version 3, later calls from Prepare leave IDs and parents as they are.
void TSyntaxScheme::UpgradeVersion() {
  if (SyntaxVersion < 2) {
    const int n = SyntaxBlocks.Count();
    std::bitset<256> taken;
    for (int j = 0; j < n; ++j)
      if (SyntaxBlocks[j].ID >= 0 && SyntaxBlocks[j].ID <= 255)
        taken.set(static_cast<size_t>(SyntaxBlocks[j].ID));
    for (int i = 0; i < n; ++i) {
      auto& b = SyntaxBlocks[i];
      if (b.ID != -1)
        continue;
      // A block without an ID gets the lowest unused one: with 0 and 2 taken, the first such block
      // becomes 1 and the next 3. If all 256 are taken, this 0 remains.
      b.ID = 0;
      for (int v = 0; v <= 255; ++v)
        if (!taken[static_cast<size_t>(v)]) {
          b.ID = v;
          taken.set(static_cast<size_t>(v));
          break;
        }
    }
    // The IDs must be final by now, because every block but the first gets the ID of block 0 as
    // its parent, which makes a tree of one level.
    for (int i = 0; i < n; ++i)
      SyntaxBlocks[i].ParentID = i == 0 ? -1 : SyntaxBlocks[0].ID;
    std::unordered_map<int, int> firstAttr; // FontID -> first FontTable item
    // Counting down lets the lowest index write last, so it is the one kept when a FontID occurs
    // twice.
    for (int k = FontTable.Count() - 1; k >= 0; --k)
      firstAttr[FontTable[k].FontID] = k;
    // Records which block uses a font item, which is where ComputeAttributes later starts looking
    // for inherited fonts and backgrounds. If several blocks name the same FontID, the last one
    // visited wins. Negative IDs mean no font and are ignored.
    auto claim = [&](int fontID, int blockID) {
      if (fontID < 0)
        return;
      if (auto it = firstAttr.find(fontID); it != firstAttr.end())
        FontTable[it->second].BlockID = blockID;
    };
    for (int i = 0; i < n; ++i) {
      const auto& b = SyntaxBlocks[i];
      for (int fi :
           {b.FIText, b.FIIntNum, b.FIFloatNum, b.FIHexNum, b.FIDirective, b.FISymbol, b.FIIdentifier})
        claim(fi, b.ID);
      auto visit = [&](const auto& list) {
        for (const auto& t : list)
          claim(t->FontID, b.ID);
      };
      visit(b.SingleLineCommentDelimiters);
      visit(b.MultiLineCommentDelimiters);
      visit(b.FullLineCommentDelimiters);
      visit(b.SingleLineStringDelimiters);
      visit(b.MultiLineStringDelimiters);
      visit(b.NumPrefixes);
      visit(b.NumSuffixes);
      visit(b.NumPrefixesSuffixes);
      visit(b.IdentPrefixes);
      visit(b.IdentSuffixes);
      visit(b.IdentPrefixesSuffixes);
      visit(b.KeywordSets);
    }
  }
  SyntaxVersion = 3;
}

void TSyntaxScheme::ResetPaths() {
  // Entry 0 stands for block 0, entered through no delimiter and with nothing outside it. A reset
  // makes all other path indexes meaningless, so line states from before it must not be fed back
  // to the parser.
  paths_.assign(1, TBlockInfo{0, -1, -1});
  pathIndex_.clear();
}

// Gives the path for entering block k through delimiter d from path e. The same triple returns the
// same index, so equal nesting on different lines gives equal states.
int TSyntaxScheme::PushPath(int e, int k, int d) {
  // Packs the triple into 64 bits with e on top: e = 1, k = 2, d = 3 gives 0x0000000100020003.
  // Each of k and d has 16 bits, so larger values would collide.
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e)) << 32) |
                            (static_cast<std::uint64_t>(k & 0xFFFF) << 16) |
                            static_cast<std::uint64_t>(d & 0xFFFF);
  if (auto it = pathIndex_.find(key); it != pathIndex_.end())
    return it->second;
  // Every entry must fit the eight bits a line state has for it.
  if (static_cast<int>(paths_.size()) >= kMaxPathEntries)
    return -1;
  paths_.push_back(TBlockInfo{k, d, e});
  const int index = static_cast<int>(paths_.size()) - 1;
  pathIndex_.emplace(key, index);
  return index;
}

// The root and any index outside the table lead to 0, so a surplus closing delimiter or an
// outdated index ends at the root.
int TSyntaxScheme::PopPath(int e) const {
  if (e <= 0 || e >= static_cast<int>(paths_.size()))
    return 0;
  const int outer = paths_[static_cast<size_t>(e)].Outer;
  return outer < 0 ? 0 : outer;
}

namespace {
void AddChars(TCharSet& u, std::string_view s) {
  for (unsigned char c : s)
    u.set(c);
}

// Keeps the enabled tokens, with Index leading from a position in the short list back to the
// block's own list: if the second of three is off, Index is 0, 2. An empty delimiter is still
// listed but adds no first byte.
template <class List> void UsedList(const List& list, bool caseSensitive, TUsedTokens& out) {
  out = TUsedTokens{};
  for (int i = 0; i < list.Count(); ++i) {
    const auto& t = list[i];
    if (!t.UseToken)
      continue;
    out.Delimiters.push_back(t.LeftDelimiter);
    out.Index.push_back(i);
    if (!t.LeftDelimiter.empty()) {
      unsigned char c = static_cast<unsigned char>(t.LeftDelimiter[0]);
      out.FirstBytes.set(c);
      if (!caseSensitive)
        out.FirstBytes.set(FoldAscii(c)).set(static_cast<unsigned char>(FoldAscii(c) | 0x20));
    }
  }
}

template <class List> void AddUsedLeft(TCharSet& u, const List& list) {
  for (const auto& t : list)
    if (t->UseToken)
      AddChars(u, t->LeftDelimiter);
}
template <class List> void AddUsedBoth(TCharSet& u, const List& list) {
  for (const auto& t : list)
    if (t->UseToken) {
      AddChars(u, t->LeftDelimiter);
      AddChars(u, t->RightDelimiter);
    }
}
} // namespace

// Rebuilds the derived tables of one block and adds the bytes its enabled syntax uses to u, which
// Prepare passes through all blocks. The IDs of all blocks must be settled first, since children
// are found by comparing ParentID with b.ID.
void TSyntaxScheme::PrepareBlock(int index, TCharSet& u) {
  auto& b = SyntaxBlocks[index];
  auto& t = b.prepared_;
  // Prepare may run many times on the same block, and the switches below are appended, so old ones
  // have to go first.
  t.AtPosition.clear();
  t.BehindPosition.clear();
  t.AtFirst.reset();
  t.BehindLast.reset();

  u |= b.FirstIdentChars;
  u |= b.OtherIdentChars;
  if (b.UseMetaSymbol)
    u.set(static_cast<unsigned char>(b.MetaSymbol));
  AddUsedBoth(u, b.BlockDelimiters);
  if (b.UseComments) {
    if (b.UseSingleLineComments)
      AddUsedLeft(u, b.SingleLineCommentDelimiters);
    if (b.UseMultiLineComments)
      AddUsedBoth(u, b.MultiLineCommentDelimiters);
    if (b.UseFullLineComments)
      AddUsedLeft(u, b.FullLineCommentDelimiters);
  }
  if (b.UseStrings) {
    if (b.UseSingleLineStrings)
      AddUsedBoth(u, b.SingleLineStringDelimiters);
    if (b.UseMultiLineStrings)
      AddUsedBoth(u, b.MultiLineStringDelimiters);
  }
  if (b.UseNumbers) {
    if (b.UsePrefixedNumbers)
      AddUsedLeft(u, b.NumPrefixes);
    if (b.UseSuffixedNumbers)
      AddUsedLeft(u, b.NumSuffixes);
    if (b.UsePrefixedSuffixedNumbers)
      AddUsedBoth(u, b.NumPrefixesSuffixes);
  }
  if (b.UsePrefixedIdentifiers)
    AddUsedLeft(u, b.IdentPrefixes);
  if (b.UseSuffixedIdentifiers)
    AddUsedLeft(u, b.IdentSuffixes);
  if (b.UsePrefixedSuffixedIdentifiers)
    AddUsedBoth(u, b.IdentPrefixesSuffixes);
  if (b.UseLineDirectives)
    AddChars(u, b.LineDirectivePrefix);

  // A switch code has one byte for the child's index and one for the delimiter's.
  const int n = std::min(SyntaxBlocks.Count(), 256);
  for (int ci = 0; ci < n; ++ci) {
    const auto& c = SyntaxBlocks[ci];
    if (c.ParentID != b.ID)
      continue;
    const int nd = std::min(c.BlockDelimiters.Count(), 256);
    for (int di = 0; di < nd; ++di) {
      const auto& d = c.BlockDelimiters[di];
      if (!d.UseToken)
        continue;
      // Bit 17 says the delimiter belongs to the child block, bit 16 that the child is case
      // sensitive, bits 8 to 15 hold the child's index and bits 0 to 7 the delimiter's. Child 2
      // with delimiter 1, part of the block and not case sensitive, gives 0x20201.
      const std::uint32_t code = (static_cast<std::uint32_t>(d.DelimitersArePartOfBlock) << 17) |
                                 (static_cast<std::uint32_t>(c.CaseSensitive) << 16) |
                                 (static_cast<std::uint32_t>(ci) << 8) | static_cast<std::uint32_t>(di);
      (d.DelimitersArePartOfBlock ? t.AtPosition : t.BehindPosition).push_back({d.LeftDelimiter, code});
      if (d.LeftDelimiter.empty())
        continue;
      // Marks both cases even for a case-sensitive child, so these sets can only rule a position
      // out; bit 16 of the code tells how strictly to compare.
      auto both = [](std::bitset<256>& set, unsigned char c) {
        set.set(c).set(FoldAscii(c));
        if (c >= 'A' && c <= 'Z')
          set.set(static_cast<unsigned char>(c | 0x20));
      };
      if (d.DelimitersArePartOfBlock)
        both(t.AtFirst, static_cast<unsigned char>(d.LeftDelimiter.front()));
      else
        both(t.BehindLast, static_cast<unsigned char>(d.LeftDelimiter.back()));
    }
  }

  const bool cs = b.CaseSensitive;
  // These lists are filled whether or not UseComments, UseStrings and the like are on, so whoever
  // reads them has to test the switch as well, as the Uniform expression does.
  UsedList(b.SingleLineCommentDelimiters, cs, t.SingleLineComments);
  UsedList(b.MultiLineCommentDelimiters, cs, t.MultiLineComments);
  UsedList(b.FullLineCommentDelimiters, cs, t.FullLineComments);
  UsedList(b.SingleLineStringDelimiters, cs, t.SingleLineStrings);
  UsedList(b.MultiLineStringDelimiters, cs, t.MultiLineStrings);
  UsedList(b.NumPrefixes, cs, t.NumPrefixes);
  UsedList(b.NumSuffixes, cs, t.NumSuffixes);
  UsedList(b.IdentPrefixes, cs, t.IdentPrefixes);
  UsedList(b.IdentSuffixes, cs, t.IdentSuffixes);

  t.CommentFirst =
      t.SingleLineComments.FirstBytes | t.MultiLineComments.FirstBytes | t.FullLineComments.FirstBytes;
  t.AffixedNumberFirst = t.NumPrefixes.FirstBytes;
  for (char d = '0'; d <= '9'; ++d)
    t.AffixedNumberFirst.set(static_cast<unsigned char>(d));
  for (const auto& item : b.NumPrefixesSuffixes)
    if (!item->LeftDelimiter.empty()) {
      const auto c = static_cast<unsigned char>(item->LeftDelimiter[0]);
      t.AffixedNumberFirst.set(c);
      if (!cs)
        t.AffixedNumberFirst.set(FoldAscii(c)).set(static_cast<unsigned char>(FoldAscii(c) | 0x20));
    }

  t.KeywordSets.clear();
  t.KeywordPieces.Clear();
  t.KeywordHeads.reset();
  for (int k = 0; k < b.KeywordSets.Count(); ++k) {
    const auto& set = b.KeywordSets[k];
    if (!set.UseToken)
      continue;
    TKeywordTable table;
    table.Index = k;
    // For a block that ignores case the words are stored in lower case, so text has to be lowered
    // the same way before it is looked up.
    const std::string text = cs ? set.Keywords : AnsiLowerCase(set.Keywords);
    for (const auto& w : SplitCommaText(text)) {
      if (w.empty())
        continue;
      // Words are grouped by first byte and enclosed in commas: "if" and "int" give ",if,int,"
      // under 'i'. The closing comma guarantees that the splitting loop below finds an end for
      // each word.
      auto& bucket = table.Buckets[static_cast<unsigned char>(w[0])];
      if (bucket.empty())
        bucket = ",";
      bucket += w;
      bucket += ',';
    }
    // This is the position among the enabled sets, not k: if set 0 is off and set 1 is on, used is
    // 0 while table.Index is 1.
    const int used = static_cast<int>(t.KeywordSets.size());
    for (const auto& [head, bucket] : table.Buckets) {
      t.KeywordHeads.set(head);
      for (std::size_t a = 1; a < bucket.size();) {
        const std::size_t z = bucket.find(',', a);
        std::string key(1, static_cast<char>(head));
        key.append(bucket, a, z - a);
        t.KeywordPieces.Insert(key, used);
        a = z + 1;
      }
    }
    t.KeywordSets.push_back(std::move(table));
  }

  // Every token kind the block can still produce must resolve to the text's byte, and nothing may
  // move the item or sub-state a line state carries.
  auto byteOf = [&b](int fontID) { return (fontID & 255) == 255 ? b.FIText & 255 : fontID & 255; };
  const int text = byteOf(b.FIText);
  // Only the root can qualify, since other blocks have a closing delimiter to look for. A font ID
  // of -1 becomes 255 when masked, which byteOf turns into the text's byte, so symbols without a
  // font of their own do not prevent it.
  t.Uniform = index == 0 && t.AtPosition.empty() && t.BehindPosition.empty() &&
              (!b.UseComments || t.CommentFirst.none()) &&
              (!b.UseStrings || (t.SingleLineStrings.Empty() && t.MultiLineStrings.Empty())) &&
              !b.UseLineDirectives && (!b.UseKeywords || t.KeywordSets.empty()) && !b.UseNumbers &&
              !b.UsePrefixedSuffixedIdentifiers && (!b.UsePrefixedIdentifiers || t.IdentPrefixes.Empty()) &&
              (!b.UseSuffixedIdentifiers || t.IdentSuffixes.Empty()) &&
              (!b.UseSymbols || byteOf(b.FISymbol) == text) &&
              (!b.UseIdentifiers || byteOf(b.FIIdentifier) == text);
  t.UniformAttr = static_cast<std::uint8_t>(text);
}

void TSyntaxScheme::Prepare() {
  // The upgrade comes first because PrepareBlock finds children by ID. The paths are dropped
  // because they hold block and delimiter indexes that may now mean something else.
  UpgradeVersion();
  ResetPaths();
  TCharSet used;
  for (int i = 0; i < SyntaxBlocks.Count(); ++i)
    PrepareBlock(i, used);
  TCharSet symbols;
  for (unsigned c = 33; c < 128; ++c)
    if (IsAsciiPunctuation(static_cast<unsigned char>(c)))
      symbols.set(c);
  // What remains is the ASCII punctuation that no block uses in an enabled token or as an
  // identifier character, so one block using '#' removes it for the whole scheme.
  freeSymbols_ = symbols & ~used;
  if (owner_)
    owner_->Changed();
  else
    ComputeAttributes();
}

// ---------------------------------------------------------------------------------------------
// Attribute resolution

const TAttrItem& TSyntaxScheme::AttrByID(int fontID) const {
  // IDs out of range and IDs without an entry both fall back to whitespace, so callers always get
  // a usable attribute.
  if (fontID < 0 || fontID > 255 || !attrTable_[static_cast<size_t>(fontID)])
    return whitespaceAttr_;
  return *attrTable_[static_cast<size_t>(fontID)];
}

// Works out the font and background each attribute is shown with and fills attrTable_ for
// AttrByID. The results depend on the owner's default attribute, the global styles, the blocks and
// FontTable, so a change to one of these calls for another run.
void TSyntaxScheme::ComputeAttributes() {
  attrTable_.fill(nullptr);
  const TGlobalTextStyles& g = GlobalTextStyles();
  const bool global = UseGlobalOptions;

  std::string baseName = "Courier New";
  int baseSize = 10;
  TColor baseColor = clWindowText;
  TColor baseBack = clWindow;
  // Name and size come from the global styles or the owner's default attribute; without an owner
  // the constants above stay.
  if (owner_ && UseGlobalOptions) {
    baseName = g.Font.Name;
    baseSize = g.Font.Size;
  } else if (owner_) {
    const auto& d = owner_->DefaultAttr();
    baseName = d.Font.Name;
    baseSize = d.Font.Size;
    baseColor = d.Font.Color;
    baseBack = d.BackColor;
  }
  if (global)
    if (const TTextStyle* ws = g.Find("Whitespace")) {
      baseColor = ws->Font.Color;
      baseBack = ws->UseMemoColor ? g.BackColor : ws->Color;
    }

  // Starts from the item's own font so that fields other than these four are kept.
  auto baseFont = [&](const TAttrItem& a) {
    TFont f = a.Font;
    f.Name = baseName;
    f.Size = baseSize;
    f.Color = baseColor;
    f.Style = 0;
    return f;
  };
  urlAttr_.UsedFont = baseFont(urlAttr_);
  if (const TTextStyle* s = g.Find(urlAttr_.GlobalAttrID))
    urlAttr_.UsedFont.Color = s->Font.Color;
  urlAttr_.UsedFont.Style = fsUnderline;
  urlAttr_.UsedBack = baseBack;

  whitespaceAttr_.UsedFont = baseFont(whitespaceAttr_);
  if (global)
    if (const TTextStyle* s = g.Find(whitespaceAttr_.GlobalAttrID))
      whitespaceAttr_.UsedFont.Color = s->Font.Color;
  whitespaceAttr_.UsedBack = baseBack;

  attrTable_[12] = &urlAttr_;
  // Without font items there is nothing to inherit, and AttrByID answers every ID except 12 with
  // whitespace.
  if (FontTable.Empty()) {
    attrTable_[0] = &whitespaceAttr_;
    return;
  }

  // Lookups by value, first match wins, built once so a long table resolves in linear time.
  std::unordered_map<int, const TAttrItem*> firstWithID;
  for (int k = FontTable.Count() - 1; k >= 0; --k)
    firstWithID[FontTable[k].FontID] = &FontTable[k];
  std::unordered_map<int, int> blockByID;
  for (int i = SyntaxBlocks.Count() - 1; i >= 0; --i)
    blockByID[SyntaxBlocks[i].ID] = i;
  auto blockOf = [&](int id) {
    auto it = blockByID.find(id);
    return it == blockByID.end() ? -1 : it->second;
  };
  // The attribute a walk from each block finds, for fonts and for backgrounds; a cycle of
  // ParentID values ends the walk with none.
  auto resolveWalks = [&](bool wantFont) {
    const size_t nb = static_cast<size_t>(SyntaxBlocks.Count());
    std::vector<const TAttrItem*> result(nb, nullptr);
    std::vector<char> state(nb, 0); // 0 unknown, 1 on the current walk, 2 known
    std::vector<int> walk;
    for (size_t start = 0; start < nb; ++start) {
      walk.clear();
      const TAttrItem* found = nullptr;
      int bi = static_cast<int>(start);
      // Climbs from block to block until a text attribute with its own font or background turns
      // up, the parents end, or a block already visited is reached. If block 0 has parent 1 and
      // block 1 has parent 2, and only 2 has a font, one walk settles all three and the later
      // starts have nothing to do.
      while (bi >= 0 && state[static_cast<size_t>(bi)] == 0) {
        state[static_cast<size_t>(bi)] = 1;
        walk.push_back(bi);
        const auto& b = SyntaxBlocks[bi];
        if (b.FIText >= 0)
          if (auto it = firstWithID.find(b.FIText);
              it != firstWithID.end() && !(wantFont ? it->second->UseDefFont : it->second->UseDefBack)) {
            found = it->second;
            bi = -1;
            break;
          }
        bi = blockOf(b.ParentID);
      }
      // State 2 means an earlier walk has the answer for the rest of the way. State 1 means this
      // walk met itself, so found stays null.
      if (bi >= 0 && state[static_cast<size_t>(bi)] == 2)
        found = result[static_cast<size_t>(bi)];
      // Every block passed had nothing of its own to offer, so they all share the result found at
      // the end.
      for (int w : walk) {
        result[static_cast<size_t>(w)] = found;
        state[static_cast<size_t>(w)] = 2;
      }
    }
    return result;
  };
  const auto fontWalk = resolveWalks(true);
  const auto backWalk = resolveWalks(false);
  // A null result, from an unknown BlockID or a fruitless walk, tells the loop below to use the
  // base values.
  auto walk = [&](const TAttrItem& a, bool wantFont) -> const TAttrItem* {
    const int bi = blockOf(a.BlockID);
    return bi < 0 ? nullptr : (wantFont ? fontWalk : backWalk)[static_cast<size_t>(bi)];
  };

  for (int i = 0; i < FontTable.Count(); ++i) {
    auto& a = FontTable[i];
    // The check keeps the index inside attrTable_. An item outside the range is still resolved
    // below but cannot be reached through AttrByID.
    if (a.FontID >= 0 && a.FontID <= 255)
      attrTable_[static_cast<size_t>(a.FontID)] = &a;
    a.UsedFont = a.Font;
    // Only name and size are inherited; colour and style are set at the end of the loop from the
    // global style or the item itself.
    if (a.UseDefFont) {
      if (const TAttrItem* r = walk(a, true)) {
        a.UsedFont.Name = r->Font.Name;
        a.UsedFont.Size = r->Font.Size;
      } else {
        a.UsedFont.Name = baseName;
        a.UsedFont.Size = baseSize;
      }
    }
    // Background and font are resolved separately, so an item may take its font from one block and
    // its background from another.
    if (!a.UseDefBack)
      a.UsedBack = a.BackColor;
    else if (const TAttrItem* r = walk(a, false))
      a.UsedBack = r->BackColor;
    else
      a.UsedBack = baseBack;
    // With global options on, a style whose name matches GlobalAttrID overrides colour and style
    // but not the background. An item without a match keeps its own.
    const TTextStyle* s = UseGlobalOptions ? g.Find(a.GlobalAttrID) : nullptr;
    a.UsedFont.Color = s ? s->Font.Color : a.Font.Color;
    a.UsedFont.Style = s ? s->Font.Style : a.Font.Style;
  }
}

} // namespace qb
