// Scheme files: the object notation reader and the canonical writer.
#include "platform/base/CodePage.h"
#include "platform/base/Colors.h"
#include "syntax/dcSyntax.h"
#include "syntax/dcSyntaxText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <variant>

namespace qb {

namespace {

// Pixels per inch assumed when font heights in pixels are turned into point sizes and back.
// ApplyFont and WriteAttr must use the same value, or sizes would drift each time a scheme is
// loaded and saved.
constexpr int kScreenPPI = 96;

// ---------------------------------------------------------------------------------------------
// Lexer

struct ParseError {
  // Line of the token or property at fault. LoadFromString puts it between the scheme's name and
  // the cause, as in name:12: cause.
  int line;
  std::string what;
};

enum class Tok { Eof, Symbol, Ident, String, Integer, Float };

// Splits the text into tokens with one token of lookahead: the public fields describe the current
// token and Next moves on to the following one. The constructor already reads the first token, so
// a parser looks at tok before it calls Next. Only a view of the text is held, so the text must
// outlive the lexer.
class Lexer {
public:
  explicit Lexer(std::string_view text) : s_(text) { Next(); }

  // Tells which other field is meaningful: text for Ident, String and Float, ival for Integer, sym
  // for Symbol. Next clears only text, so ival and sym may still hold values from an earlier
  // token.
  Tok tok = Tok::Eof;
  char sym = 0;
  std::string text; // identifier, or string bytes
  std::int64_t ival = 0;
  int line = 1;  // line of the current token
  int depth = 0; // values open around the current one

  // Reports the line of the current token, so a check has to come before the Next that would move
  // past the offending token. Being noreturn, it can end a switch case or a function that returns
  // a value.
  [[noreturn]] void Fail(const std::string& what) const { throw ParseError{line, what}; }

  bool IsSymbol(char c) const { return tok == Tok::Symbol && sym == c; }
  bool IsKeyword(std::string_view k) const { return tok == Tok::Ident && AnsiSameText(text, k); }
  void ExpectSymbol(char c) {
    if (!IsSymbol(c))
      Fail(std::string("'") + c + "' expected");
    Next();
  }
  std::string ExpectIdent() {
    if (tok != Tok::Ident)
      Fail("identifier expected");
    // Copied before Next, which clears text.
    std::string id = text;
    Next();
    return id;
  }

  void Next() {
    SkipBlanks();
    // Taken after the blanks and before the token itself, so that an error found while reading the
    // token is reported on the line where it starts.
    line = curLine_;
    text.clear();
    if (p_ >= s_.size()) {
      tok = Tok::Eof;
      return;
    }
    const unsigned char c = static_cast<unsigned char>(s_[p_]);
    if (IsIdentStart(c)) {
      size_t b = p_;
      while (p_ < s_.size() && IsIdentChar(static_cast<unsigned char>(s_[p_])))
        ++p_;
      text.assign(s_.substr(b, p_ - b));
      tok = Tok::Ident;
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else if (c == '$') {
      ++p_;
      size_t b = p_;
      while (p_ < s_.size() && IsHexDigit(static_cast<unsigned char>(s_[p_])))
        ++p_;
      if (b == p_)
        Fail("hexadecimal digits expected after '$'");
      // The length check keeps the value within 64 bits, which is why the result of from_chars
      // needs no check below. Leading zeros count towards the 16 digits.
      if (p_ - b > 16)
        Fail("integer out of range");
      std::uint64_t v = 0;
      std::from_chars(s_.data() + b, s_.data() + p_, v, 16);
      // The bits are kept and the sign reinterpreted: $FFFFFFFFFFFFFFFF becomes -1.
      ival = static_cast<std::int64_t>(v);
      tok = Tok::Integer;
    } else if (IsDigit(c) ||
               (c == '-' && p_ + 1 < s_.size() && IsDigit(static_cast<unsigned char>(s_[p_ + 1])))) {
      ReadNumber();
    } else if (c == 0) {
      Fail("invalid character #0");
    } else {
      // Any other byte becomes a one-character symbol, even one that the notation has no use for;
      // the parser refuses it where it does not fit. A '-' without a digit right after it also
      // ends up here.
      sym = static_cast<char>(c);
      ++p_;
      tok = Tok::Symbol;
    }
  }

private:
  static bool IsIdentStart(unsigned char c) { return IsAlpha(c) || c == '_'; }
  static bool IsIdentChar(unsigned char c) { return (IsAlpha(c) || IsDigit(c)) || c == '_'; }

  void SkipBlanks() {
    while (p_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[p_]);
      // Codes 1 to 32 count as blanks. Zero does not, so that Next can refuse it instead of
      // skipping it.
      if (c < 1 || c > 32)
        break;
      // A CR directly followed by LF is not counted, because the LF then counts for the pair. A
      // lone CR or a lone LF counts as one line, so all three line endings give right numbers.
      if (c == '\n' || (c == '\r' && !(p_ + 1 < s_.size() && s_[p_ + 1] == '\n')))
        ++curLine_;
      ++p_;
    }
  }

  // Reads an optional minus and digits, then goes on for as long as characters of a float follow.
  // Without such characters the token is an Integer, otherwise a Float whose text is kept as
  // written and not converted.
  void ReadNumber() {
    size_t b = p_;
    if (s_[p_] == '-')
      ++p_;
    while (p_ < s_.size() && IsDigit(static_cast<unsigned char>(s_[p_])))
      ++p_;
    bool isFloat = false;
    while (p_ < s_.size()) {
      char c = s_[p_];
      // Signs are accepted here as well as digits, so that an exponent such as the one in 1e-5
      // stays within a single token.
      if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' ||
          IsDigit(static_cast<unsigned char>(c))) {
        isFloat = true;
        ++p_;
      } else
        break;
    }
    text.assign(s_.substr(b, p_ - b));
    if (isFloat) {
      tok = Tok::Float;
      return;
    }
    // The range starts at the minus sign, which from_chars accepts, so the lowest 64-bit value can
    // be read too. The digits were checked by the callers' tests, which leaves overflow as the
    // possible error.
    auto r = std::from_chars(s_.data() + b, s_.data() + p_, ival);
    if (r.ec != std::errc())
      Fail("integer out of range");
    tok = Tok::Integer;
  }

  // Adjacent quoted parts and #codes make one string; codes of 128 and more are characters of
  // Unicode that go through the code page.
  void ReadString() {
    // Collects the parts before any conversion, because whether the code page is needed is known
    // only once the last #code has been seen. Quoted bytes are stored as 0x110000 plus their
    // value, above the highest Unicode character, so byte $E9 becomes 0x1100E9 while #233 stays
    // 233.
    std::u32string wide;
    bool anyWide = false;
    while (p_ < s_.size() && (s_[p_] == '\'' || s_[p_] == '#')) {
      if (s_[p_] == '\'') {
        ++p_;
        for (;;) {
          // A quoted part cannot run over a line end. Line breaks within a string are written as
          // codes, as in 'ab'#13#10'cd'.
          if (p_ >= s_.size() || s_[p_] == '\n' || s_[p_] == '\r')
            Fail("unterminated string");
          if (s_[p_] == '\'') {
            // A doubled quote stands for one quote character: 'It''s' gives It's. It needs no
            // marker, as codes below 128 come out the same either way.
            if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
              wide += U'\'';
              p_ += 2;
              continue;
            }
            ++p_;
            break;
          }
          // bytes keep their value; marked so they can be told from codes
          wide += static_cast<char32_t>(0x110000u + static_cast<unsigned char>(s_[p_]));
          ++p_;
        }
      } else {
        ++p_;
        size_t b = p_;
        while (p_ < s_.size() && IsDigit(static_cast<unsigned char>(s_[p_])))
          ++p_;
        if (b == p_)
          Fail("character code expected after '#'");
        unsigned v = 0;
        auto r = std::from_chars(s_.data() + b, s_.data() + p_, v);
        if (r.ec != std::errc() || v > 0xFFFF)
          Fail("character code out of range");
        if (v >= 128)
          anyWide = true;
        wide += static_cast<char32_t>(v);
      }
    }
    std::string out;
    // Without codes of 128 or more, the quoted bytes are passed on unchanged and the code page is
    // not involved.
    if (!anyWide) {
      for (char32_t c : wide)
        out += static_cast<char>(c >= 0x110000u ? c - 0x110000u : c);
    } else {
      // With such a code present, the quoted bytes are first turned into Unicode so that both
      // kinds can be joined, and the whole is then converted to the code page at once.
      std::u32string uni;
      for (char32_t c : wide) {
        if (c >= 0x110000u) {
          const char b = static_cast<char>(c - 0x110000u);
          uni += AnsiToUtf32(std::string_view(&b, 1));
        } else
          uni += c;
      }
      out = Utf32ToAnsi(uni).text;
    }
    text = std::move(out);
    tok = Tok::String;
  }

  std::string_view s_;
  size_t p_ = 0;
  int curLine_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Values

struct Prop;
// Value, Item and Prop contain each other. Item can hold a vector of the still undefined Prop,
// which breaks the circle and lets Value be defined before Prop.
struct Item {
  std::vector<Prop> props;
};
// One parsed value, with kind telling which fields are filled: i for Integer; s for Float, String
// and Ident; names for Set; items for Collection and List. Binary keeps only its kind.
struct Value {
  enum Kind { Integer, Float, String, Ident, Set, Collection, List, Binary } kind = Integer;
  std::int64_t i = 0;
  std::string s;
  std::vector<std::string> names;
  std::vector<Item> items;
  int line = 0;
};
struct Prop {
  // The dotted name split up, relative to the object or item around it: Font.Name gives Font and
  // Name. Empty for the elements of a List.
  std::vector<std::string> path;
  Value value;
  int line = 0;
};

Value ReadValue(Lexer& lx);

// Reads name = value pairs up to the matching 'end' and consumes that 'end' too. It serves the
// root object and each collection item alike, and calls ReadValue, which comes back here for
// nested collections.
std::vector<Prop> ReadProps(Lexer& lx) {
  std::vector<Prop> props;
  while (!lx.IsKeyword("end")) {
    if (lx.tok == Tok::Eof)
      lx.Fail("'end' expected");
    // Without this check the keyword would be taken for a property name, and the error would be
    // the less helpful one about a missing '='.
    if (lx.IsKeyword("object") || lx.IsKeyword("inherited") || lx.IsKeyword("inline"))
      lx.Fail("nested objects are not part of a scheme");
    Prop p;
    p.line = lx.line;
    p.path.push_back(lx.ExpectIdent());
    while (lx.IsSymbol('.')) {
      lx.Next();
      p.path.push_back(lx.ExpectIdent());
    }
    lx.ExpectSymbol('=');
    p.value = ReadValue(lx);
    props.push_back(std::move(p));
  }
  lx.Next();
  return props;
}

// Reads one value and leaves the lexer on the token after it. Simple values are finished within
// the switch; the bracketed kinds start with a symbol and are handled below it.
Value ReadValue(Lexer& lx) {
  // Nesting is bounded so that a hostile file cannot exhaust the stack.
  struct Depth {
    Lexer& lx;
    explicit Depth(Lexer& l) : lx(l) {
      // The counter lives in the lexer because the recursion also runs through ReadProps, which
      // has no counter of its own. The destructor lowers it on every return, so it measures
      // nesting and not the number of values: 200 open values pass, the next one fails.
      if (++lx.depth > 200)
        lx.Fail("values nested too deeply");
    }
    ~Depth() { --lx.depth; }
  } depth(lx);
  Value v;
  v.line = lx.line;
  switch (lx.tok) {
  case Tok::Integer:
    v.kind = Value::Integer;
    v.i = lx.ival;
    lx.Next();
    return v;
  case Tok::Float:
    v.kind = Value::Float;
    v.s = lx.text;
    lx.Next();
    return v;
  case Tok::Ident:
    v.kind = Value::Ident;
    v.s = lx.text;
    lx.Next();
    return v;
  case Tok::String:
    v.kind = Value::String;
    v.s = lx.text;
    lx.Next();
    // Long strings may be split into parts joined with '+', often one on each line, which is also
    // how Writer::Str writes them.
    while (lx.IsSymbol('+')) {
      lx.Next();
      if (lx.tok != Tok::String)
        lx.Fail("string expected after '+'");
      v.s += lx.text;
      lx.Next();
    }
    return v;
  case Tok::Eof:
    // Fail does not return, so this case does not run on into the next.
    lx.Fail("value expected");
  case Tok::Symbol:
    break;
  }
  if (lx.IsSymbol('[')) {
    v.kind = Value::Set;
    lx.Next();
    // An empty set is accepted, but after a comma another name must follow, so [fsBold,] is an
    // error.
    if (!lx.IsSymbol(']'))
      for (;;) {
        v.names.push_back(lx.ExpectIdent());
        if (lx.IsSymbol(']'))
          break;
        lx.ExpectSymbol(',');
      }
    lx.Next();
    return v;
  }
  if (lx.IsSymbol('<')) {
    v.kind = Value::Collection;
    lx.Next();
    while (!lx.IsSymbol('>')) {
      if (!lx.IsKeyword("item"))
        lx.Fail("'item' expected");
      lx.Next();
      // An index such as item [3] is accepted and dropped; the order in the file alone decides the
      // position.
      if (lx.IsSymbol('[')) {
        lx.Next();
        if (lx.tok != Tok::Integer)
          lx.Fail("integer expected");
        lx.Next();
        lx.ExpectSymbol(']');
      }
      v.items.push_back(Item{ReadProps(lx)});
    }
    lx.Next();
    return v;
  }
  if (lx.IsSymbol('(')) {
    v.kind = Value::List;
    lx.Next();
    // Elements follow each other without commas. Each is wrapped in an Item holding a single Prop
    // without a name, so that lists can share the items field with collections.
    while (!lx.IsSymbol(')'))
      v.items.push_back(Item{{Prop{{}, ReadValue(lx), 0}}});
    lx.Next();
    return v;
  }
  if (lx.IsSymbol('{')) {
    v.kind = Value::Binary;
    // The lexer has no hex-run token; digits and letters arrive as identifiers and integers.
    lx.Next();
    // The data is skipped and not stored. Floats have to be let through as well, since a run such
    // as 12E4 reads as one.
    while (!lx.IsSymbol('}')) {
      if (lx.tok != Tok::Ident && lx.tok != Tok::Integer && lx.tok != Tok::Float)
        lx.Fail("hexadecimal data expected");
      lx.Next();
    }
    lx.Next();
    return v;
  }
  lx.Fail(std::string("unexpected '") + lx.sym + "'");
}

// ---------------------------------------------------------------------------------------------
// Applying values

[[noreturn]] void BadValue(const Prop& p, const char* want) {
  // Names the property by its path within its own item, for instance Font.Style, and uses the line
  // where the property's name stands.
  std::string name;
  for (const auto& s : p.path)
    name += (name.empty() ? "" : ".") + s;
  throw ParseError{p.line, "invalid value for " + name + " (" + want + " expected)"};
}

bool Is(const std::string& a, const char* b) {
  return AnsiSameText(a, b);
}

// Accepts the signed and the unsigned 32-bit range together, since hexadecimal values are often
// written unsigned. Values above the signed maximum wrap: $FF000005 is 4278190085 and comes out as
// -16777211.
int ToInt(const Prop& p) {
  if (p.value.kind != Value::Integer)
    BadValue(p, "integer");
  const std::int64_t v = p.value.i;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::uint32_t>::max())
    BadValue(p, "32-bit integer");
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
// Only the identifiers True and False pass; numbers are refused.
bool ToBool(const Prop& p) {
  if (p.value.kind == Value::Ident) {
    if (Is(p.value.s, "True"))
      return true;
    if (Is(p.value.s, "False"))
      return false;
  }
  BadValue(p, "True or False");
}
const std::string& ToStr(const Prop& p) {
  if (p.value.kind != Value::String)
    BadValue(p, "string");
  return p.value.s;
}
// A colour is either a name known to IdentToColor or a number. Numbers go through ToInt, so values
// with the top bit set are accepted.
TColor ToColor(const Prop& p) {
  TColor c = 0;
  if (p.value.kind == Value::Ident && IdentToColor(p.value.s, c))
    return c;
  if (p.value.kind == Value::Integer)
    return ToInt(p);
  BadValue(p, "colour");
}
const std::vector<Item>& ToItems(const Prop& p) {
  if (p.value.kind != Value::Collection)
    BadValue(p, "collection");
  return p.value.items;
}

// The property path past the first `depth` names; a longer path leads through a non-object.
bool Leaf(const Prop& p, size_t depth) {
  return p.path.size() == depth + 1;
}

// Here d is the index in the path at which the font's own property name stands; ApplyAttr passes 1
// because Font comes first. Unknown names are ignored, while a known name with a value of the
// wrong kind ends the load through BadValue.
void ApplyFont(TFont& f, const Prop& p, size_t d) {
  if (!Leaf(p, d))
    return;
  const auto& n = p.path[d];
  if (Is(n, "Charset")) {
    int cs = 0;
    if (p.value.kind == Value::Ident && IdentToCharset(p.value.s, cs))
      f.Charset = static_cast<TFontCharset>(cs);
    else if (p.value.kind == Value::Integer)
      f.Charset = static_cast<TFontCharset>(ToInt(p));
    else
      BadValue(p, "character set");
  } else if (Is(n, "Color"))
    f.Color = ToColor(p);
  else if (Is(n, "Height")) {
    // Turns a pixel height, negative as a rule, into points: -13 gives 13 * 72 / 96 = 9.75,
    // rounded to 10. WriteAttr turns 10 back into -13. Rounding to whole pixels shifts a size by
    // at most 0.375 points, so a whole size survives the round trip.
    const double size = -static_cast<double>(ToInt(p)) * 72.0 / kScreenPPI;
    f.Size = static_cast<int>(std::lround(size));
  } else if (Is(n, "Size"))
    f.Size = ToInt(p);
  else if (Is(n, "Name"))
    f.Name = ToStr(p);
  else if (Is(n, "Pitch")) {
    if (p.value.kind == Value::Ident && Is(p.value.s, "fpDefault"))
      f.Pitch = TFontPitch::fpDefault;
    else if (p.value.kind == Value::Ident && Is(p.value.s, "fpVariable"))
      f.Pitch = TFontPitch::fpVariable;
    else if (p.value.kind == Value::Ident && Is(p.value.s, "fpFixed"))
      f.Pitch = TFontPitch::fpFixed;
    else
      BadValue(p, "fpDefault, fpVariable or fpFixed");
  } else if (Is(n, "Style")) {
    if (p.value.kind != Value::Set)
      BadValue(p, "set of font styles");
    // Built from nothing and assigned at the end, so the set in the file replaces the former style
    // instead of adding to it, and [] clears it.
    TFontStyles st = 0;
    for (const auto& s : p.value.names) {
      if (Is(s, "fsBold"))
        st |= fsBold;
      else if (Is(s, "fsItalic"))
        st |= fsItalic;
      else if (Is(s, "fsUnderline"))
        st |= fsUnderline;
      else if (Is(s, "fsStrikeOut"))
        st |= fsStrikeOut;
      else
        BadValue(p, "set of font styles");
    }
    f.Style = st;
  }
}

// Sets one property of a font table item. The Font branch returns in any case, so a Font path of
// another length is skipped and never compared with the names below.
void ApplyAttr(TAttrItem& a, const Prop& p) {
  const auto& n = p.path[0];
  if (Is(n, "Font")) {
    if (p.path.size() == 2)
      ApplyFont(a.Font, p, 1);
    return;
  }
  if (!Leaf(p, 0))
    return;
  if (Is(n, "FontID"))
    a.FontID = ToInt(p);
  else if (Is(n, "GlobalAttrID"))
    a.GlobalAttrID = ToStr(p);
  else if (Is(n, "BlockID"))
    a.BlockID = ToInt(p);
  else if (Is(n, "BackColor"))
    a.BackColor = ToColor(p);
  else if (Is(n, "UseDefFont"))
    a.UseDefFont = ToBool(p);
  else if (Is(n, "UseDefBack"))
    a.UseDefBack = ToBool(p);
}

// Serves every token type. The if constexpr branches are settled at compile time, so a type
// without delimiters or keywords never has code compiled that names those fields. For such a type
// the property is ignored like an unknown one.
template <class T> void ApplyToken(T& t, const Prop& p) {
  if (!Leaf(p, 0))
    return;
  const auto& n = p.path[0];
  if (Is(n, "FontID"))
    t.FontID = ToInt(p);
  else if (Is(n, "UseToken"))
    t.UseToken = ToBool(p);
  else if constexpr (std::is_base_of_v<TLineToken, T>) {
    if (Is(n, "LeftDelimiter"))
      t.LeftDelimiter = ToStr(p);
    else if constexpr (std::is_same_v<T, TBlockToken>) {
      if (Is(n, "RightDelimiter"))
        t.RightDelimiter = ToStr(p);
    }
  } else if constexpr (std::is_same_v<T, TKeywordSet>) {
    if (Is(n, "Name"))
      t.Name = ToStr(p);
    else if (Is(n, "Keywords"))
      t.Keywords = ToStr(p);
  }
}

void ApplyDelims(TDelimiters& t, const Prop& p) {
  if (!Leaf(p, 0))
    return;
  const auto& n = p.path[0];
  if (Is(n, "LeftDelimiter"))
    t.LeftDelimiter = ToStr(p);
  else if (Is(n, "RightDelimiter"))
    t.RightDelimiter = ToStr(p);
  else if (Is(n, "DelimitersArePartOfBlock"))
    t.DelimitersArePartOfBlock = ToBool(p);
  else if (Is(n, "UseToken"))
    t.UseToken = ToBool(p);
}

// A collection value with items replaces the list; an empty one leaves it as it was.
template <class List, class Fn> void ApplyList(List& list, const Prop& p, Fn apply) {
  // The kind is checked before the emptiness, so a value that is no collection is an error even
  // though an empty collection changes nothing.
  const auto& items = ToItems(p);
  if (items.empty())
    return;
  list.Clear();
  for (const auto& it : items) {
    auto& obj = list.Add();
    // Properties are applied in file order, so if one is repeated within an item, the last one
    // wins.
    for (const auto& q : it.props)
      apply(obj, q);
  }
}

// ---------------------------------------------------------------------------------------------
// Block property table, shared by reader and writer (streaming order)

using BlockField =
    std::variant<std::string TSyntaxBlock::*, int TSyntaxBlock::*, bool TSyntaxBlock::*, char TSyntaxBlock::*,
                 TDelimitersList TSyntaxBlock::*, TLineTokenList TSyntaxBlock::*,
                 TBlockTokenList TSyntaxBlock::*, TKeywordSetList TSyntaxBlock::*>;
// One row ties a property's name in the file to the member that holds it. The type of the member
// pointer selects the conversion in both ApplyBlock and WriteBlock.
struct BlockProp {
  const char* name;
  BlockField field;
  bool TSyntaxBlock::*storedIf = nullptr; // stored only when this flag is True
  bool noDefault = false;                 // written whenever stored
};

// A row added here is both read and written without further code, as long as its member type is
// already among the alternatives of BlockField. A new type needs a branch in both visitors,
// because their last else takes whatever is left for a list of tokens. The order of rows sets the
// order in the written file; reading does not depend on it.
const std::vector<BlockProp>& BlockProps() {
  using B = TSyntaxBlock;
  static const std::vector<BlockProp> props = {
      {"Name", &B::Name},
      {"ID", &B::ID},
      {"ParentID", &B::ParentID},
      {"CaseSensitive", &B::CaseSensitive},
      {"UseMetaSymbol", &B::UseMetaSymbol},
      {"UseMetaToWrapLines", &B::UseMetaToWrapLines, &B::UseMetaSymbol},
      {"MetaSymbol", &B::MetaSymbol, &B::UseMetaSymbol},
      {"FIText", &B::FIText},
      {"FIIntNum", &B::FIIntNum},
      {"FIFloatNum", &B::FIFloatNum},
      {"FIHexNum", &B::FIHexNum},
      {"FIDirective", &B::FIDirective},
      {"FISymbol", &B::FISymbol},
      {"FIIdentifier", &B::FIIdentifier},
      {"UseSymbols", &B::UseSymbols},
      {"UseLineDirectives", &B::UseLineDirectives},
      {"UseComments", &B::UseComments},
      {"UseSingleLineComments", &B::UseSingleLineComments},
      {"UseMultiLineComments", &B::UseMultiLineComments},
      {"UseFullLineComments", &B::UseFullLineComments},
      {"UseStrings", &B::UseStrings},
      {"UseSingleLineStrings", &B::UseSingleLineStrings},
      {"UseMultiLineStrings", &B::UseMultiLineStrings},
      {"UseNumbers", &B::UseNumbers},
      {"UsePrefixedNumbers", &B::UsePrefixedNumbers},
      {"UseSuffixedNumbers", &B::UseSuffixedNumbers},
      {"UseMultipleNumSuffixes", &B::UseMultipleNumSuffixes, &B::UseSuffixedNumbers, true},
      {"UsePrefixedSuffixedNumbers", &B::UsePrefixedSuffixedNumbers},
      {"UsePSNumComposition", &B::UsePSNumComposition, &B::UsePrefixedSuffixedNumbers, true},
      {"UseIdentifiers", &B::UseIdentifiers},
      {"UsePrefixedIdentifiers", &B::UsePrefixedIdentifiers},
      {"UseSuffixedIdentifiers", &B::UseSuffixedIdentifiers},
      {"UsePrefixedSuffixedIdentifiers", &B::UsePrefixedSuffixedIdentifiers},
      {"UseKeywords", &B::UseKeywords},
      {"BlockDelimiters", &B::BlockDelimiters},
      {"LineDirectivePrefix", &B::LineDirectivePrefix, &B::UseLineDirectives},
      {"SingleLineCommentDelimiters", &B::SingleLineCommentDelimiters, &B::UseSingleLineComments},
      {"MultiLineCommentDelimiters", &B::MultiLineCommentDelimiters, &B::UseMultiLineComments},
      {"FullLineCommentDelimiters", &B::FullLineCommentDelimiters, &B::UseFullLineComments},
      {"SingleLineStringDelimiters", &B::SingleLineStringDelimiters, &B::UseSingleLineStrings},
      {"MultiLineStringDelimiters", &B::MultiLineStringDelimiters, &B::UseMultiLineStrings},
      {"NumPrefixes", &B::NumPrefixes, &B::UsePrefixedNumbers},
      {"NumSuffixes", &B::NumSuffixes, &B::UseSuffixedNumbers},
      {"NumPrefixesSuffixes", &B::NumPrefixesSuffixes, &B::UsePrefixedSuffixedNumbers},
      {"IdentPrefixes", &B::IdentPrefixes, &B::UsePrefixedIdentifiers},
      {"IdentSuffixes", &B::IdentSuffixes, &B::UseSuffixedIdentifiers},
      {"IdentPrefixesSuffixes", &B::IdentPrefixesSuffixes, &B::UsePrefixedSuffixedIdentifiers},
      {"KeywordSets", &B::KeywordSets, &B::UseKeywords},
  };
  return props;
}

void ApplyBlock(TSyntaxBlock& b, const Prop& p) {
  if (!Leaf(p, 0))
    return;
  const auto& n = p.path[0];
  // The two character sets are not in the table because they travel as strings and need a
  // conversion of their own, here and at the end of WriteBlock.
  if (Is(n, "FirstIdentChars")) {
    b.FirstIdentChars = CharSetFromString(ToStr(p));
    return;
  }
  if (Is(n, "OtherIdentChars")) {
    b.OtherIdentChars = CharSetFromString(ToStr(p));
    return;
  }
  // The storedIf flag plays no part in reading: a list is taken over even if its flag is False or
  // comes later in the file.
  for (const auto& d : BlockProps()) {
    if (!Is(n, d.name))
      continue;
    std::visit(
        [&](auto field) {
          using F = std::remove_cvref_t<decltype(b.*field)>;
          if constexpr (std::is_same_v<F, std::string>)
            b.*field = ToStr(p);
          else if constexpr (std::is_same_v<F, int>)
            b.*field = ToInt(p);
          else if constexpr (std::is_same_v<F, bool>)
            b.*field = ToBool(p);
          else if constexpr (std::is_same_v<F, char>) {
            // The length is checked after the string has been decoded, so both 'x' and a single
            // #code are fine, while an empty string is refused.
            const auto& s = ToStr(p);
            if (s.size() != 1)
              BadValue(p, "one character");
            b.*field = s[0];
          } else if constexpr (std::is_same_v<F, TDelimitersList>)
            ApplyList(b.*field, p, ApplyDelims);
          else
            ApplyList(b.*field, p, [](auto& t, const Prop& q) { ApplyToken(t, q); });
        },
        d.field);
    return;
  }
}

// Takes only names of the form P.something, the form SaveToString writes.
void ApplyRoot(TSyntaxScheme& s, const Prop& p) {
  if (p.path.size() != 2 || !Is(p.path[0], "P"))
    return; // the root's own Name and Tag, and anything unknown
  const auto& n = p.path[1];
  if (Is(n, "Name"))
    s.Name = ToStr(p);
  else if (Is(n, "SyntaxVersion"))
    s.SyntaxVersion = ToInt(p);
  else if (Is(n, "SyntaxBlocks"))
    ApplyList(s.SyntaxBlocks, p, ApplyBlock);
  else if (Is(n, "FontTable")) {
    const auto& items = ToItems(p);
    if (items.empty())
      return;
    s.FontTable.Clear();
    // FontIDs of the items read so far, handed to Add so that an item without a FontID of its own
    // can get a free one. This is why the font table does not go through ApplyList.
    std::bitset<256> taken;
    for (const auto& it : items) {
      auto& a = s.FontTable.Add(taken);
      for (const auto& q : it.props)
        ApplyAttr(a, q);
      // Recorded after the properties, since the file may have replaced the FontID. The range test
      // is needed because bitset::set throws for a position outside 0 to 255.
      if (a.FontID >= 0 && a.FontID <= 255)
        taken.set(static_cast<size_t>(a.FontID));
    }
  }
}

// Parses the root header, object Name: Class [index], then its properties. Name and class are
// required to be identifiers but are not compared with anything, and class and index may be
// absent. On an error s may be partly filled, so the caller passes a fresh scheme.
void ReadScheme(std::string_view text, TSyntaxScheme& s) {
  Lexer lx(text);
  if (!(lx.IsKeyword("object") || lx.IsKeyword("inherited") || lx.IsKeyword("inline")))
    lx.Fail("'object' expected");
  lx.Next();
  lx.ExpectIdent();
  if (lx.IsSymbol(':')) {
    lx.Next();
    lx.ExpectIdent();
  }
  if (lx.IsSymbol('[')) {
    lx.Next();
    if (lx.tok != Tok::Integer)
      lx.Fail("integer expected");
    lx.Next();
    lx.ExpectSymbol(']');
  }
  // ReadProps returns the complete tree before anything is applied. A syntax error on a late line
  // is therefore reported ahead of a wrong value on an early one.
  for (const auto& p : ReadProps(lx))
    ApplyRoot(s, p);
}

std::string LoadMessage(const std::string& name) {
  return "Can't read syntax scheme from file \"" + name + "\".";
}

// ---------------------------------------------------------------------------------------------
// Writer

class Writer {
public:
  std::string out;
  int indent = 0;

  // Every line ends in CR LF whatever the platform. List relies on these being exactly two bytes
  // when it takes the last line end back.
  void Line(std::string_view s) {
    out.append(static_cast<size_t>(indent) * 2, ' ');
    out += s;
    out += "\r\n";
  }
  void Prop(std::string_view name, std::string_view value) {
    Line(std::string(name) + " = " + std::string(value));
  }
  // A value that fits in one part stays on the line of its name; otherwise the parts follow on
  // indented lines, each but the last ending in '+'.
  void Str(std::string_view name, std::string_view value) {
    auto parts = StringParts(value);
    if (parts.size() == 1) {
      Prop(name, parts[0]);
      return;
    }
    Line(std::string(name) + " =");
    ++indent;
    for (size_t i = 0; i < parts.size(); ++i)
      Line(parts[i] + (i + 1 < parts.size() ? " +" : ""));
    --indent;
  }

  // Printable ASCII goes in quotes, every other byte as its code (Unicode for 128 and more, so
  // the reader maps it back through the code page); long strings are split into joined parts.
  static std::vector<std::string> StringParts(std::string_view v) {
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false;
    size_t width = 0;
    // Closes an open quote and stores the part, so each part is a complete string literal by
    // itself and the next one starts unquoted.
    auto flush = [&] {
      if (quoted)
        cur += '\'';
      quoted = false;
      parts.push_back(cur);
      cur.clear();
      width = 0;
    };
    for (size_t i = 0; i < v.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(v[i]);
      // Break after a comma or space near the margin, else at a hard width.
      if ((width >= 60 && i > 0 && (v[i - 1] == ',' || v[i - 1] == ' ')) || width >= 76)
        flush();
      // Quotes are opened and closed only where printable and other bytes meet, so a, CR, LF, b
      // becomes 'a'#13#10'b'.
      if (c >= 32 && c < 127) {
        if (!quoted)
          cur += '\'';
        quoted = true;
        cur += static_cast<char>(c);
        if (c == '\'')
          cur += '\'';
      } else {
        if (quoted)
          cur += '\'';
        quoted = false;
        std::uint32_t code = c;
        if (c >= 128) {
          auto u = AnsiToUtf32(std::string_view(v.data() + i, 1));
          // If the code page is 1252, byte $80 is the euro sign and goes out as #8364. A byte
          // without a Unicode counterpart keeps its own value as the code.
          code = u.empty() ? c : static_cast<std::uint32_t>(u[0]);
        }
        cur += '#' + std::to_string(code);
      }
      // Counts bytes of the value, not characters written, so doubled quotes and codes can make a
      // line longer than the limits above suggest.
      ++width;
    }
    // An empty value still needs one part, the literal ''. Without it Str would write a name with
    // no value.
    if (!cur.empty() || parts.empty()) {
      if (cur.empty())
        cur = "''";
      else if (quoted)
        cur += '\'';
      parts.push_back(cur);
    }
    return parts;
  }

  void Bool(std::string_view name, bool v) { Prop(name, v ? "True" : "False"); }
  void Int(std::string_view name, int v) { Prop(name, std::to_string(v)); }

  // The item callback writes only the properties; the item and end lines around them come from
  // here. Each element is dereferenced before it is passed on.
  template <class L, class Fn> void List(std::string_view name, const L& list, Fn item) {
    Line(std::string(name) + " = <");
    ++indent;
    for (const auto& it : list) {
      Line("item");
      ++indent;
      item(*it);
      --indent;
      Line("end");
    }
    --indent;
    out.resize(out.size() - 2); // "end" + ">" on one line, as the notation is usually written
    out += ">\r\n";
  }
};

// Receives every token type as its base class and finds the extra fields with dynamic_cast. A
// TBlockToken passes the TLineToken test as well, so its left delimiter is written first and its
// right one next.
void WriteToken(Writer& w, const TToken& t) {
  static const TToken def;
  if (t.FontID != def.FontID)
    w.Int("FontID", t.FontID);
  if (t.UseToken != def.UseToken)
    w.Bool("UseToken", t.UseToken);
  if (auto* l = dynamic_cast<const TLineToken*>(&t); l && !l->LeftDelimiter.empty())
    w.Str("LeftDelimiter", l->LeftDelimiter);
  if (auto* b = dynamic_cast<const TBlockToken*>(&t); b && !b->RightDelimiter.empty())
    w.Str("RightDelimiter", b->RightDelimiter);
  if (auto* k = dynamic_cast<const TKeywordSet*>(&t)) {
    if (!k->Name.empty())
      w.Str("Name", k->Name);
    if (!k->Keywords.empty())
      w.Str("Keywords", k->Keywords);
  }
}

// No default object is compared here. The conditions themselves stand for empty strings, False and
// True, and have to agree with the defaults of TDelimiters, or a property left out would read back
// differently.
void WriteDelims(Writer& w, const TDelimiters& d) {
  if (!d.LeftDelimiter.empty())
    w.Str("LeftDelimiter", d.LeftDelimiter);
  if (!d.RightDelimiter.empty())
    w.Str("RightDelimiter", d.RightDelimiter);
  if (d.DelimitersArePartOfBlock)
    w.Bool("DelimitersArePartOfBlock", true);
  if (!d.UseToken)
    w.Bool("UseToken", false);
}

void WriteBlock(Writer& w, const TSyntaxBlock& b) {
  // A property equal to its default is left out and gets its value from a new block when read. The
  // defaults of TSyntaxBlock are thus part of the file format: changing one changes the meaning of
  // files that omit it.
  static const TSyntaxBlock def;
  for (const auto& d : BlockProps()) {
    // A property whose flag is False is not written even if it holds something, so keyword sets
    // are dropped on saving while UseKeywords is False.
    if (d.storedIf && !(b.*(d.storedIf)))
      continue;
    std::visit(
        [&](auto field) {
          using F = std::remove_cvref_t<decltype(b.*field)>;
          if constexpr (std::is_same_v<F, std::string>) {
            if (b.*field != def.*field)
              w.Str(d.name, b.*field);
          } else if constexpr (std::is_same_v<F, int>) {
            if (b.*field != def.*field)
              w.Int(d.name, b.*field);
          } else if constexpr (std::is_same_v<F, bool>) {
            // With noDefault the flag is written even when it equals the default, provided the
            // storedIf test above let it through.
            if (d.noDefault || b.*field != def.*field)
              w.Bool(d.name, b.*field);
          } else if constexpr (std::is_same_v<F, char>) {
            if (b.*field != def.*field)
              w.Str(d.name, std::string(1, b.*field));
          } else if constexpr (std::is_same_v<F, TDelimitersList>) {
            if (!(b.*field).Empty())
              w.List(d.name, b.*field, [&](const TDelimiters& x) { WriteDelims(w, x); });
          } else {
            if (!(b.*field).Empty())
              w.List(d.name, b.*field, [&](const TToken& x) { WriteToken(w, x); });
          }
        },
        d.field);
  }
  if (b.FirstIdentChars != def.FirstIdentChars)
    w.Str("FirstIdentChars", CharSetToString(b.FirstIdentChars));
  if (b.OtherIdentChars != def.OtherIdentChars)
    w.Str("OtherIdentChars", CharSetToString(b.OtherIdentChars));
}

const char* PitchName(TFontPitch p) {
  switch (p) {
  case TFontPitch::fpVariable:
    return "fpVariable";
  case TFontPitch::fpFixed:
    return "fpFixed";
  default:
    return "fpDefault";
  }
}

// Writes one font table item in the dotted form that ApplyAttr and ApplyFont read back, leaving
// out fields equal to their defaults.
void WriteAttr(Writer& w, const TAttrItem& a) {
  static const TAttrItem def;
  static const TFont defFont;
  // Always written: a table item without one would get the next free value on reading.
  w.Int("FontID", a.FontID);
  if (!a.GlobalAttrID.empty())
    w.Str("GlobalAttrID", a.GlobalAttrID);
  if (a.BlockID != def.BlockID)
    w.Int("BlockID", a.BlockID);
  if (a.Font.Charset != defFont.Charset)
    w.Prop("Font.Charset", CharsetToIdent(a.Font.Charset));
  if (a.Font.Color != defFont.Color)
    w.Prop("Font.Color", ColorToIdent(a.Font.Color));
  if (a.Font.Size != defFont.Size) {
    // The opposite of the conversion in ApplyFont: size 10 gives 13.33 pixels, written as -13.
    const long h = -std::lround(a.Font.Size * static_cast<double>(kScreenPPI) / 72.0);
    w.Prop("Font.Height", std::to_string(h));
  }
  if (a.Font.Name != defFont.Name)
    w.Str("Font.Name", a.Font.Name);
  if (a.Font.Pitch != defFont.Pitch)
    w.Prop("Font.Pitch", PitchName(a.Font.Pitch));
  if (a.Font.Style != defFont.Style) {
    // Bold and italic together give [fsBold, fsItalic]. No style at all gives [], which the reader
    // takes as clearing the style.
    std::string set;
    const std::pair<TFontStyle, const char*> names[] = {{fsBold, "fsBold"},
                                                        {fsItalic, "fsItalic"},
                                                        {fsUnderline, "fsUnderline"},
                                                        {fsStrikeOut, "fsStrikeOut"}};
    for (const auto& [bit, name] : names)
      if (a.Font.Style & bit)
        set += (set.empty() ? "" : ", ") + std::string(name);
    w.Prop("Font.Style", "[" + set + "]");
  }
  if (a.BackColor != def.BackColor)
    w.Prop("BackColor", ColorToIdent(a.BackColor));
  if (a.UseDefFont != def.UseDefFont)
    w.Bool("UseDefFont", a.UseDefFont);
  if (a.UseDefBack != def.UseDefBack)
    w.Bool("UseDefBack", a.UseDefBack);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TSyntaxScheme::LoadFromString(std::string_view text, const std::string& name) {
  // Tells the OnLoadError handler first, if there is one, and then throws in any case, so the
  // handler cannot suppress the error. The handler gets the general message; the exception carries
  // the cause as well.
  auto fail = [&](const std::string& cause) {
    const std::string msg = LoadMessage(name);
    if (OnLoadError)
      OnLoadError(msg);
    throw ESchemeError(msg, cause);
  };
  // The text is read into a separate scheme, so a parse error leaves the current content as it
  // was. ParseError is not a std::exception, and the first catch takes nothing else; other
  // exceptions from reading pass through unreported.
  TSyntaxScheme fresh;
  try {
    ReadScheme(text, fresh);
  } catch (const ParseError& e) {
    fail(name + ":" + std::to_string(e.line) + ": " + e.what);
  }
  try {
    Clear();
    Assign(fresh);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

void TSyntaxScheme::LoadFromFile(const std::filesystem::path& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    // Saved at once, because building the message allocates memory and may change errno.
    const int err = errno;
    throw EFileError("Cannot open file \"" + fileName.string() + "\". " + std::strerror(err));
  }
  // Binary mode and a plain copy keep the bytes as they are, line ends included. An empty file
  // gives an empty text, which ReadScheme refuses because 'object' is missing.
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad())
    throw EFileError("Cannot read file \"" + fileName.string() + "\".");
  LoadFromString(buf.str(), fileName.string());
}

// Builds the text that ReadScheme accepts, with the P. prefix that ApplyRoot looks for. Empty
// lists are left out, while the version is always written.
std::string TSyntaxScheme::SaveToString() const {
  Writer w;
  w.Line("object SyntaxParser: TSyntaxParser");
  ++w.indent;
  if (!Name.empty())
    w.Str("P.Name", Name);
  if (!SyntaxBlocks.Empty())
    w.List("P.SyntaxBlocks", SyntaxBlocks, [&](const TSyntaxBlock& b) { WriteBlock(w, b); });
  if (!FontTable.Empty())
    w.List("P.FontTable", FontTable, [&](const TAttrItem& a) { WriteAttr(w, a); });
  w.Int("P.SyntaxVersion", SyntaxVersion);
  --w.indent;
  w.Line("end");
  return w.out;
}

// The text is complete before any file is opened, so an error while building it leaves the disk
// untouched.
void TSyntaxScheme::SaveToFile(const std::filesystem::path& fileName) const {
  const std::string text = SaveToString();
  // Written beside the target and renamed, so a failed write leaves no half file behind.
  std::filesystem::path tmp = fileName;
  // Appended to the whole name, so scheme.dat becomes scheme.dat.tmp in the same folder.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out)
      throw EFileError("Cannot create file \"" + fileName.string() + "\". " + std::strerror(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the check, because buffered data may reach the disk only now and a full disk
    // would show up here. The file must also be closed before it is renamed or removed.
    out.close();
    if (!out) {
      // The overload with an error code does not throw, so a failed clean-up cannot take the place
      // of the write error reported next.
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      throw EFileError("Cannot write file \"" + fileName.string() + "\".");
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, fileName, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw EFileError("Cannot create file \"" + fileName.string() + "\". " + ec.message());
  }
}

} // namespace qb
