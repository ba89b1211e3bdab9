/*
 * Finds another font for characters that a face has no glyph for, and cuts text into runs that are
 * each drawn with one face. For a given family, weight, slant and pitch, fontconfig ranks the
 * installed fonts once; the ranked list is kept for the life of the process and remembers its
 * answer for each character asked. A family from the list is only a proposal: the face opened for
 * it must prove that it holds the character. Threads share the lists, with a mutex around their
 * creation and atomic slots for the answers.
 */
#include "platform/gfx/FontFallback.h"

#include "platform/base/CodePage.h"
#include "platform/gfx/LazyCodeTable.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace qb {

// Tests five blocks of marks. Marks that sit inside a script's own block, such as U+05B0, are not
// matched and go through the ordinary lookup.
bool IsCombiningMark(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Covers controls, zero-width and direction characters, variation selectors and the byte order
// mark. The space U+0020 is not among them, because it has an advance.
bool IsInvisibleChar(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

namespace {

// The faces fontconfig ranks for one style, each family once, with the characters it holds.
class TFallbackList {
public:
  // The requested family goes in first and the generic one second, so fonts close to the request
  // rank ahead of the general choice.
  TFallbackList(const std::string& family, bool bold, bool italic, bool fixed) {
    FcInit();
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fixed ? "monospace" : "sans-serif"));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    // FcFalse turns trimming off, so fonts that add no new characters over earlier ones stay in
    // the list.
    FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &res);
    FcPatternDestroy(pat);
    // Without a set the list stays empty, and FamilyOf then answers null for every character.
    if (!set)
      return;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcBool outline = FcFalse, color = FcFalse;
      FcChar8* name = nullptr;
      FcCharSet* chars = nullptr;
      if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline)
        continue;
      // Colour fonts are passed over; a font that does not state the property counts as not
      // coloured.
      if (FcPatternGetBool(p, FC_COLOR, 0, &color) == FcResultMatch && color)
        continue;
      if (FcPatternGetString(p, FC_FAMILY, 0, &name) != FcResultMatch || !name ||
          FcPatternGetCharSet(p, FC_CHARSET, 0, &chars) != FcResultMatch || !chars)
        continue;
      std::string f = reinterpret_cast<const char*>(name);
      // Regular and bold of one family are separate fonts in the set; the first one met ranks
      // highest and is kept.
      if (std::any_of(candidates_.begin(), candidates_.end(), [&](const auto& c) { return c.family == f; }))
        continue;
      // The name is a copy and the character set holds its own reference, so both outlast the font
      // set destroyed below. The destructor gives the reference back.
      candidates_.push_back({std::move(f), FcCharSetCopy(chars)});
    }
    FcFontSetDestroy(set);
  }
  ~TFallbackList() {
    for (auto& c : candidates_)
      FcCharSetDestroy(c.chars);
  }
  TFallbackList(const TFallbackList&) = delete;
  TFallbackList& operator=(const TFallbackList&) = delete;

  // The family holding c, or null; the answer is kept for the next asker.
  const std::string* FamilyOf(char32_t c) {
    if (c > 0x10FFFF)
      return nullptr;
    std::atomic<int>& slot = answers_.Slot(c);
    int k = slot.load(std::memory_order_relaxed);
    // Two threads may search for the same character at once, but both reach the same result, so
    // relaxed order is enough. A failed search is stored as -1 and is not repeated.
    if (k == TLazyCodeTable::kUnknown) {
      k = -1;
      for (std::size_t i = 0; i < candidates_.size() && k < 0; ++i)
        if (FcCharSetHasChar(candidates_[i].chars, c))
          k = static_cast<int>(i);
      slot.store(k, std::memory_order_relaxed);
    }
    return k < 0 ? nullptr : &candidates_[static_cast<std::size_t>(k)].family;
  }

private:
  struct Candidate {
    std::string family;
    FcCharSet* chars;
  };
  std::vector<Candidate> candidates_; // fixed once made
  TLazyCodeTable answers_;
};

TFallbackList& fallbackList(const TFontFace& face) {
  const TLogFont& lf = face.Request();
  // The metrics bit is named backwards in GDI: TMPF_FIXED_PITCH is set for fonts of variable
  // pitch, hence the negation.
  const bool fixed = (lf.PitchAndFamily & 3) == 1 || (lf.PitchAndFamily & 0xF0) == FF_MODERN ||
                     !(face.Metrics().PitchAndFamily & TMPF_FIXED_PITCH);
  using Key = std::tuple<std::string, bool, bool, bool>;
  // Asked for character after character with one face: the last list is checked without a copy.
  thread_local const Key* lastKey = nullptr;
  thread_local TFallbackList* last = nullptr;
  // A hit returns without taking the mutex. The remembered pointers stay valid because map nodes
  // do not move and nothing is erased from lists.
  if (last && std::get<0>(*lastKey) == face.FamilyName() && std::get<1>(*lastKey) == (lf.Weight >= 600) &&
      std::get<2>(*lastKey) == lf.Italic && std::get<3>(*lastKey) == fixed)
    return *last;
  Key key{face.FamilyName(), lf.Weight >= 600, lf.Italic, fixed};
  static std::mutex m;
  static std::map<Key, std::unique_ptr<TFallbackList>> lists; // lives as long as the process
  std::lock_guard lock(m);
  auto it = lists.find(key);
  if (it == lists.end())
    it = lists
             .emplace(key, std::make_unique<TFallbackList>(std::get<0>(key), std::get<1>(key),
                                                           std::get<2>(key), fixed))
             .first;
  lastKey = &it->first;
  last = it->second.get();
  return *last;
}

bool holds(const TFontFace& face, char32_t c) {
  return face.GlyphIndex(c) != 0;
}

// The fallback family for c, or null when the face itself draws it.
const std::string* fallbackFamily(const TFontFace& face, TFallbackList& list, char32_t c) {
  if (c < 0x80 || IsInvisibleChar(c) || face.IsSymbol() || holds(face, c))
    return nullptr;
  const std::string* family = list.FamilyOf(c);
  // If the list names the face's own family, asking for it again would not help, so that counts as
  // no fallback.
  return family && *family != face.FamilyName() ? family : nullptr;
}

const std::string* fallbackFamily(const TFontFace& face, char32_t c) {
  return fallbackFamily(face, fallbackList(face), c);
}

TFontFacePtr faceOfFamily(const TFontFace& face, const std::string& family, char32_t c) {
  TLogFont lf = face.Request();
  lf.FaceName = family;
  lf.CharSet = DEFAULT_CHARSET;
  TFontFacePtr alt = GetFontFace(lf, face.Ppi());
  // Asking for a family does not ensure getting it, so the glyph is looked up in the face that
  // actually came back.
  return holds(*alt, c) ? alt : nullptr;
}

} // namespace

TFontFacePtr FallbackFace(const TFontFace& face, char32_t c) {
  const std::string* family = fallbackFamily(face, c);
  return family ? faceOfFamily(face, *family, c) : nullptr;
}

// Returns half-open runs that follow one another and cover the whole text; empty text gives none.
// If the face lacks only the middle one of three characters, the runs are 0 to 1, 1 to 2 and 2 to
// 3, the middle one with the fallback face. Characters no font holds stay with the original face
// and are added to missing if it is given.
std::vector<TFaceRun> SplitByFace(const TFontFacePtr& face, std::u32string_view text,
                                  std::u32string* missing) {
  std::vector<TFaceRun> runs;
  const TFontFace* current = nullptr;
  auto add = [&](const TFontFacePtr& f, std::size_t i) {
    if (!runs.empty() && current == f.get()) {
      runs.back().end = i + 1;
      return;
    }
    runs.push_back({f, i, i + 1});
    current = f.get();
  };
  TFallbackList* list = nullptr;
  const std::string* lastFamily = nullptr;
  TFontFacePtr lastFace;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (IsInvisibleChar(c)) {
      // Nothing to draw: it joins whichever run it follows.
      if (runs.empty())
        add(face, i);
      else
        runs.back().end = i + 1;
      continue;
    }
    if (c < 0x80 || face->IsSymbol()) {
      add(face, i); // blanks too: they advance as the layout measured them
      continue;
    }
    // A mark stays with the face of the character before it where possible, since a mark drawn
    // from another font would not sit properly on its base.
    if (IsCombiningMark(c) && current && holds(*current, c)) {
      runs.back().end = i + 1;
      continue;
    }
    if (holds(*face, c)) {
      add(face, i);
      continue;
    }
    // Consecutive characters mostly share their fallback: its face is looked up once.
    if (!list)
      list = &fallbackList(*face);
    // The face lacks c (checked above): the family is the list's, unless that is the face's own.
    const std::string* family = list->FamilyOf(c);
    // Comparing pointers is enough here, because a list keeps one string per family and never
    // moves it.
    if (family && (family == lastFamily || *family != face->FamilyName())) {
      if (family != lastFamily) {
        lastFace = faceOfFamily(*face, *family, c);
        // After a failed attempt nothing is remembered, so the next character tries the family
        // afresh with its own glyph.
        lastFamily = lastFace ? family : nullptr;
      }
      if (lastFace && holds(*lastFace, c)) {
        add(lastFace, i);
        continue;
      }
    }
    // Each missing character is noted once, in order of first appearance.
    if (missing && missing->find(c) == std::u32string::npos)
      *missing += c;
    add(face, i);
  }
  return runs;
}

// Builds one line for the user, with entries such as U+0416 followed by the character itself in
// quotes, separated by commas.
std::string MissingCharsNotice(const std::string& file, std::u32string_view chars) {
  std::string list;
  for (char32_t c : chars) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    list += (list.empty() ? "" : ", ") + std::string(code) + " \"" + Utf32ToUtf8(std::u32string(1, c)) + "\"";
  }
  return file + ": no installed font holds " + list + "; drawn as the font's missing glyph";
}

} // namespace qb
