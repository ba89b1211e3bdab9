#pragma once
// The faces that draw the characters a chosen face lacks: fontconfig's choice among the installed
// outline faces that are not colour faces, at the chosen face's size, weight and slant. A
// character gets one answer per style for the whole process, so every page format and every
// thread draw it with the same face; answers are kept and read without a lock.
#include "platform/gfx/Fonts.h"

#include <string>
#include <string_view>
#include <vector>

namespace qb {

// Combining marks (U+0300..U+036F and the other combining blocks): drawn over their base
// character and taking no width of their own.
bool IsCombiningMark(char32_t c);
// Characters with nothing to draw (controls, joiners, variation selectors): never a fallback's.
bool IsInvisibleChar(char32_t c);

// The face that draws c in place of `face`: a fallback face when `face` lacks c and an installed
// face holds it, null otherwise (`face` draws it, a missing glyph when it lacks it).
TFontFacePtr FallbackFace(const TFontFace& face, char32_t c);

// A stretch of text drawn with one face.
struct TFaceRun {
  TFontFacePtr face;
  std::size_t begin = 0, end = 0;
};

// Text cut into runs of one face each; a combining mark stays in its base character's run when
// that face holds it. Characters no installed face holds stay with `face` and, when `missing` is
// given, are added to it (each once).
std::vector<TFaceRun> SplitByFace(const TFontFacePtr& face, std::u32string_view text,
                                  std::u32string* missing = nullptr);

// The warning for characters no installed face holds, naming the file written and each character.
std::string MissingCharsNotice(const std::string& file, std::u32string_view chars);

} // namespace qb
