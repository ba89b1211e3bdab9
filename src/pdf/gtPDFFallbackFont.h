#pragma once
// A face drawing the characters the chosen font lacks, written as a composite font of its own:
// glyph indices as codes, the glyphs the document uses embedded as a subset (TrueType outlines,
// or the compact outlines of OpenType faces), and a ToUnicode map so text extracts exactly.
#include "pdf/gtPDFFont.h"
#include "platform/gfx/Fonts.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

class TgtPDFFallbackFont {
public:
  TgtPDFFallbackFont(TFontFacePtr face, int objectNumber);

  const std::string& FamilyName() const { return face_->FamilyName(); }
  bool Holds(const TFontFace& face) const;
  int ObjectNumber() const { return objectNumber_; }
  // Two bytes per character appended to out for a literal string, each recorded as used.
  void AppendGlyphs(std::string& out, std::u32string_view text);
  // Advance of the glyph drawing c as the font declares it, thousandths of the em.
  int WidthOf(char32_t c) const;

  // `name` is the resource name the pages use.
  void WriteObjects(TgtPDFFontOutput& out, const std::string& name);

private:
  std::string ToUnicodeCMap() const;
  std::string EmbeddedFile(bool& compact) const;
  int glyphWidth(unsigned glyph) const;

  TFontFacePtr face_;
  int objectNumber_;
  std::vector<char32_t> used_; // by glyph: the first character drawn with it, 0 unused
  std::set<unsigned> marks_;   // glyphs of combining marks: no advance
  std::vector<std::uint8_t> hmtx_;
  unsigned numHMetrics_ = 0, unitsPerEm_ = 1000;
};

} // namespace qb
