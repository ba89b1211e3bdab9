/*
 * Reads the tables of a TrueType font and writes a smaller font that holds only the outlines in
 * use. Every reader goes through the table directory and the big-endian helpers, which give an
 * empty view or 0 for data outside the font. The subset is chosen by character code through a
 * TgtCharacterMap, then extended by the glyphs that composite glyphs are made of. Glyph numbers do
 * not change: a dropped glyph stays in loca with length zero, so the metrics and existing glyph
 * references still match.
 */
#include "pdf/gtPDFFontTrueType.h"

#include <array>

namespace qb {

namespace {
// Gives 0 past the end instead of failing, so a truncated table reads as zero counts and missing
// glyphs.
std::uint32_t be16(std::string_view d, std::size_t at) {
  if (at + 2 > d.size())
    return 0;
  return (static_cast<std::uint8_t>(d[at]) << 8) | static_cast<std::uint8_t>(d[at + 1]);
}
std::uint32_t be32(std::string_view d, std::size_t at) {
  if (at + 4 > d.size())
    return 0;
  return (be16(d, at) << 16) | be16(d, at + 2);
}
void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}
// Overwrites four existing bytes; s must already reach at + 4.
void set32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}
void pad4(std::string& s) {
  while (s.size() % 4)
    s += '\0';
}
std::string_view tableData(std::string_view font, const TTableEntry& e) {
  // Testing the length against what remains after the offset avoids an overflowing sum. A bad
  // entry gives an empty view.
  if (e.offset > font.size() || e.length > font.size() - e.offset)
    return {};
  return font.substr(e.offset, e.length);
}
} // namespace

std::map<std::string, TTableEntry> ReadTableDirectory(std::string_view font) {
  std::map<std::string, TTableEntry> dir;
  std::uint32_t count = be16(font, 4);
  // The header takes 12 bytes and each record 16: tag, checksum, offset, length. A directory that
  // is cut off gives an empty map rather than a partial one.
  if (font.size() < 12 + 16 * static_cast<std::size_t>(count))
    return dir;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t at = 12 + 16 * i;
    dir[std::string(font.substr(at, 4))] = {be32(font, at + 4), be32(font, at + 8), be32(font, at + 12)};
  }
  return dir;
}

void TgtCharacterMap::Add(std::uint16_t glyph, std::uint32_t code) {
  // glyphs and codes are parallel lists that keep every pair in order of arrival, while index_
  // keeps the first glyph given for a code, since emplace does not replace.
  glyphs.push_back(glyph);
  codes.push_back(code);
  index_.emplace(code, glyph);
}

std::optional<std::uint16_t> TgtCharacterMap::GlyphOf(std::uint32_t code) const {
  auto it = index_.find(code);
  if (it == index_.end())
    return std::nullopt;
  return it->second;
}

// Uses only the Windows Unicode subtable (platform 3, encoding 1), and only in format 4. Without
// it the map comes back empty.
TgtCharacterMap ReadCharacterMap(std::string_view font) {
  TgtCharacterMap map;
  auto dir = ReadTableDirectory(font);
  auto it = dir.find("cmap");
  if (it == dir.end())
    return map;
  std::string_view cmap = tableData(font, it->second);
  std::uint32_t n = be16(cmap, 2);
  std::size_t sub = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::size_t at = 4 + 8 * i;
    if (be16(cmap, at) == 3 && be16(cmap, at + 2) == 1) {
      sub = be32(cmap, at + 4);
      break;
    }
  }
  if (sub == 0 || be16(cmap, sub) != 4)
    return map;
  std::string_view t = cmap.substr(std::min(sub, cmap.size()));
  std::uint32_t segs = be16(t, 6) / 2;
  // Four parallel arrays of two-byte values, with two bytes of padding after the first. Three
  // segments put ends at 14, starts at 22, deltas at 28 and ranges at 34.
  std::size_t ends = 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, ranges = deltas + 2 * segs;
  if (ranges + 2 * segs > t.size())
    return map;
  for (std::uint32_t s = 0; s < segs; ++s) {
    std::uint32_t end = be16(t, ends + 2 * s), start = be16(t, starts + 2 * s);
    std::uint32_t delta = be16(t, deltas + 2 * s), range = be16(t, ranges + 2 * s);
    // 0xFFFF is left out because the format closes its segment list with that code.
    for (std::uint32_t c = start; c <= end && c < 0xFFFF; ++c) {
      std::uint32_t g;
      if (range == 0) {
        // The delta works modulo 65536: code 0x41 with delta 0xFFE0 gives glyph 0x21.
        g = (c + delta) & 0xFFFF;
      } else {
        // A range offset counts from the position of its own entry in the array, hence the `ranges
        // + 2 * s` in the sum.
        g = be16(t, ranges + 2 * s + range + 2 * (c - start));
        if (g != 0)
          g = (g + delta) & 0xFFFF;
      }
      if (g != 0) // glyph 0 is the missing-glyph box, not a mapping
        map.Add(static_cast<std::uint16_t>(g), c);
    }
  }
  return map;
}

std::vector<int> ReadGlyphWidths(std::string_view font) {
  std::vector<int> widths;
  auto dir = ReadTableDirectory(font);
  if (!dir.count("head") || !dir.count("hhea") || !dir.count("hmtx"))
    return widths;
  std::uint32_t upem = be16(tableData(font, dir["head"]), 18);
  std::uint32_t count = be16(tableData(font, dir["hhea"]), 34);
  std::string_view hmtx = tableData(font, dir["hmtx"]);
  if (upem == 0)
    return widths;
  // Each record is four bytes with the advance width first. Widths are scaled to thousandths of
  // the em, rounded down: 1229 at 2048 units gives 600. Glyphs beyond the count in hhea get no
  // entry.
  for (std::uint32_t i = 0; i < count && 4 * i + 2 <= hmtx.size(); ++i)
    widths.push_back(static_cast<int>(be16(hmtx, 4 * i) * 1000 / upem));
  return widths;
}

// Sums big-endian 32-bit words modulo 2^32. A short last word is filled with zeros, so the result
// is the same before and after pad4.
std::uint32_t TableChecksum(std::string_view data) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k)
      w = (w << 8) | (i + k < data.size() ? static_cast<std::uint8_t>(data[i + k]) : 0);
    sum += w;
  }
  return sum;
}

std::optional<std::vector<std::uint32_t>> ComponentGlyphs(std::string_view glyph) {
  constexpr std::uint32_t kArgsAreWords = 0x0001, kScale = 0x0008, kMoreComponents = 0x0020,
                          kXAndYScale = 0x0040, kTwoByTwo = 0x0080;
  std::vector<std::uint32_t> parts;
  std::size_t at = 10; // past the contour count and the bounding box
  // flags starts with the continue bit set so that the first component is read; after that each
  // component says whether another follows.
  for (std::uint32_t flags = kMoreComponents; flags & kMoreComponents;) {
    if (at + 4 > glyph.size())
      return std::nullopt;
    flags = be16(glyph, at);
    parts.push_back(be16(glyph, at + 2));
    // Steps over flags, glyph number and the two arguments, 8 bytes with word arguments or 6
    // without, then over the optional scale values.
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    at += (flags & kScale) ? 2 : (flags & kXAndYScale) ? 4 : (flags & kTwoByTwo) ? 8 : 0;
  }
  if (at > glyph.size())
    return std::nullopt;
  return parts;
}

std::optional<std::string> BuildSubsetFont(std::string_view font, const TgtCharacterMap& cmap,
                                           std::set<std::uint32_t> used, TgtCompositeGlyphs components) {
  // Kept in ascending tag order, as the table directory requires; the directory loop at the end
  // follows this list.
  static const std::array<const char*, 10> kTags = {"cmap", "cvt ", "fpgm", "glyf", "head",
                                                    "hhea", "hmtx", "loca", "maxp", "prep"};
  auto dir = ReadTableDirectory(font);
  if (!dir.count("glyf") || !dir.count("loca") || !dir.count("head") || !dir.count("maxp"))
    return std::nullopt;

  std::string buffer;
  std::map<std::string, TTableEntry> out;
  bool longLoca = false;
  std::uint32_t glyphCount = 0;
  for (const char* tag : kTags) {
    std::string t = tag;
    if (t == "glyf" || t == "loca")
      continue;
    TTableEntry e = dir.count(t) ? dir[t] : TTableEntry{};
    std::string data(tableData(font, e));
    if (t == "head") {
      if (data.size() < 54)
        return std::nullopt;
      // The field for the whole-file checksum adjustment must be zero while the file is summed;
      // the last step fills it in.
      set32(data, 8, 0);
      longLoca = be16(data, data.size() - 4) == 1;
    }
    if (t == "maxp")
      glyphCount = be16(data, 4);
    // Offsets are relative to buffer for now; the size of header and directory is added when the
    // directory is written.
    out[t] = {e.checksum, static_cast<std::uint32_t>(buffer.size()), static_cast<std::uint32_t>(data.size())};
    buffer += data;
    pad4(buffer);
  }

  std::string_view oldGlyf = tableData(font, dir["glyf"]);
  std::string_view oldLoca = tableData(font, dir["loca"]);
  // The short form of loca stores half the offset, hence the doubling.
  auto locaAt = [&](std::uint32_t g) -> std::uint32_t {
    return longLoca ? be32(oldLoca, 4 * g) : 2 * be16(oldLoca, 2 * g);
  };
  // One entry more than there are glyphs, because a glyph's length is the distance to the next
  // entry.
  if (oldLoca.size() < (longLoca ? 4u : 2u) * (glyphCount + 1))
    return std::nullopt;
  auto glyphData = [&](std::uint32_t g) -> std::optional<std::string_view> {
    std::uint32_t from = locaAt(g), to = locaAt(g + 1);
    if (to < from || to > oldGlyf.size())
      return std::nullopt;
    return oldGlyf.substr(from, to - from);
  };

  // First mapped code of each glyph decides whether it is kept.
  std::map<std::uint16_t, std::uint32_t> firstCode;
  for (std::size_t i = 0; i < cmap.glyphs.size(); ++i)
    firstCode.emplace(cmap.glyphs[i], cmap.codes[i]);
  std::set<std::uint32_t> keep;
  for (std::uint32_t g = 0; g < glyphCount; ++g) {
    auto fc = firstCode.find(static_cast<std::uint16_t>(g));
    // erase tests and removes in one step. `used` was passed by value, so the caller's set is not
    // affected.
    if (fc != firstCode.end() && used.erase(fc->second))
      keep.insert(g);
  }
  // Follows components of components. Only glyphs newly added to keep are queued, so shared parts
  // are visited once and circular references come to an end.
  for (std::vector<std::uint32_t> pending(keep.begin(), keep.end()); !pending.empty();) {
    const std::uint32_t g = pending.back();
    pending.pop_back();
    auto data = glyphData(g);
    if (!data)
      return std::nullopt;
    // A contour count of -1, read here as 0xFFFF, marks a composite glyph. Glyphs without data,
    // such as a space, have nothing to follow.
    if (data->size() < 2 || be16(*data, 0) != 0xFFFF)
      continue;
    if (components == TgtCompositeGlyphs::cgAbandon)
      return std::nullopt; // composite glyphs refer to glyphs the subset may drop
    auto parts = ComponentGlyphs(*data);
    if (!parts)
      return std::nullopt;
    for (std::uint32_t part : *parts) {
      if (part >= glyphCount)
        return std::nullopt;
      if (keep.insert(part).second)
        pending.push_back(part);
    }
  }

  std::string glyf, loca;
  auto appendLoca = [&] {
    if (longLoca)
      put32(loca, static_cast<std::uint32_t>(glyf.size()));
    else
      put16(loca, static_cast<std::uint32_t>(glyf.size() / 2));
  };
  for (std::uint32_t g = 0; g < glyphCount; ++g) {
    // Written before the glyph is added, so the entry is its start. A dropped glyph adds nothing,
    // and its entry equals the next one.
    appendLoca();
    if (keep.count(g))
      glyf += *glyphData(g);
  }
  appendLoca();
  // Lengths are taken before padding, as the directory wants the real table size.
  std::uint32_t glyfLen = static_cast<std::uint32_t>(glyf.size()),
                locaLen = static_cast<std::uint32_t>(loca.size());
  std::uint32_t glyfSum = TableChecksum(glyf), locaSum = TableChecksum(loca);
  pad4(glyf);
  pad4(loca);

  const std::uint32_t base = 12 + 16 * 10;
  out["glyf"] = {glyfSum, static_cast<std::uint32_t>(buffer.size()), glyfLen};
  out["loca"] = {locaSum, static_cast<std::uint32_t>(buffer.size() + glyf.size()), locaLen};

  std::string file;
  put32(file, 0x00010000);
  put16(file, 10);
  // Search fields for ten tables: the largest power of two is 8, so 8 * 16 = 128, its logarithm is
  // 3, and 160 - 128 = 32 remains.
  put16(file, 128);
  put16(file, 3);
  put16(file, 32);
  for (const char* tag : kTags) {
    const TTableEntry& e = out[tag];
    file += tag;
    put32(file, e.checksum);
    put32(file, base + e.offset);
    put32(file, e.length);
  }
  std::size_t headAt = base + out["head"].offset;
  // The order must match the offsets given above: the copied tables, then glyf, then loca.
  file += buffer;
  file += glyf;
  file += loca;
  // Unsigned arithmetic wraps as intended here: with this value in place the whole file sums to
  // 0xB1B0AFBA.
  set32(file, headAt + 8, 0xB1B0AFBAu - TableChecksum(file));
  return file;
}

} // namespace qb
