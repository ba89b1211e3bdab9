#pragma once
// TrueType file reading for embedding: the Unicode character map, glyph advances and the subset
// rebuilt from the glyphs a document uses.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct TTableEntry {
  std::uint32_t checksum = 0, offset = 0, length = 0;
};

// The table directory of an SFNT file; empty when the data is not one.
std::map<std::string, TTableEntry> ReadTableDirectory(std::string_view font);

// The (glyph, code) pairs of the platform 3 encoding 1 format 4 subtable, in segment order.
struct TgtCharacterMap {
  std::vector<std::uint16_t> glyphs;
  std::vector<std::uint32_t> codes;
  bool empty() const { return glyphs.empty(); }
  void Add(std::uint16_t glyph, std::uint32_t code);
  // Glyph for a code (its first mapping), or nullopt.
  std::optional<std::uint16_t> GlyphOf(std::uint32_t code) const;

private:
  std::map<std::uint32_t, std::uint16_t> index_;
};
TgtCharacterMap ReadCharacterMap(std::string_view font);

// Advance of each horizontal metrics record in thousandths of the em, by glyph index.
std::vector<int> ReadGlyphWidths(std::string_view font);

// The TrueType checksum: sum of big-endian 32-bit words, zero-padded.
std::uint32_t TableChecksum(std::string_view data);

// The glyphs a composite glyph (contour count -1) is made of, in its order; nullopt when damaged.
std::optional<std::vector<std::uint32_t>> ComponentGlyphs(std::string_view glyph);

// What a subset does with a kept composite glyph: give up (the whole face is embedded instead), or
// keep the glyphs it is made of too, through every level.
enum class TgtCompositeGlyphs : std::uint8_t { cgAbandon, cgKeepComponents };

// The subset keeping only the glyphs whose first mapped code is in `used` (glyph numbers stay as
// they are, dropped glyphs become empty); nullopt when it cannot be built (a composite glyph under
// cgAbandon, a damaged file).
std::optional<std::string> BuildSubsetFont(std::string_view font, const TgtCharacterMap& cmap,
                                           std::set<std::uint32_t> used,
                                           TgtCompositeGlyphs components = TgtCompositeGlyphs::cgAbandon);

} // namespace qb
