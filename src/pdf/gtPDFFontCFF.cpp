/*
 * Cuts a CFF table down to the glyphs a caller asks for. The table is first parsed into one
 * TCffFont, whose string views point into the caller's bytes, so those bytes must stay alive and
 * unchanged throughout. Each kept glyph's charstring is then walked, which marks the subroutines
 * it reaches in the used flags of its private dictionary and in a shared list for the global ones.
 * Only when the marking is complete do the writers run, because they decide from those flags what
 * to drop. A CID-keyed font is written anew where possible; otherwise a copy of the table is
 * blanked in place. Damaged input comes back as nullopt or false through every layer.
 */
#include "pdf/gtPDFFontCFF.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace qb {

namespace {

unsigned byteAt(std::string_view d, std::size_t i) {
  return static_cast<unsigned char>(d[i]);
}

void put16(std::string& s, std::size_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}

// --- INDEX structures ----------------------------------------------------------------------

struct TCffIndex {
  // Positions in the whole table. INDEX offsets count from 1, so dataStart lies one byte before
  // the first data byte and dataStart plus a stored offset is directly a position. The end is one
  // past the last data byte, which is where a following structure starts.
  std::size_t start = 0, dataStart = 0, end = 0;
  unsigned count = 0, offSize = 0;
};

// Checks the count, the offset size and the last offset only; the offsets in between are left to
// indexElements. After success the whole offset array is known to lie inside d, which indexOffset
// relies on.
std::optional<TCffIndex> readIndex(std::string_view d, std::size_t at) {
  if (at + 2 > d.size())
    return std::nullopt;
  TCffIndex x;
  x.start = at;
  x.count = byteAt(d, at) << 8 | byteAt(d, at + 1);
  // An empty INDEX is just its two count bytes, with no offset size, offsets or data, so offSize
  // stays 0.
  if (x.count == 0) {
    x.dataStart = x.end = at + 2;
    return x;
  }
  if (at + 3 > d.size())
    return std::nullopt;
  x.offSize = byteAt(d, at + 2);
  if (x.offSize < 1 || x.offSize > 4)
    return std::nullopt;
  // There is one offset more than there are elements, the last marking the end of the data. With
  // at = 100, two elements and offSize 1, the offsets take 103 to 105, afterOffsets is 106 and
  // dataStart 105, so the first offset, 1, leads to byte 106.
  const std::size_t offsets = at + 3, afterOffsets = offsets + (std::size_t(x.count) + 1) * x.offSize;
  if (afterOffsets > d.size())
    return std::nullopt;
  x.dataStart = afterOffsets - 1;
  std::size_t last = 0;
  for (unsigned k = 0; k < x.offSize; ++k)
    last = last << 8 | byteAt(d, offsets + std::size_t(x.count) * x.offSize + k);
  x.end = x.dataStart + last;
  if (last < 1 || x.end > d.size())
    return std::nullopt;
  return x;
}

// Position where element i starts. i may equal the count, which gives the end of the last element.
// There is no bounds check here: x must come from readIndex on the same d.
std::size_t indexOffset(std::string_view d, const TCffIndex& x, unsigned i) {
  std::size_t v = 0;
  for (unsigned k = 0; k < x.offSize; ++k)
    v = v << 8 | byteAt(d, x.start + 3 + std::size_t(i) * x.offSize + k);
  return x.dataStart + v;
}

// Every element of the INDEX, or nullopt when an offset runs backwards or out of it.
std::optional<std::vector<std::string_view>> indexElements(std::string_view d, const TCffIndex& x) {
  std::vector<std::string_view> items;
  items.reserve(x.count);
  std::size_t from = x.count ? indexOffset(d, x, 0) : 0;
  for (unsigned i = 0; i < x.count; ++i) {
    const std::size_t to = indexOffset(d, x, i + 1);
    // Comparing with dataStart + 1 refuses a stored offset of 0, which would start the element
    // inside the offset array.
    if (from < x.dataStart + 1 || to < from || to > x.end)
      return std::nullopt;
    items.push_back(d.substr(from, to - from));
    from = to;
  }
  return items;
}

// Builds an INDEX from scratch with the smallest offset size that fits. The count is written in 16
// bits, so there may be at most 65535 items.
std::string writeIndex(const std::vector<std::string_view>& items) {
  std::string s;
  put16(s, items.size());
  if (items.empty())
    return s;
  // Starts at 1 because offsets do, which makes total the largest offset to be stored. 254 bytes
  // of data give 255 and one-byte offsets; 255 bytes give 256 and need two.
  std::size_t total = 1;
  for (std::string_view item : items)
    total += item.size();
  const unsigned offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  s += static_cast<char>(offSize);
  auto offset = [&](std::size_t v) {
    for (unsigned k = 0; k < offSize; ++k)
      s += static_cast<char>((v >> (8 * (offSize - 1 - k))) & 0xFF);
  };
  std::size_t at = 1;
  offset(at);
  // Writes the end of each element, which is also the start of the next. Items of 3, 0 and 2 bytes
  // give the offsets 1, 4, 4, 6.
  for (std::string_view item : items)
    offset(at += item.size());
  for (std::string_view item : items)
    s += item;
  return s;
}

// What the last element of a list whose elements were all dropped holds: some readers refuse a
// list without data. A lone return, should anything call it.
constexpr std::string_view kNoData = "\x0B";

// The INDEX rewritten over itself with the same offset size: kept elements as they were, the
// others `filler`, the bytes left over zero (they deflate to almost nothing).
bool blankInPlace(std::string& out, std::string_view d, const TCffIndex& x, const std::vector<bool>& keep,
                  std::string_view filler) {
  if (x.count == 0)
    return true;
  // The new data and offsets are collected completely from d before out is touched, so a false
  // return from the size check below leaves out as it was.
  std::string data;
  std::vector<std::size_t> offsets{1};
  for (unsigned i = 0; i < x.count; ++i) {
    if (i < keep.size() && keep[i])
      data.append(d.substr(indexOffset(d, x, i), indexOffset(d, x, i + 1) - indexOffset(d, x, i)));
    else
      data += filler;
    offsets.push_back(data.size() + 1);
  }
  // With an empty filler and nothing kept there would be no data at all. The last element then
  // gets one byte, so its end offset moves from 1 to 2; this needs a list that had at least one
  // data byte.
  if (data.empty() && x.end > x.dataStart + 1) {
    data = kNoData;
    offsets.back() = 2;
  }
  if (data.size() > x.end - (x.dataStart + 1))
    return false; // fillers for empty elements would not fit
  // The offsets begin after the two count bytes and the offset size, both left as they are. The
  // new data is no longer than the old, so each new offset fits the old offset size.
  char* p = out.data() + x.start + 3;
  for (std::size_t v : offsets)
    for (unsigned k = 0; k < x.offSize; ++k)
      *p++ = static_cast<char>(v >> (8 * (x.offSize - 1 - k)));
  std::memcpy(out.data() + x.dataStart + 1, data.data(), data.size());
  // The last offset may now end the INDEX before x.end. Filling the gap instead of closing it
  // keeps everything behind the list at its old position, so offsets stored elsewhere in the table
  // stay valid.
  std::memset(out.data() + x.dataStart + 1 + data.size(), 0, x.end - (x.dataStart + 1) - data.size());
  return true;
}

// --- DICT structures -----------------------------------------------------------------------

enum : int {
  kCharset = 15,
  kEncoding = 16,
  kCharStrings = 17,
  kPrivate = 18,
  kSubrs = 19,
  kCharstringType = 1206,
  kROS = 1230,
  kCIDCount = 1234,
  kFDArray = 1236,
  kFDSelect = 1237,
};

struct TDictEntry {
  int op = 0;                // one-byte operators as themselves, escaped ones 1200 + the second byte
  std::string_view operands; // as written
  std::vector<long> numbers; // the integer operands (a real counts as 0)
};
using TDict = std::vector<TDictEntry>;

// Splits a DICT into entries. Operands come before their operator, so e collects numbers until an
// operator byte completes it. Operands after the last operator belong to no entry and are dropped.
std::optional<TDict> parseDict(std::string_view d) {
  TDict dict;
  TDictEntry e;
  std::size_t operandsFrom = 0;
  for (std::size_t i = 0; i < d.size();) {
    const unsigned b = byteAt(d, i);
    if (b <= 21) {
      std::size_t next = i + 1;
      e.op = static_cast<int>(b);
      if (b == 12) {
        if (i + 1 >= d.size())
          return std::nullopt;
        e.op = 1200 + static_cast<int>(byteAt(d, i + 1));
        next = i + 2;
      }
      // The raw bytes are kept next to the decoded numbers so that writeDict can copy an entry
      // exactly, reals included, without encoding it again.
      e.operands = d.substr(operandsFrom, i - operandsFrom);
      dict.push_back(std::move(e));
      e = {};
      i = operandsFrom = next;
    } else if (b == 28 && i + 2 < d.size()) {
      e.numbers.push_back(static_cast<std::int16_t>(byteAt(d, i + 1) << 8 | byteAt(d, i + 2)));
      i += 3;
    } else if (b == 29 && i + 4 < d.size()) {
      e.numbers.push_back(static_cast<std::int32_t>(std::uint32_t(byteAt(d, i + 1)) << 24 |
                                                    byteAt(d, i + 2) << 16 | byteAt(d, i + 3) << 8 |
                                                    byteAt(d, i + 4)));
      i += 5;
    } else if (b == 30) {
      // A real number is packed as two nibbles a byte and ends with the nibble F, in either half.
      // The loop stops on the byte holding it, and the increment after the loop steps over that
      // byte.
      ++i;
      while (i < d.size() && (byteAt(d, i) & 0x0F) != 0x0F && (byteAt(d, i) >> 4) != 0x0F)
        ++i;
      if (i >= d.size())
        return std::nullopt;
      ++i;
      e.numbers.push_back(0);
    } else if (b >= 32 && b <= 246) {
      e.numbers.push_back(long(b) - 139);
      ++i;
    } else if (b >= 247 && b <= 250 && i + 1 < d.size()) {
      // Two-byte positive form: the bytes 247, 0 give 108 and 250, 255 give 3 * 256 + 255 + 108 =
      // 1131. The branch below mirrors it for -108 to -1131.
      e.numbers.push_back((long(b) - 247) * 256 + byteAt(d, i + 1) + 108);
      i += 2;
    } else if (b >= 251 && b <= 254 && i + 1 < d.size()) {
      e.numbers.push_back(-(long(b) - 251) * 256 - byteAt(d, i + 1) - 108);
      i += 2;
    } else {
      // Reached by byte values that start neither an operator nor a number, and by numbers cut off
      // at the end of the dictionary.
      return std::nullopt;
    }
  }
  return dict;
}

// Returns the first entry with this operator, as a pointer into dict, so it is valid only as long
// as dict is not changed.
const TDictEntry* findEntry(const TDict& dict, int op) {
  for (const TDictEntry& e : dict)
    if (e.op == op)
      return &e;
  return nullptr;
}

// The dictionary written again, the operators in `changed` with new operands, each a 5-byte
// integer so that the size does not depend on the values.
std::string writeDict(const TDict& dict, const std::map<int, std::vector<long>>& changed) {
  std::string s;
  for (const TDictEntry& e : dict) {
    auto it = changed.find(e.op);
    if (it == changed.end()) {
      s += e.operands;
    } else {
      for (long v : it->second) {
        s += '\x1D';
        for (int k = 3; k >= 0; --k)
          s += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
      }
    }
    // Splits the combined number again: 1236 becomes the bytes 12 and 36.
    if (e.op >= 1200) {
      s += '\x0C';
      s += static_cast<char>(e.op - 1200);
    } else {
      s += static_cast<char>(e.op);
    }
  }
  return s;
}

// --- charstrings ---------------------------------------------------------------------------

class TCharStringTracer {
public:
  // Keeps references only, so the lists and flags must outlive the tracer. Each flag vector must
  // be at least as long as its list, because call() indexes it without a check; TraceCharString
  // sees to that.
  TCharStringTracer(const TCffSubroutines& local, const TCffSubroutines& global, std::vector<bool>& localUsed,
                    std::vector<bool>& globalUsed)
      : local_(local), global_(global), localUsed_(localUsed), globalUsed_(globalUsed) {}

  // Resets what belongs to one glyph but not the used flags, which gather marks over many glyphs.
  // A charstring that runs out without endchar still counts as followed.
  bool Trace(std::string_view charString) {
    stack_.clear();
    stems_ = 0;
    ended_ = false;
    steps_ = kMaxSteps;
    return run(charString, 0);
  }

private:
  static constexpr int kMaxDepth = 10; // the format's nesting limit for subroutine calls
  static constexpr std::size_t kMaxStack = 513;
  // Real glyphs take a few thousand steps; subroutines that call each other over and over would
  // otherwise take for ever.
  static constexpr long kMaxSteps = 1'000'000;

  // Decodes the operand at i, moves i past it and pushes the value. run() calls it only for byte
  // 28 and bytes from 32 up, so the `b <= 246` branch sees 32 to 246, meaning -107 to 107.
  bool number(std::string_view cs, std::size_t& i) {
    const unsigned b = byteAt(cs, i);
    double v;
    if (b == 28) {
      if (i + 3 > cs.size())
        return false;
      v = static_cast<std::int16_t>(byteAt(cs, i + 1) << 8 | byteAt(cs, i + 2));
      i += 3;
    } else if (b == 255) {
      if (i + 5 > cs.size())
        return false;
      const std::uint32_t fixed = std::uint32_t(byteAt(cs, i + 1)) << 24 | byteAt(cs, i + 2) << 16 |
                                  byteAt(cs, i + 3) << 8 | byteAt(cs, i + 4);
      // A 16.16 fixed-point number: the bytes 00 01 80 00 after the 255 give 98304 / 65536 = 1.5.
      v = static_cast<std::int32_t>(fixed) / 65536.0;
      i += 5;
    } else if (b <= 246) {
      v = double(b) - 139;
      i += 1;
    } else {
      if (i + 2 > cs.size())
        return false;
      // Both two-byte ranges share this sum and differ in sign: 247, 0 gives 108 and 251, 0 gives
      // -108.
      const double w = (double(b) - (b <= 250 ? 247 : 251)) * 256 + byteAt(cs, i + 1) + 108;
      v = b <= 250 ? w : -w;
      i += 2;
    }
    if (stack_.size() >= kMaxStack)
      return false;
    stack_.push_back(v);
    return true;
  }

  // Takes the subroutine number off the stack and runs that subroutine on the same stack, so
  // operands pushed earlier stay available to it, and whatever it leaves is there for the caller.
  bool call(const TCffSubroutines& list, std::vector<bool>& used, int depth) {
    if (stack_.empty() || depth >= kMaxDepth)
      return false;
    const double v = stack_.back();
    stack_.pop_back();
    if (v != std::floor(v))
      return false;
    // Stored numbers are shifted by the bias so that short encodings reach more subroutines. In a
    // list of 100 the bias is 107: operand -107 calls number 0, -8 calls number 99, and -7 is out
    // of range.
    const double n = v + CffSubroutineBias(list.size());
    if (n < 0 || n >= static_cast<double>(list.size()))
      return false;
    const std::size_t k = static_cast<std::size_t>(n);
    // Marked before the subroutine runs. The ones it calls in turn are marked by the same path
    // through run().
    used[k] = true;
    return run(list[k], depth + 1);
  }

  // Walks one charstring or subroutine. The stack, stem count, step budget and ended_ are shared
  // by all nesting levels, so an endchar inside a subroutine also stops every caller's loop, while
  // a return stops only this one.
  bool run(std::string_view cs, int depth) {
    for (std::size_t i = 0; i < cs.size() && !ended_;) {
      if (--steps_ < 0)
        return false;
      const unsigned b = byteAt(cs, i);
      if (b >= 32 || b == 28) {
        if (!number(cs, i))
          return false;
        continue;
      }
      ++i;
      switch (b) {
      case 1:  // hstem
      case 3:  // vstem
      case 18: // hstemhm
      case 23: // vstemhm
        // A stem takes two operands. The first stem operator may carry the glyph's width as an
        // extra one, which the integer division drops: five operands are two stems.
        stems_ += stack_.size() / 2;
        stack_.clear();
        break;
      case 19: // hintmask
      case 20: // cntrmask: operands left on the stack are vertical stems
        stems_ += stack_.size() / 2;
        stack_.clear();
        // The mask holds one bit for each stem, rounded up to whole bytes, so 9 stems take 2
        // bytes. A wrong stem count would make the walk read mask bytes as operators, or skip real
        // ones.
        i += (stems_ + 7) / 8;
        break;
      case 10: // callsubr
        if (!call(local_, localUsed_, depth))
          return false;
        break;
      case 29: // callgsubr
        if (!call(global_, globalUsed_, depth))
          return false;
        break;
      case 11: // return
        return true;
      case 14:                  // endchar
        if (stack_.size() >= 4) // an accented character made of two standard-encoded glyphs
          return false;
        ended_ = true;
        return true;
      case 12: {
        if (i >= cs.size())
          return false;
        const unsigned e = byteAt(cs, i++);
        // 34 to 37 take their operands and draw, so clearing the stack is enough. Other escaped
        // operators could leave a computed value that later serves as a subroutine number, so the
        // walk gives up on them.
        if (e < 34 || e > 37) // arithmetic and storage: operands this walk does not compute
          return false;
        stack_.clear(); // the flex operators
        break;
      }
      case 4:
      case 5:
      case 6:
      case 7:
      case 8:
      case 21:
      case 22:
      case 24:
      case 25:
      case 26:
      case 27:
      case 30:
      // Drawing operators consume the whole stack. Their operands do not matter here, but clearing
      // them does: leftovers would be counted as stems by a later hintmask or as accent operands
      // by endchar.
      case 31: // path operators
        stack_.clear();
        break;
      default:
        return false;
      }
    }
    return true;
  }

  const TCffSubroutines& local_;
  const TCffSubroutines& global_;
  std::vector<bool>& localUsed_;
  std::vector<bool>& globalUsed_;
  std::vector<double> stack_;
  // Stems seen so far in the current glyph, including those declared inside subroutines.
  std::size_t stems_ = 0;
  bool ended_ = false;
  long steps_ = 0;
};

// --- the font ------------------------------------------------------------------------------

struct TCffPrivate {
  TDict dict;
  // Empty when the dictionary has no local subroutines. Otherwise it tells where the list lies,
  // which blankInPlace needs to rewrite it.
  std::optional<TCffIndex> subrsIndex;
  TCffSubroutines subrs;
  // One flag for each element of subrs, set while tracing. Dictionaries sharing one list on disk
  // still have separate flags here.
  std::vector<bool> used;
};

struct TCffFont {
  std::size_t headerSize = 0;
  TCffIndex names, top, strings, globalIndex, charStringIndex;
  TDict topDict;
  // Views into the table given to readFont; the element numbers are the global subroutine numbers
  // and the glyph indexes.
  TCffSubroutines globals, glyphs;
  bool cidKeyed = false;
  std::vector<TDict> fontDicts;      // the FDArray (CID-keyed)
  std::vector<TCffPrivate> privates; // one per font dictionary, or the font's own
  // Filled with 0 when the font is not CID-keyed, so `privates[fdOf[g]]` finds the right private
  // dictionary for both kinds of font.
  std::vector<std::uint8_t> fdOf;    // font dictionary of each glyph
};

// Reads the private dictionary that a Private entry points to, and its local subroutines. A null
// entry is not an error: it gives an empty dictionary without subroutines.
std::optional<TCffPrivate> readPrivate(std::string_view d, const TDictEntry* entry) {
  TCffPrivate p;
  if (!entry)
    return p;
  if (entry->numbers.size() != 2 || entry->numbers[0] < 0 || entry->numbers[1] < 0)
    return std::nullopt;
  // The operands are the size first, then the position. The check below subtracts rather than
  // adds, so large values cannot wrap round and pass.
  const std::size_t size = static_cast<std::size_t>(entry->numbers[0]),
                    at = static_cast<std::size_t>(entry->numbers[1]);
  if (at > d.size() || size > d.size() - at)
    return std::nullopt;
  auto dict = parseDict(d.substr(at, size));
  if (!dict)
    return std::nullopt;
  p.dict = std::move(*dict);
  if (const TDictEntry* subrs = findEntry(p.dict, kSubrs)) {
    if (subrs->numbers.size() != 1 || subrs->numbers[0] <= 0)
      return std::nullopt;
    // The Subrs offset counts from the start of the private dictionary, not of the table: a
    // dictionary at 500 with offset 40 has its list at 540.
    p.subrsIndex = readIndex(d, at + static_cast<std::size_t>(subrs->numbers[0]));
    if (!p.subrsIndex)
      return std::nullopt;
    auto items = indexElements(d, *p.subrsIndex);
    if (!items)
      return std::nullopt;
    p.subrs = std::move(*items);
  }
  p.used.assign(p.subrs.size(), false);
  return p;
}

// An offset operand as a position in the table. A missing entry, a wrong number of operands and a
// value of 0 or less all give nullopt, so callers need one test.
std::optional<long> offsetOf(const TDict& dict, int op) {
  const TDictEntry* e = findEntry(dict, op);
  if (!e || e->numbers.size() != 1 || e->numbers[0] <= 0)
    return std::nullopt;
  return e->numbers[0];
}

// The font dictionary of each glyph from FDSelect (format 0 or 3).
std::optional<std::vector<std::uint8_t>> readFDSelect(std::string_view d, std::size_t at, std::size_t glyphs,
                                                      std::size_t fds) {
  std::vector<std::uint8_t> fdOf(glyphs, 0);
  if (at >= d.size())
    return std::nullopt;
  const unsigned format = byteAt(d, at);
  if (format == 0) {
    if (at + 1 + glyphs > d.size())
      return std::nullopt;
    for (std::size_t g = 0; g < glyphs; ++g)
      fdOf[g] = static_cast<std::uint8_t>(byteAt(d, at + 1 + g));
  } else if (format == 3) {
    if (at + 3 > d.size())
      return std::nullopt;
    const std::size_t ranges = byteAt(d, at + 1) << 8 | byteAt(d, at + 2);
    // Each range takes three bytes, its first glyph and a font dictionary number, and a two-byte
    // sentinel follows the last one.
    if (ranges == 0 || at + 3 + 3 * ranges + 2 > d.size())
      return std::nullopt;
    auto first = [&](std::size_t r) {
      return std::size_t(byteAt(d, at + 3 + 3 * r) << 8 | byteAt(d, at + 4 + 3 * r));
    };
    for (std::size_t r = 0; r < ranges; ++r) {
      // With ranges starting at 0 and 5 and the sentinel 8, glyphs 0 to 4 use the first range's
      // dictionary and 5 to 7 the second's. Limiting `to` keeps the writes inside fdOf; glyphs in
      // no range stay at dictionary 0.
      const std::size_t from = first(r), to = std::min(first(r + 1), glyphs); // the sentinel ends the last
      for (std::size_t g = from; g < to; ++g)
        fdOf[g] = static_cast<std::uint8_t>(byteAt(d, at + 5 + 3 * r));
    }
  } else {
    return std::nullopt;
  }
  // The numbers index fontDicts and privates later without a check, so one outside the list makes
  // the whole table unreadable.
  if (std::any_of(fdOf.begin(), fdOf.end(), [&](std::uint8_t fd) { return fd >= fds; }))
    return std::nullopt;
  return fdOf;
}

std::optional<TCffFont> readFont(std::string_view d) {
  TCffFont f;
  if (d.size() < 4 || byteAt(d, 0) != 1)
    return std::nullopt;
  f.headerSize = byteAt(d, 2);
  // These four INDEX structures follow one another and nothing points at them, so each can be
  // located only from the end of the one before. The first starts after the header, whose size is
  // read from the table.
  auto names = readIndex(d, f.headerSize);
  auto top = names ? readIndex(d, names->end) : std::nullopt;
  auto strings = top ? readIndex(d, top->end) : std::nullopt;
  auto globals = strings ? readIndex(d, strings->end) : std::nullopt;
  if (!globals || top->count < 1)
    return std::nullopt;
  f.names = *names, f.top = *top, f.strings = *strings, f.globalIndex = *globals;
  auto topItems = indexElements(d, f.top);
  auto globalItems = indexElements(d, f.globalIndex);
  auto topDict = topItems ? parseDict((*topItems)[0]) : std::nullopt;
  if (!globalItems || !topDict)
    return std::nullopt;
  f.topDict = std::move(*topDict);
  f.globals = std::move(*globalItems);
  // A missing entry means type 2, the format's default. Other charstring types are refused because
  // the tracer understands only type 2.
  if (const TDictEntry* type = findEntry(f.topDict, kCharstringType);
      type && (type->numbers.size() != 1 || type->numbers[0] != 2))
    return std::nullopt;
  auto csAt = offsetOf(f.topDict, kCharStrings);
  auto cs = csAt ? readIndex(d, static_cast<std::size_t>(*csAt)) : std::nullopt;
  auto glyphs = cs ? indexElements(d, *cs) : std::nullopt;
  // Glyph 0 is always kept, so a font without glyphs cannot be subset.
  if (!glyphs || glyphs->empty())
    return std::nullopt;
  f.charStringIndex = *cs;
  f.glyphs = std::move(*glyphs);
  f.cidKeyed = findEntry(f.topDict, kROS) != nullptr;
  if (f.cidKeyed) {
    auto fdArrayAt = offsetOf(f.topDict, kFDArray), fdSelectAt = offsetOf(f.topDict, kFDSelect);
    auto fdArray = fdArrayAt ? readIndex(d, static_cast<std::size_t>(*fdArrayAt)) : std::nullopt;
    auto fdItems = fdArray ? indexElements(d, *fdArray) : std::nullopt;
    // fdOf stores dictionary numbers in one byte, hence at most 256 dictionaries.
    if (!fdItems || fdItems->empty() || fdItems->size() > 256 || !fdSelectAt)
      return std::nullopt;
    for (std::string_view item : *fdItems) {
      auto dict = parseDict(item);
      auto priv = dict ? readPrivate(d, findEntry(*dict, kPrivate)) : std::nullopt;
      if (!priv)
        return std::nullopt;
      // Both lists grow together, so one font dictionary number indexes fontDicts and privates
      // alike.
      f.fontDicts.push_back(std::move(*dict));
      f.privates.push_back(std::move(*priv));
    }
    auto fdOf = readFDSelect(d, static_cast<std::size_t>(*fdSelectAt), f.glyphs.size(), f.fontDicts.size());
    if (!fdOf)
      return std::nullopt;
    f.fdOf = std::move(*fdOf);
  } else {
    auto priv = readPrivate(d, findEntry(f.topDict, kPrivate));
    if (!priv)
      return std::nullopt;
    f.privates.push_back(std::move(*priv));
    f.fdOf.assign(f.glyphs.size(), 0);
  }
  return f;
}

// Charset format 2: ranges of glyphs whose CIDs run on by one, after glyph 0.
std::string charsetOf(const std::vector<unsigned>& cids) {
  std::string s(1, '\x02');
  for (std::size_t i = 1; i < cids.size();) {
    std::size_t j = i;
    // The number of further CIDs is stored in 16 bits, so a longer run is split.
    while (j + 1 < cids.size() && cids[j + 1] == cids[j] + 1 && j - i < 0xFFFF)
      ++j;
    put16(s, cids[i]);
    put16(s, j - i);
    i = j + 1;
  }
  return s;
}

// FDSelect format 3: ranges of glyphs using one font dictionary, then the glyph count.
std::string fdSelectOf(const std::vector<std::uint8_t>& fdOf) {
  // For the dictionaries 0, 0, 1 this gives the ranges (0, 0) and (2, 1), preceded by the count 2
  // and followed by the sentinel 3.
  std::string ranges;
  std::size_t count = 0;
  for (std::size_t g = 0; g < fdOf.size(); ++g)
    if (g == 0 || fdOf[g] != fdOf[g - 1]) {
      put16(ranges, g);
      ranges += static_cast<char>(fdOf[g]);
      ++count;
    }
  std::string s(1, '\x03');
  put16(s, count);
  s += ranges;
  put16(s, fdOf.size());
  return s;
}

std::string subroutineIndex(const TCffSubroutines& subrs, const std::vector<bool>& used) {
  // One item for every old subroutine, empty unless used. Keeping the length preserves both the
  // numbers and the bias, which depends on the length, so charstrings can be copied unchanged.
  std::vector<std::string_view> items(subrs.size());
  for (std::size_t k = 0; k < subrs.size(); ++k)
    if (used[k])
      items[k] = subrs[k];
  // Applies whenever the last element is empty, even if others were kept, so a list with elements
  // always has some data.
  if (!items.empty() && items.back().empty())
    items.back() = kNoData;
  return writeIndex(items);
}

// A CID-keyed table holding only `glyphs` (ascending, glyph 0 first), the global subroutines in
// globalUsed and the font dictionaries the glyphs use; nullopt when its top dictionary points at
// structures this does not rewrite.
std::optional<std::string> rebuildCidKeyed(std::string_view d, const TCffFont& f,
                                           const std::vector<unsigned>& glyphs,
                                           const std::vector<bool>& globalUsed) {
  // An Encoding or Private entry here would still hold an old position after the move, and without
  // a charset entry writeDict would have nowhere to put the new one. The caller then falls back to
  // blanking in place.
  if (f.top.count != 1 || findEntry(f.topDict, kEncoding) || findEntry(f.topDict, kPrivate) ||
      !findEntry(f.topDict, kCharset))
    return std::nullopt;
  // Old to new font dictionary numbers, -1 while unused. Glyphs using dictionaries 4, 4, 2 get the
  // new numbers 0, 0, 1, and fds becomes 4, 2.
  std::vector<int> newFd(f.fontDicts.size(), -1);
  std::vector<std::size_t> fds; // old numbers of the font dictionaries kept, in their new order
  std::vector<std::uint8_t> fdOf;
  std::vector<std::string_view> charStrings;
  for (unsigned g : glyphs) {
    const std::uint8_t fd = f.fdOf[g];
    if (newFd[fd] < 0) {
      newFd[fd] = static_cast<int>(fds.size());
      fds.push_back(fd);
    }
    fdOf.push_back(static_cast<std::uint8_t>(newFd[fd]));
    charStrings.push_back(f.glyphs[g]);
  }
  TDict topDict = f.topDict;
  long cidCount = 8720; // the count when none is given
  if (const TDictEntry* count = findEntry(topDict, kCIDCount); count && count->numbers.size() == 1)
    cidCount = count->numbers[0];
  else
    topDict.push_back({kCIDCount, {}, {}});
  // CIDs are the old glyph indexes, so the count must exceed the highest one kept, which is last
  // in the ascending list: keeping glyph 9000 raises 8720 to 9001.
  cidCount = std::max<long>(cidCount, long(glyphs.back()) + 1);

  // Each kept font dictionary's private dictionary, followed by its subroutines.
  std::vector<std::string> privates;
  // Lengths of the dictionaries alone, as the Private operator wants them; the strings in
  // `privates` also include the subroutines.
  std::vector<long> privateSizes;
  for (std::size_t fd : fds) {
    const TCffPrivate& p = f.privates[fd];
    // This first version only measures: its length is the offset of the subroutines that come
    // right behind it.
    std::string dict = writeDict(p.dict, {{kSubrs, {0}}});
    if (p.subrsIndex) {
      // The subroutines follow the dictionary, whose size does not depend on the offset's value.
      dict = writeDict(p.dict, {{kSubrs, {long(dict.size())}}});
      privateSizes.push_back(static_cast<long>(dict.size()));
      dict += subroutineIndex(p.subrs, p.used);
    } else {
      privateSizes.push_back(static_cast<long>(dict.size()));
    }
    privates.push_back(std::move(dict));
  }
  // Zero until the layout is known. fdArray reads this vector at each call, so it can run once to
  // be measured and again to be written, with equal length because the operands have a fixed size.
  std::vector<long> privateAt(fds.size(), 0);
  auto fdArray = [&] {
    std::vector<std::string> dicts;
    for (std::size_t i = 0; i < fds.size(); ++i)
      dicts.push_back(writeDict(f.fontDicts[fds[i]], {{kPrivate, {privateSizes[i], privateAt[i]}}}));
    return writeIndex(std::vector<std::string_view>(dicts.begin(), dicts.end()));
  };
  auto top = [&](long charsetAt, long fdSelectAt, long charStringsAt, long fdArrayAt) {
    return writeIndex({writeDict(topDict, {{kCharset, {charsetAt}},
                                           {kFDSelect, {fdSelectAt}},
                                           {kCharStrings, {charStringsAt}},
                                           {kFDArray, {fdArrayAt}},
                                           {kCIDCount, {cidCount}}})});
  };
  // Copied byte for byte. The string INDEX must keep its order, since dictionaries refer to
  // strings by number.
  auto raw = [&](const TCffIndex& x) { return d.substr(x.start, x.end - x.start); };
  const std::string globals = subroutineIndex(f.globals, globalUsed);
  const std::string charset = charsetOf(glyphs), fdSelect = fdSelectOf(fdOf),
                    glyphIndex = writeIndex(charStrings);

  // The positions are added up in exactly the order of the appends below. Moving a part in one
  // place without the other would make the top dictionary point at the wrong data.
  long at = static_cast<long>(f.headerSize + raw(f.names).size() + top(0, 0, 0, 0).size() +
                              raw(f.strings).size() + globals.size());
  const long charsetAt = at, fdSelectAt = charsetAt + long(charset.size()),
             charStringsAt = fdSelectAt + long(fdSelect.size()),
             fdArrayAt = charStringsAt + long(glyphIndex.size());
  at = fdArrayAt + static_cast<long>(fdArray().size());
  for (std::size_t i = 0; i < fds.size(); ++i) {
    privateAt[i] = at;
    at += static_cast<long>(privates[i].size());
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(at));
  out += d.substr(0, f.headerSize);
  out += raw(f.names);
  out += top(charsetAt, fdSelectAt, charStringsAt, fdArrayAt);
  out += raw(f.strings);
  out += globals;
  out += charset;
  out += fdSelect;
  out += glyphIndex;
  // Now written with the real private positions, in the space measured for it above.
  out += fdArray();
  for (const std::string& p : privates)
    out += p;
  return out;
}

} // namespace

// The thresholds are fixed by the Type 2 charstring format: 1239 subroutines give 107 and 1240
// give 1131.
int CffSubroutineBias(std::size_t count) {
  return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

bool TraceCharString(std::string_view charString, const TCffSubroutines& local, const TCffSubroutines& global,
                     std::vector<bool>& localUsed, std::vector<bool>& globalUsed) {
  // Resizing leaves marks already set alone, so calling this for one glyph after another collects
  // all their subroutines.
  localUsed.resize(local.size(), false);
  globalUsed.resize(global.size(), false);
  return TCharStringTracer(local, global, localUsed, globalUsed).Trace(charString);
}

std::optional<std::string> SubsetCompactFont(std::string_view d, const std::set<unsigned>& keep) {
  auto font = readFont(d);
  if (!font)
    return std::nullopt;
  TCffFont& f = *font;
  // Starts with glyph 0 and continues in the set's ascending order without duplicates, which
  // charsetOf and rebuildCidKeyed depend on. Indexes beyond the font are ignored.
  std::vector<unsigned> glyphs{0};
  for (unsigned g : keep)
    if (g != 0 && g < f.glyphs.size())
      glyphs.push_back(g);

  std::vector<bool> globalUsed(f.globals.size(), false);
  // all_of stops at the first glyph that cannot be followed. The marks are then incomplete, which
  // is why they are all overwritten below.
  const bool followed = std::all_of(glyphs.begin(), glyphs.end(), [&](unsigned g) {
    TCffPrivate& p = f.privates[f.fdOf[g]];
    return TraceCharString(f.glyphs[g], p.subrs, f.globals, p.used, globalUsed);
  });
  if (!followed) { // what the glyphs call is not known: every subroutine stays
    globalUsed.assign(globalUsed.size(), true);
    for (TCffPrivate& p : f.privates)
      p.used.assign(p.used.size(), true);
  }
  if (f.cidKeyed)
    if (auto rebuilt = rebuildCidKeyed(d, f, glyphs, globalUsed))
      return rebuilt;

  // A separate copy is edited while d stays as it was, since the views in f and the offsets read
  // by blankInPlace refer to d.
  std::string out(d);
  std::vector<bool> kept(f.glyphs.size(), false);
  for (unsigned g : glyphs)
    kept[g] = true;
  if (!blankInPlace(out, d, f.charStringIndex, kept, "\x0E") ||
      !blankInPlace(out, d, f.globalIndex, globalUsed, ""))
    return std::nullopt;
  // Font dictionaries may share one list of subroutines: it keeps what any of them calls.
  std::map<std::size_t, std::pair<const TCffIndex*, std::vector<bool>>> lists;
  for (const TCffPrivate& p : f.privates) {
    if (!p.subrsIndex)
      continue;
    // Keyed by position, so a shared list is rewritten once with the combined marks. Rewriting it
    // for each dictionary in turn would leave only the last one's subroutines.
    auto& [index, used] = lists[p.subrsIndex->start];
    index = &*p.subrsIndex;
    used.resize(p.used.size(), false);
    for (std::size_t k = 0; k < p.used.size(); ++k)
      used[k] = used[k] || p.used[k];
  }
  for (const auto& [start, list] : lists)
    if (!blankInPlace(out, d, *list.first, list.second, ""))
      return std::nullopt;
  return out;
}

} // namespace qb
