/*
 * Turns a font request (name, height, weight, style, charset) into a measured face, and supplies
 * text extents, drawing faces and raw font bytes from it. GetFontFace looks first in a short
 * per-thread list, then in a shared cache, and on a miss buildFace lets fontconfig pick a file and
 * FreeType measure it for the current text code page. Byte widths and metrics are fixed when the
 * face is built; widths and glyph indices of other code points are filled in on first use.
 * Measuring and drawing use separate FreeType libraries with separate locks. Those locks are not
 * recursive, so helpers that expect a lock must not take it again.
 */
#include "platform/gfx/Fonts.h"

#include "platform/base/CodePage.h"
#include "platform/gfx/FontFallback.h"
#include "platform/gfx/GfxError.h"
#include "platform/gfx/LazyCodeTable.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

namespace qb {

namespace {

// 0 means not decided yet. Stored values pass through clampPpi, whose lowest result is 24, so a
// setting can't be mistaken for that mark.
std::atomic<int> gPpi{0};

int clampPpi(int v) {
  return std::clamp(v, 24, 2400);
}

// The variable counts only when the whole string is a positive number: "120" gives 120, "120dpi"
// leaves *end at 'd' and falls through to 96, and "10" is raised to 24 by clampPpi.
int initialPpi() {
  if (const char* env = std::getenv("QUORBEL_SCREEN_PPI")) {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && v > 0)
      return clampPpi(static_cast<int>(v));
  }
  return 96;
}

// Zero or a negative value asks for the screen's resolution; others are clamped to the same range
// as the setting.
int resolvePpi(int ppi) {
  return ppi > 0 ? clampPpi(ppi) : ScreenPPI();
}

// Converts font units to pixels, halves rounded away from zero: 1854 units at 16 pixels per em of
// 2048 units is 14.48, so 14. An em of zero gives 0 instead of a division by zero.
int scaleRound(long long v, int ppem, int upem) {
  if (upem <= 0)
    return 0;
  double r = static_cast<double>(v) * ppem / upem;
  return static_cast<int>(std::lround(r));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void putBe16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) {
  v[at] = static_cast<std::uint8_t>(x >> 8);
  v[at + 1] = static_cast<std::uint8_t>(x);
}
void putBe32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  putBe16(v, at, static_cast<std::uint16_t>(x >> 16));
  putBe16(v, at + 2, static_cast<std::uint16_t>(x));
}

// --- code pages ---------------------------------------------------------------------------

struct CodePageTable {
  std::array<char32_t, 256> chars{};
};

// Returns a reference that outlives the lock: map nodes do not move when others are added, and
// entries are not erased or changed once stored.
const CodePageTable& codePageTable(int cp) {
  static std::mutex m;
  static std::map<int, CodePageTable> tables;
  std::lock_guard lock(m);
  auto it = tables.find(cp);
  if (it != tables.end())
    return it->second;
  CodePageTable t;
  // Starting from the identity decides what failures give: a code page iconv doesn't know, or a
  // byte it can't convert, keeps the byte's own value as its code point. Bytes below 0x80 are not
  // converted at all.
  for (int b = 0; b < 256; ++b)
    t.chars[b] = static_cast<char32_t>(b);
  std::string name = "CP" + std::to_string(cp);
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (int b = 0x80; b < 256; ++b) {
      char in = static_cast<char>(b);
      char out[8] = {};
      char* ip = &in;
      char* op = out;
      std::size_t il = 1, ol = sizeof out;
      // Resets the conversion state, so a lead byte left incomplete by the previous round can't
      // combine with this one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Four of the eight output bytes must remain, meaning exactly one UTF-32 unit was written. A
      // lone lead byte of a double-byte page fails here and keeps its identity value.
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && ol == 4) {
        std::uint32_t c = static_cast<std::uint8_t>(out[0]) | static_cast<std::uint8_t>(out[1]) << 8 |
                          static_cast<std::uint8_t>(out[2]) << 16 | static_cast<std::uint32_t>(out[3]) << 24;
        t.chars[b] = static_cast<char32_t>(c);
      }
    }
    iconv_close(cd);
  }
  return tables.emplace(cp, t).first->second;
}

// --- FreeType and fontconfig ----------------------------------------------------------------

// Every FreeType call goes through this lock: faces are created rarely and measured once.
std::mutex gFtMutex;

FT_Library ftLibrary() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0)
      throw EGfxError("FreeType could not be initialised");
    // The classic full hinter rounds advances the way the screen text functions do.
    FT_UInt v35 = TT_INTERPRETER_VERSION_35;
    // Set on the library before a face is opened from it, so that the measured advances all come
    // from the same interpreter.
    FT_Property_Set(l, "truetype", "interpreter-version", &v35);
    return l;
  }();
  return lib;
}

// Held by matchFace and InstalledFaceNames for their whole run. buildFace finishes its fontconfig
// work before it takes gFtMutex, so the two are not nested.
std::mutex gFcMutex;

void fcInit() {
  static bool ok = FcInit();
  if (!ok)
    throw EGfxError("fontconfig could not be initialised");
}

struct MatchResult {
  std::string file;
  int index = 0;
  std::string family;
  bool exact = false;
  bool named = false;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
};

// Copies the string, because fontconfig's pointer belongs to the pattern and dies with it. Returns
// an empty string when there is no n-th value, which is how matchFace's family loop ends.
std::string fcString(FcPattern* p, const char* obj, int n = 0) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, obj, n, &s) == FcResultMatch && s)
    return reinterpret_cast<char*>(s);
  return {};
}

// Asks for the name first and a generic family second, so an unknown name still lands on a face of
// roughly the right kind. Throws when fontconfig finds nothing or the match has no file. Weight
// and slant report what was found, not what was asked; buildFace compares the two to decide on
// synthesis.
MatchResult matchFace(const std::string& name, bool bold, bool italic, std::uint8_t pitchAndFamily) {
  std::lock_guard lock(gFcMutex);
  fcInit();
  FcPattern* pat = FcPatternCreate();
  if (!name.empty())
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  const char* generic = "sans-serif";
  std::uint8_t family = pitchAndFamily & 0xF0;
  // Fixed pitch in the low two bits wins over the family in the high four: a fixed-pitch FF_ROMAN
  // request gets "monospace".
  if ((pitchAndFamily & 3) == 1 || family == FF_MODERN)
    generic = "monospace";
  else if (family == FF_ROMAN)
    generic = "serif";
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Both substitutions have to run before FcFontMatch: the first applies the configured aliases,
  // the second fills in the properties the pattern leaves open.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  MatchResult r;
  if (!m)
    throw EGfxError("no font is installed (fontconfig found none for \"" + name + "\")");
  r.file = fcString(m, FC_FILE);
  FcPatternGetInteger(m, FC_INDEX, 0, &r.index);
  FcPatternGetInteger(m, FC_WEIGHT, 0, &r.weight);
  FcPatternGetInteger(m, FC_SLANT, 0, &r.slant);
  r.family = fcString(m, FC_FAMILY);
  std::string want = lower(name);
  // A font can carry several family names, for instance one per language, and any of them makes
  // the match exact, whatever the case. An empty request never does, since the loop stops at the
  // first empty name.
  for (int i = 0;; ++i) {
    std::string f = fcString(m, FC_FAMILY, i);
    if (f.empty())
      break;
    if (lower(f) == want)
      r.exact = true;
  }
  FcPatternDestroy(m);
  if (r.file.empty())
    throw EGfxError("no font file found for \"" + name + "\"");
  return r;
}

// The family fontconfig falls back to for a generic name (what an unknown face gets).
std::string fallbackFamily(std::uint8_t pitchAndFamily) {
  static std::mutex m;
  static std::map<std::uint8_t, std::string> known;
  // Keeps just the pitch and family bits that matchFace reads, so values that differ in other bits
  // share an entry.
  std::uint8_t key = pitchAndFamily & 0xF3;
  {
    std::lock_guard lock(m);
    if (auto it = known.find(key); it != known.end())
      return it->second;
  }
  // Runs without the map's lock. Two threads may both do the match; emplace then keeps the first
  // answer.
  std::string f = matchFace("", false, false, pitchAndFamily).family;
  std::lock_guard lock(m);
  return known.emplace(key, f).first->second;
}

// The first call, with no buffer, asks for the length and the second fetches the bytes. A missing,
// empty or unreadable table comes back as an empty vector. The caller holds gFtMutex.
std::vector<std::uint8_t> sfntTable(FT_Face face, FT_ULong tag) {
  FT_ULong len = 0;
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &len) != 0 || len == 0)
    return {};
  std::vector<std::uint8_t> buf(len);
  if (FT_Load_Sfnt_Table(face, tag, 0, buf.data(), &len) != 0)
    return {};
  return buf;
}

// Ascent and descent the font's VDMX table fixes for a pixel size (as the screen uses them).
bool vdmxLookup(const std::vector<std::uint8_t>& t, int ppem, int& ascent, int& descent) {
  // Every offset is checked against the table's size before it is read, as the table comes
  // straight from the font file. With 2 ratios, the ratio records end at 6 + 8 = 14 and their
  // offsets at 18.
  if (t.size() < 6)
    return false;
  unsigned numRatios = be16(&t[4]);
  std::size_t ratEnd = 6 + static_cast<std::size_t>(numRatios) * 4;
  std::size_t offEnd = ratEnd + static_cast<std::size_t>(numRatios) * 2;
  if (offEnd > t.size())
    return false;
  for (unsigned i = 0; i < numRatios; ++i) {
    const std::uint8_t* rat = &t[6 + i * 4];
    // Ratio 0:0:0 matches every aspect; 1:1 the square pixels of a screen.
    bool fits = (rat[1] == 0 && rat[2] == 0) || (rat[2] <= 1 && rat[3] >= 1 && rat[1] >= 1);
    if (!fits)
      continue;
    std::size_t off = be16(&t[ratEnd + i * 2]);
    if (off + 4 > t.size())
      return false;
    unsigned recs = be16(&t[off]);
    if (off + 4 + static_cast<std::size_t>(recs) * 6 > t.size())
      return false;
    for (unsigned k = 0; k < recs; ++k) {
      const std::uint8_t* e = &t[off + 4 + k * 6];
      // The table stores the lower bound as a signed value, negative below the baseline; it is
      // negated because descents here are positive downwards.
      if (be16(e) == ppem) {
        ascent = static_cast<std::int16_t>(be16(e + 2));
        descent = -static_cast<std::int16_t>(be16(e + 4));
        return true;
      }
    }
    // The first ratio that fits decides. If its group has no record for this size, the caller
    // scales the ascent and descent itself.
    return false;
  }
  return false;
}

// The hdmx widths for a pixel size, when the font carries a record for it.
const std::uint8_t* hdmxWidths(const std::vector<std::uint8_t>& t, int ppem, unsigned numGlyphs) {
  if (t.size() < 8)
    return nullptr;
  unsigned n = be16(&t[2]);
  std::uint32_t recSize = be32(&t[4]);
  // A record holds the size, the maximum width and one byte per glyph. Refusing shorter records is
  // what lets callers index the result with any glyph below numGlyphs.
  if (recSize < numGlyphs + 2)
    return nullptr;
  for (unsigned i = 0; i < n; ++i) {
    std::size_t off = 8 + static_cast<std::size_t>(i) * recSize;
    if (off + recSize > t.size())
      return nullptr;
    // The pointer returned leads into t and is good only as long as t is unchanged; it skips the
    // two leading bytes, so index 0 is glyph 0.
    if (t[off] == ppem)
      return &t[off + 2];
  }
  return nullptr;
}

// A fixed pitch overrides the serif style. With p[0] = 2 and no fixed pitch, p[1] = 11 gives
// FF_SWISS and p[1] = 2 gives FF_ROMAN.
std::uint8_t familyBits(const TPanose& p, bool fixed) {
  switch (p[0]) {
  case 2:
    if (fixed || p[3] == 9)
      return FF_MODERN;
    return (p[1] >= 11 && p[1] <= 13) ? FF_SWISS : FF_ROMAN;
  case 3:
    return FF_SCRIPT;
  case 4:
  case 5:
    return FF_DECORATIVE;
  default:
    return fixed ? FF_MODERN : FF_DONTCARE;
  }
}

// Maps set bits to charsets in table order: 0x5 has bits 0 and 2 set and gives 0 and 204. The
// order matters, since buildFace reports the first entry when the wanted charset is not among
// them.
std::vector<TFontCharset> charsetsOfCodePageRange(std::uint32_t r1) {
  static const std::pair<int, TFontCharset> bits[] = {
      {0, 0},    {1, 238},  {2, 204},  {3, 161},  {4, 162},  {5, 177},  {6, 178}, {7, 186}, {8, 163},
      {16, 222}, {17, 128}, {18, 134}, {19, 129}, {20, 136}, {21, 130}, {29, 77}, {31, 2}};
  std::vector<TFontCharset> out;
  for (auto [bit, cs] : bits)
    if (r1 & (1u << bit))
      out.push_back(cs);
  return out;
}

} // namespace

// --- settings -------------------------------------------------------------------------------

int ScreenPPI() {
  int v = gPpi.load();
  if (v == 0) {
    int init = initialPpi();
    // Stores the initial value only if gPpi is still 0, so a SetScreenPPI running at the same
    // moment is not overwritten; the second load picks up whichever value won.
    gPpi.compare_exchange_strong(v, init);
    v = gPpi.load();
  }
  return v;
}
void SetScreenPPI(int ppi) {
  gPpi.store(clampPpi(ppi));
}
double PixelsPerPoint() {
  return ScreenPPI() / 72.0;
}
int TextCodePage() {
  return AnsiCodePage();
}
void SetTextCodePage(int codePage) {
  SetAnsiCodePage(codePage);
}

// One character per byte, so positions in the result equal byte positions in the input.
std::u32string DecodeText(std::string_view bytes) {
  const auto& t = codePageTable(TextCodePage());
  std::u32string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes)
    out.push_back(t.chars[b]);
  return out;
}

TLogFont LogFontOf(const TFont& font, int ppi) {
  ppi = resolvePpi(ppi);
  TLogFont lf;
  // Sizes read from files can be absurd; keep the pixel height representable.
  const long px = std::lround(font.Size * static_cast<double>(ppi) / 72.0);
  // A negative height asks for the em size, a positive one for the whole cell. 12 points at 96 ppi
  // is 16 pixels, stored as -16. The clamp is symmetric because INT_MIN could not be negated.
  lf.Height = -static_cast<int>(std::clamp(px, -long(INT_MAX), long(INT_MAX)));
  lf.Escapement = lf.Orientation = font.Orientation;
  lf.Weight = font.bold() ? FW_BOLD : FW_NORMAL;
  lf.Italic = font.italic();
  lf.Underline = font.underline();
  lf.StrikeOut = font.strikeOut();
  lf.CharSet = font.Charset;
  lf.PitchAndFamily = font.Pitch == TFontPitch::fpFixed ? 1 : font.Pitch == TFontPitch::fpVariable ? 2 : 0;
  lf.FaceName = font.Name;
  return lf;
}

TFont FontOfLogFont(const TLogFont& lf, int ppi) {
  ppi = resolvePpi(ppi);
  TFont f;
  f.Name = lf.FaceName;
  // Undoes LogFontOf: -16 at 96 ppi gives -12, and abs makes it 12 points.
  f.Size = std::abs(static_cast<int>(std::lround(lf.Height * 72.0 / ppi)));
  // 600 is also where buildFace and cachedFace draw the line between regular and bold.
  f.Style = static_cast<TFontStyles>((lf.Weight >= 600 ? fsBold : 0) | (lf.Italic ? fsItalic : 0) |
                                     (lf.Underline ? fsUnderline : 0) | (lf.StrikeOut ? fsStrikeOut : 0));
  f.Charset = lf.CharSet;
  f.Pitch = (lf.PitchAndFamily & 3) == 1   ? TFontPitch::fpFixed
            : (lf.PitchAndFamily & 3) == 2 ? TFontPitch::fpVariable
                                           : TFontPitch::fpDefault;
  f.Orientation = lf.Escapement;
  return f;
}

// --- the face ---------------------------------------------------------------------------------

class TFontFaceImpl {
public:
  TLogFont request;
  int ppi = 96;
  MatchResult match;
  FT_Face ft = nullptr;
  int ppem = 0;
  bool trueType = false, symbol = false, synthBold = false, synthItalic = false;
  TFontMetrics metrics;
  std::optional<TOutlineMetrics> outline;
  std::array<int, 256> widths{};
  std::array<int, 256> latinWidths{}; // of code points U+0000..U+00FF
  std::array<char32_t, 256> byteChars{};
  std::vector<std::uint8_t> hdmx;
  std::vector<TFontCharset> charsets;
  // Advances and glyph indices of code points, filled lazily and read without a lock.
  mutable TLazyCodeTable wideWidths;
  mutable TLazyCodeTable glyphIndices;

  // Takes gFtMutex, so the last reference to a face must not be dropped by code holding that lock.
  // Cache eviction destroys faces under gCacheMutex; for that reason gCacheMutex must not be taken
  // while gFtMutex is held.
  ~TFontFaceImpl() {
    std::lock_guard lock(gFtMutex);
    if (ft)
      FT_Done_Face(ft);
  }

  // Under gFtMutex.
  unsigned glyphOf(char32_t c) const {
    // Symbol fonts keep their characters at U+F000 and up, so 0x41 is tried as 0xF041 first and as
    // itself if that has no glyph. A result of 0 is the missing glyph.
    if (symbol && c < 0x100) {
      if (FT_UInt g = FT_Get_Char_Index(ft, 0xF000 + c))
        return g;
    }
    return FT_Get_Char_Index(ft, c);
  }

  // Gives whole pixels at the face's size, and needs gFtMutex because FT_Load_Glyph overwrites the
  // face's shared glyph slot. The font's own hdmx width is preferred when there is a record for
  // this size; otherwise the hinted advance in 1/64 pixel is rounded, 544 (8.5 pixels) becoming 9.
  // A glyph that fails to load counts as 0, and synthesised bold adds one pixel.
  int advanceOfGlyph(unsigned g) const {
    unsigned numGlyphs = static_cast<unsigned>(ft->num_glyphs);
    if (!synthBold && !hdmx.empty() && g < numGlyphs) {
      if (const std::uint8_t* w = hdmxWidths(hdmx, ppem, numGlyphs))
        return w[g];
    }
    int adv = 0;
    if (FT_Load_Glyph(ft, g, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0)
      adv = static_cast<int>((ft->glyph->advance.x + 32) >> 6);
    return adv + (synthBold ? 1 : 0);
  }
};

namespace {

// Throws if no font file is found or it can't be opened. The steps depend on one another: the size
// and charmap must be set before a glyph is measured, and byteChars filled before widths.
std::unique_ptr<TFontFaceImpl> buildFace(const TLogFont& lf, int ppi) {
  auto d = std::make_unique<TFontFaceImpl>();
  d->request = lf;
  d->ppi = ppi;
  bool wantBold = lf.Weight >= 600;
  d->match = matchFace(lf.FaceName, wantBold, lf.Italic, lf.PitchAndFamily);
  // Tells a deliberate substitute from a last resort. A family reached through a fontconfig alias
  // counts as named, but the family that any unknown name of this pitch would get does not.
  d->match.named = d->match.exact || (!lf.FaceName.empty() &&
                                      lower(d->match.family) != lower(fallbackFamily(lf.PitchAndFamily)));

  // Declared after d on purpose: if something below throws, the lock is released first and
  // ~TFontFaceImpl can then take it without deadlock.
  std::lock_guard lock(gFtMutex);
  FT_Face face = nullptr;
  if (FT_New_Face(ftLibrary(), d->match.file.c_str(), d->match.index, &face) != 0)
    throw EGfxError("font file " + d->match.file + " could not be opened");
  d->ft = face;
  // Styles are synthesised only when fontconfig could not supply them: a bold request answered by
  // a demibold or heavier file is left as it is.
  d->synthBold = wantBold && d->match.weight < FC_WEIGHT_DEMIBOLD;
  d->synthItalic = lf.Italic && d->match.slant == FC_SLANT_ROMAN;

  // These pointers belong to the face and are null when the font lacks the table. FreeType marks
  // an absent OS/2 table with version 0xFFFF, hence the double check wherever os2 is read.
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  int upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  long winAsc = os2 && os2->version != 0xFFFF ? os2->usWinAscent : face->ascender;
  long winDesc = os2 && os2->version != 0xFFFF ? os2->usWinDescent : -face->descender;
  // The sum is a divisor below, so it must be positive. An em of 1000 units gets 800 above the
  // baseline and 200 below.
  if (winAsc + winDesc <= 0) {
    winAsc = upem * 8 / 10;
    winDesc = upem - winAsc;
  }

  int h = lf.Height;
  // No height means 12 points, 16 pixels at 96 ppi. The stored request keeps its 0.
  if (h == 0)
    h = -static_cast<int>(std::lround(12.0 * ppi / 72.0));
  // A negative height is the em size already. A positive one covers ascent plus descent and is
  // scaled down: 20 pixels with an em of 2048 and a cell of 2355 units give 17. Widening before
  // the negation keeps INT_MIN from overflowing.
  long long ppemWanted =
      h < 0 ? -static_cast<long long>(h) : std::llround(static_cast<double>(h) * upem / (winAsc + winDesc));
  // Absurd heights from outside metafiles are bounded; real pages stay far below.
  d->ppem = static_cast<int>(std::clamp<long long>(ppemWanted, 1, 8000));
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(d->ppem));

  for (int i = 0; i < face->num_charmaps; ++i)
    if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL)
      d->symbol = true;
  // glyphOf's lookups at 0xF000 depend on this charmap being the selected one.
  if (d->symbol)
    FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
  // Only fonts with TrueType outlines have a glyf table; an OpenType font with CFF outlines leaves
  // this false.
  d->trueType = !sfntTable(face, TTAG_glyf).empty();
  d->hdmx = sfntTable(face, TTAG_hdmx);
  if (os2 && os2->version != 0xFFFF)
    d->charsets = charsetsOfCodePageRange(static_cast<std::uint32_t>(os2->ulCodePageRange1));
  if (d->symbol && std::find(d->charsets.begin(), d->charsets.end(), SYMBOL_CHARSET) == d->charsets.end())
    d->charsets.push_back(SYMBOL_CHARSET);

  // The code page is baked into the face here. That is why it is part of the cache key: after
  // SetTextCodePage a new face is built and faces already handed out keep their old mapping.
  const auto& cpt = codePageTable(TextCodePage());
  for (int b = 0; b < 256; ++b)
    d->byteChars[b] = d->symbol ? static_cast<char32_t>(0xF000 + b) : cpt.chars[b];

  // Text metrics.
  TFontMetrics& m = d->metrics;
  int asc = 0, desc = 0;
  // The font's own per-size limits win over scaling, as rounding may miss them by a pixel. Scaled,
  // 1854 and 434 units of 2048 at 16 pixels give 14 and 3, a height of 17 and an internal leading
  // of 1.
  if (!vdmxLookup(sfntTable(face, TTAG_VDMX), d->ppem, asc, desc)) {
    asc = scaleRound(winAsc, d->ppem, upem);
    desc = scaleRound(winDesc, d->ppem, upem);
  }
  m.Ascent = asc;
  m.Descent = desc;
  m.Height = asc + desc;
  m.InternalLeading = m.Height - d->ppem;
  if (hhea) {
    // The line gap is reduced by whatever the Windows cell already has over the hhea height. With
    // equal heights and a gap of 67 units of 2048, 16 pixels give 0.52, so 1; a negative result
    // becomes 0.
    long extra = hhea->Line_Gap - ((winAsc + winDesc) - (hhea->Ascender - hhea->Descender));
    m.ExternalLeading = std::max(0, scaleRound(extra, d->ppem, upem));
  }
  bool fixed = FT_IS_FIXED_WIDTH(face) || (post && post->isFixedPitch != 0);
  TPanose panose{};
  if (os2 && os2->version != 0xFFFF)
    std::memcpy(panose.data(), os2->panose, 10);
  if (panose[0] == 2 && panose[3] == 9)
    fixed = true;
  m.Weight = d->synthBold ? FW_BOLD : (os2 && os2->version != 0xFFFF ? os2->usWeightClass : FW_NORMAL);
  m.Italic = lf.Italic;
  m.Underlined = lf.Underline;
  m.StruckOut = lf.StrikeOut;
  m.DigitizedAspectX = m.DigitizedAspectY = ppi;
  // TMPF_FIXED_PITCH means the reverse of its name in the Windows API: it is set for
  // variable-pitch fonts.
  m.PitchAndFamily =
      static_cast<std::uint8_t>((fixed ? 0 : TMPF_FIXED_PITCH) | (FT_IS_SCALABLE(face) ? TMPF_VECTOR : 0) |
                                (d->trueType ? TMPF_TRUETYPE : 0) | familyBits(panose, fixed));
  // DEFAULT_CHARSET stands for the text code page's charset. A font that declares no charsets is
  // taken to support the wanted one, while one that declares others reports its first.
  TFontCharset wanted = lf.CharSet == DEFAULT_CHARSET ? CharsetOfCodePage(TextCodePage()) : lf.CharSet;
  if (d->symbol)
    m.CharSet = SYMBOL_CHARSET;
  else if (d->charsets.empty() ||
           std::find(d->charsets.begin(), d->charsets.end(), wanted) != d->charsets.end())
    m.CharSet = wanted;
  else
    m.CharSet = d->charsets.front();
  if (d->symbol) {
    m.FirstChar = 0x1E;
    m.LastChar = 0xFF;
    m.DefaultChar = 0x1F;
  }

  for (int b = 0; b < 256; ++b)
    d->widths[b] = d->advanceOfGlyph(d->glyphOf(d->byteChars[b]));
  // Reuses the byte's width where byte and code point coincide, as for ASCII, and measures the
  // rest. These are this face's own glyphs; no fallback face is consulted here.
  for (int c = 0; c < 256; ++c)
    d->latinWidths[c] = d->byteChars[c] == static_cast<char32_t>(c) && !d->symbol
                            ? d->widths[c]
                            : d->advanceOfGlyph(d->glyphOf(static_cast<char32_t>(c)));
  int maxW = 0;
  for (int w : d->widths)
    maxW = std::max(maxW, w);
  // The average comes from the font if it states a positive one, otherwise from the width of 'x'.
  // For fixed-pitch fonts the next step replaces it with the measured width of a space, which is
  // free of scaling error.
  m.AveCharWidth = os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                       ? scaleRound(os2->xAvgCharWidth, d->ppem, upem)
                       : d->widths['x'];
  if (fixed)
    m.AveCharWidth = d->widths[' '];
  // The scaled maximum can fall below a hinted width actually measured, so the larger of the two
  // is reported.
  m.MaxCharWidth = hhea ? std::max(scaleRound(hhea->advance_Width_Max, d->ppem, upem), maxW) : maxW;

  if (FT_IS_SCALABLE(face)) {
    TOutlineMetrics o;
    o.Text = m;
    o.Panose = panose;
    o.EMSquare = static_cast<unsigned>(upem);
    auto sc = [&](long v) { return scaleRound(v, d->ppem, upem); };
    bool hasOs2 = os2 && os2->version != 0xFFFF;
    std::uint16_t sel = 0;
    if (lf.Italic)
      sel |= 1;
    if (lf.Underline)
      sel |= 2;
    if (lf.StrikeOut)
      sel |= 0x10;
    // Looks at the resulting weight, not the request, so a font that is bold by itself sets the
    // bit too. The regular bit 0x40 is used only when no other bit is set.
    if (m.Weight >= 600)
      sel |= 0x20;
    if (!sel)
      sel = 0x40;
    o.fsSelection = sel;
    o.fsType = hasOs2 ? os2->fsType : 0;
    if (hhea) {
      o.CharSlopeRise = hhea->caret_Slope_Rise;
      o.CharSlopeRun = hhea->caret_Slope_Run;
      o.MacAscent = sc(hhea->Ascender);
      o.MacDescent = sc(hhea->Descender);
      o.MacLineGap = static_cast<unsigned>(std::max(0, sc(hhea->Line_Gap)));
    }
    if (post)
      o.ItalicAngle = static_cast<int>(std::lround(post->italicAngle / 65536.0 * 10.0));
    if (d->synthItalic && o.ItalicAngle == 0)
      o.ItalicAngle = -120; // the slant synthesis uses
    o.Ascent = hasOs2 ? sc(os2->sTypoAscender) : m.Ascent;
    // Here the descent is negative below the baseline, unlike TFontMetrics, whose positive value
    // is negated when there is no OS/2 table.
    o.Descent = hasOs2 ? sc(os2->sTypoDescender) : -m.Descent;
    o.LineGap = hasOs2 ? static_cast<unsigned>(std::max(0, sc(os2->sTypoLineGap))) : 0;
    // The cap and x heights exist only from version 2 of the OS/2 table; older fonts get the
    // ascent and half of it.
    o.CapEmHeight = hasOs2 && os2->version >= 2 ? static_cast<unsigned>(sc(os2->sCapHeight))
                                                : static_cast<unsigned>(m.Ascent);
    o.XHeight = hasOs2 && os2->version >= 2 ? static_cast<unsigned>(sc(os2->sxHeight))
                                            : static_cast<unsigned>(m.Ascent / 2);
    // Left, top, right, bottom with y growing upwards, so yMax comes before yMin.
    if (head)
      o.FontBox = {sc(head->xMin), sc(head->yMax), sc(head->xMax), sc(head->yMin)};
    o.MinimumPPEM = head ? head->Lowest_Rec_PPEM : 0;
    if (hasOs2) {
      o.SubscriptSize = {sc(os2->ySubscriptXSize), sc(os2->ySubscriptYSize)};
      o.SubscriptOffset = {sc(os2->ySubscriptXOffset), sc(os2->ySubscriptYOffset)};
      o.SuperscriptSize = {sc(os2->ySuperscriptXSize), sc(os2->ySuperscriptYSize)};
      o.SuperscriptOffset = {sc(os2->ySuperscriptXOffset), sc(os2->ySuperscriptYOffset)};
      // At least one pixel, or the line would vanish at small sizes: 102 units of 2048 at 8 pixels
      // round to 0.
      o.StrikeoutSize = static_cast<unsigned>(std::max(1, sc(os2->yStrikeoutSize)));
      o.StrikeoutPosition = sc(os2->yStrikeoutPosition);
    } else {
      o.StrikeoutSize = static_cast<unsigned>(std::max(1, d->ppem / 20));
      o.StrikeoutPosition = m.Ascent / 3;
    }
    if (post) {
      o.UnderscoreSize = std::max(1, sc(post->underlineThickness));
      o.UnderscorePosition = sc(post->underlinePosition);
    } else {
      o.UnderscoreSize = std::max(1, d->ppem / 14);
      o.UnderscorePosition = -std::max(1, m.Descent / 2);
    }
    o.FamilyName = face->family_name ? face->family_name : d->match.family;
    o.StyleName = face->style_name ? face->style_name : "";
    o.FaceName = o.FamilyName;
    o.FullName =
        o.StyleName.empty() || o.StyleName == "Regular" ? o.FamilyName : o.FamilyName + " " + o.StyleName;
    d->outline = o;
  }
  return d;
}

// Ordering and equality both come from tie(), so a field added here must be added there as well,
// or faces that differ in it would be mixed up.
struct CacheKey {
  std::string face;
  int height, width, weightClass, ppi, codePage;
  bool italic, underline, strike;
  std::uint8_t charset, pitch;
  auto tie() const {
    return std::tie(face, height, width, weightClass, ppi, codePage, italic, underline, strike, charset,
                    pitch);
  }
  bool operator<(const CacheKey& o) const { return tie() < o.tie(); }
};

std::mutex gCacheMutex;
std::map<CacheKey, TFontFacePtr>& cache() {
  static std::map<CacheKey, TFontFacePtr> c;
  return c;
}
// A threshold for clearing out, not a hard cap: faces still in use are kept, so the cache can grow
// past it.
constexpr std::size_t kCacheLimit = 512;

} // namespace

// latinWidths_ points into the impl's array, so impl_ has to be initialised first and must stay
// the same object for the face's whole life.
TFontFace::TFontFace(std::unique_ptr<TFontFaceImpl> impl)
    : impl_(std::move(impl)), latinWidths_(impl_->latinWidths.data()) {}
TFontFace::~TFontFace() = default;
const TLogFont& TFontFace::Request() const {
  return impl_->request;
}
const std::string& TFontFace::FamilyName() const {
  return impl_->match.family;
}
const std::string& TFontFace::FileName() const {
  return impl_->match.file;
}
int TFontFace::FaceIndex() const {
  return impl_->match.index;
}
bool TFontFace::IsExactMatch() const {
  return impl_->match.exact;
}
bool TFontFace::IsNamedMatch() const {
  return impl_->match.named;
}
bool TFontFace::IsTrueType() const {
  return impl_->trueType;
}
bool TFontFace::IsSymbol() const {
  return impl_->symbol;
}
bool TFontFace::SyntheticBold() const {
  return impl_->synthBold;
}
bool TFontFace::SyntheticItalic() const {
  return impl_->synthItalic;
}
int TFontFace::EmHeight() const {
  return impl_->ppem;
}
int TFontFace::Ppi() const {
  return impl_->ppi;
}
const TFontMetrics& TFontFace::Metrics() const {
  return impl_->metrics;
}
// Null for faces that are not scalable. The pointer lives as long as the face does.
const TOutlineMetrics* TFontFace::OutlineMetrics() const {
  return impl_->outline ? &*impl_->outline : nullptr;
}
int TFontFace::CharWidth(std::uint8_t b) const {
  return impl_->widths[b];
}
const std::array<int, 256>& TFontFace::CharWidths() const {
  return impl_->widths;
}
char32_t TFontFace::CharOfByte(std::uint8_t b) const {
  return impl_->byteChars[b];
}
std::vector<TFontCharset> TFontFace::Charsets() const {
  return impl_->charsets;
}

// The first request for a code point works out its width and stores it; later ones read it with no
// lock. A character this face lacks is measured in its fallback face, so that measured and drawn
// text agree.
int TFontFace::wideCharWidth(char32_t c) const {
  // Values beyond Unicode's last code point bypass the lazy table and are measured afresh each
  // time.
  if (c > 0x10FFFF) {
    std::lock_guard lock(gFtMutex);
    return impl_->advanceOfGlyph(impl_->glyphOf(c));
  }
  std::atomic<int>& slot = impl_->wideWidths.Slot(c);
  int w = slot.load(std::memory_order_relaxed);
  if (w != TLazyCodeTable::kUnknown)
    return w;
  if (IsCombiningMark(c)) {
    w = 0; // drawn over its base character
  } else if (TFontFacePtr alt = FallbackFace(*this, c)) {
    w = alt->CharWidthW(c);
  } else {
    std::lock_guard lock(gFtMutex);
    w = impl_->advanceOfGlyph(impl_->glyphOf(c));
  }
  // Relaxed order is enough: the slot is a single number that refers to no other data, and threads
  // racing here arrive at the same one.
  slot.store(w, std::memory_order_relaxed);
  return w;
}

// Looks in this face alone, without fallback; 0 means the face lacks the character.
unsigned TFontFace::GlyphIndex(char32_t c) const {
  if (c > 0x10FFFF) {
    std::lock_guard lock(gFtMutex);
    return impl_->glyphOf(c);
  }
  std::atomic<int>& slot = impl_->glyphIndices.Slot(c);
  int g = slot.load(std::memory_order_relaxed);
  if (g != TLazyCodeTable::kUnknown)
    return static_cast<unsigned>(g);
  {
    std::lock_guard lock(gFtMutex);
    g = static_cast<int>(impl_->glyphOf(c));
  }
  slot.store(g, std::memory_order_relaxed);
  return static_cast<unsigned>(g);
}

namespace {

// Drawing faces come from a library of their own with FreeType's default hinting, as the text
// the pictures are compared with is drawn; creating and freeing faces is what needs its lock.
std::mutex& drawFaceMutex() {
  static std::mutex& m = *new std::mutex; // outlives every thread's faces
  return m;
}

FT_Library drawLibrary() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0)
      throw EGfxError("FreeType could not be initialised");
    return l;
  }();
  return lib;
}

// Only its address matters, as the key under which the FT_Face is attached to the cairo face.
const cairo_user_data_key_t kDrawFaceKey{};

// cairo calls this when the last reference to a font face goes, which can be later than the map's
// own if a drawing context still holds one. The FT_Face therefore lives as long as cairo may use
// it.
void releaseDrawFace(void* p) {
  std::lock_guard lock(drawFaceMutex());
  FT_Done_Face(static_cast<FT_Face>(p));
}

// Each thread draws with faces of its own: cairo serialises all drawing with one font face, so
// jobs sharing faces would take turns at every text run.
class TThreadDrawFaces {
public:
  ~TThreadDrawFaces() {
    for (auto& [key, face] : faces_)
      cairo_font_face_destroy(face);
  }
  // The result is borrowed: the map keeps the reference and the caller must not destroy it. The
  // pixel size is not in the key, since cairo scales the face itself, but the synthesis flags are,
  // because they are set on the face.
  cairo_font_face_t* Get(const std::string& file, int index, unsigned synth) {
    auto key = std::make_tuple(file, index, synth);
    auto it = faces_.find(key);
    if (it != faces_.end()) {
      // cairo keeps a face's first error for good: one size FreeType refused (a damaged
      // metafile's) would leave every later page of this thread without text.
      if (cairo_font_face_status(it->second) == CAIRO_STATUS_SUCCESS)
        return it->second;
      cairo_font_face_destroy(it->second);
      faces_.erase(it);
    }
    FT_Face ft = nullptr;
    {
      std::lock_guard lock(drawFaceMutex());
      if (FT_New_Face(drawLibrary(), file.c_str(), index, &ft) != 0)
        throw EGfxError("font file " + file + " could not be opened");
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_BITMAP);
    // If attaching fails, cairo has not taken over the FT_Face, so it is released by hand, after
    // the cairo face that refers to it.
    if (cairo_font_face_set_user_data(face, &kDrawFaceKey, ft, releaseDrawFace) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(face);
      releaseDrawFace(ft);
      throw EGfxError("font file " + file + " could not be prepared for drawing");
    }
    if (synth)
      cairo_ft_font_face_set_synthesize(face, synth);
    return faces_.emplace(std::move(key), face).first->second;
  }

private:
  std::map<std::tuple<std::string, int, unsigned>, cairo_font_face_t*> faces_;
};

} // namespace

cairo_font_face_t* TFontFace::CairoFace() const {
  thread_local TThreadDrawFaces faces;
  const unsigned synth = (impl_->synthBold ? CAIRO_FT_SYNTHESIZE_BOLD : 0) |
                         (impl_->synthItalic ? CAIRO_FT_SYNTHESIZE_OBLIQUE : 0);
  return faces.Get(impl_->match.file, impl_->match.index, synth);
}

namespace {
TFontFacePtr cachedFace(const TLogFont& lf, int ppi);

// The last faces this thread asked for: text output asks for the same font run after run.
struct RecentFace {
  TLogFont request;
  int ppi = 0, codePage = 0;
  TFontFacePtr face;
};
constexpr std::size_t kRecentFaces = 4;
thread_local std::array<RecentFace, kRecentFaces> tRecent;
thread_local std::size_t tRecentNext = 0;

TFontFacePtr recentFace(const TLogFont& lf, int ppi, int codePage) {
  for (const RecentFace& r : tRecent)
    if (r.face && r.ppi == ppi && r.codePage == codePage && r.request == lf)
      return r.face;
  return nullptr;
}

void rememberFace(const TLogFont& lf, int ppi, int codePage, const TFontFacePtr& face) {
  // The slots are overwritten in turn, 0, 1, 2, 3 and 0 again, so the entry stored longest ago
  // goes first, even if it was used since.
  tRecent[tRecentNext] = {lf, ppi, codePage, face};
  tRecentNext = (tRecentNext + 1) % kRecentFaces;
}
} // namespace

TFontFacePtr GetFontFace(const TLogFont& lfIn, int ppi) {
  ppi = resolvePpi(ppi);
  const int codePage = TextCodePage();
  // Names are cut to 31 characters before they are remembered, so a longer one could not match in
  // the list and is looked up after the cut.
  if (lfIn.FaceName.size() <= 31)
    if (TFontFacePtr f = recentFace(lfIn, ppi, codePage))
      return f;
  TLogFont lf = lfIn;
  if (lf.FaceName.size() > 31)
    lf.FaceName.resize(31);
  TFontFacePtr face = cachedFace(lf, ppi);
  rememberFace(lf, ppi, codePage, face);
  return face;
}

namespace {
TFontFacePtr cachedFace(const TLogFont& lf, int ppi) {
  // Weights collapse into two classes because buildFace asks only whether 600 is reached: 400 and
  // 500 share a face. Names are lowered so that spelling differences in case do not build
  // duplicates.
  CacheKey key{
      lower(lf.FaceName), lf.Height,    lf.Width,   lf.Weight >= 600 ? 1 : 0, ppi, TextCodePage(), lf.Italic,
      lf.Underline,       lf.StrikeOut, lf.CharSet, lf.PitchAndFamily};
  {
    std::lock_guard lock(gCacheMutex);
    auto it = cache().find(key);
    if (it != cache().end())
      return it->second;
  }
  // Built without the cache lock, so other threads can fetch faces while a font file is opened and
  // measured.
  auto face = std::make_shared<const TFontFace>(buildFace(lf, ppi));
  std::lock_guard lock(gCacheMutex);
  auto& c = cache();
  if (c.size() >= kCacheLimit) {
    // A count of 1 means that only the cache holds the face. Others are still held by callers or a
    // thread's recent list, and dropping them would free nothing.
    for (auto it = c.begin(); it != c.end();)
      it = it->second.use_count() == 1 ? c.erase(it) : std::next(it);
  }
  return c.emplace(key, face).first->second; // a racing thread's face wins; both are equal
}
} // namespace

TFontFacePtr GetFontFace(const TFont& font, int pixelHeight, int ppi) {
  TLogFont lf = LogFontOf(font, ppi);
  // Zero keeps the height worked out from the point size. Otherwise the sign carries the usual
  // meaning: negative for the em, positive for the cell.
  if (pixelHeight != 0)
    lf.Height = pixelHeight;
  return GetFontFace(lf, ppi);
}

TSize TextExtent(const TFontFace& face, std::string_view bytes) {
  long long w = 0;
  // The unsigned loop variable keeps bytes from 0x80 up from turning into negative values. The sum
  // is 64 bits wide and capped, so very long text gives INT32_MAX instead of wrapping round.
  for (unsigned char b : bytes)
    w += face.CharWidth(b);
  return {static_cast<int>(std::min<long long>(w, INT32_MAX)), face.Metrics().Height};
}

TSize TextExtentW(const TFontFace& face, std::u32string_view text) {
  long long w = 0;
  for (char32_t c : text)
    w += face.CharWidthW(c);
  // The height is the given face's own, even if some characters are measured in a fallback face.
  // Empty text gives width 0 here, unlike TextSizeW.
  return {static_cast<int>(std::min<long long>(w, INT32_MAX)), face.Metrics().Height};
}

TSize TextSize(const TFont& font, std::string_view bytes) {
  auto face = GetFontFace(font);
  // Empty text still gets a width of 1 and the full line height, so callers never receive an empty
  // box from it.
  if (bytes.empty())
    return {1, TextExtent(*face, " ").cy};
  return TextExtent(*face, bytes);
}

TSize TextSizeW(const TFont& font, std::u32string_view text) {
  auto face = GetFontFace(font);
  if (text.empty())
    return {1, TextExtent(*face, " ").cy};
  return TextExtentW(*face, text);
}

namespace {

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw EGfxError("font file " + path + " could not be read");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw EGfxError("font file " + path + " could not be read");
  return bytes;
}

// A collection member as a font file of its own: its offset table and its tables, moved.
std::vector<std::uint8_t> extractCollectionFace(const std::vector<std::uint8_t>& f, int index,
                                                const std::string& path) {
  auto bad = [&] { return EGfxError("font collection " + path + " is damaged"); };
  if (f.size() < 12)
    throw bad();
  // The member count is at byte 8 and the 4-byte member offsets start at 12, so member 1 needs 12
  // + 2 * 4 = 20 bytes to be present.
  std::uint32_t count = be32(&f[8]);
  if (index < 0 || static_cast<std::uint32_t>(index) >= count ||
      12 + (static_cast<std::size_t>(index) + 1) * 4 > f.size())
    throw bad();
  std::size_t base = be32(&f[12 + static_cast<std::size_t>(index) * 4]);
  if (base + 12 > f.size())
    throw bad();
  unsigned numTables = be16(&f[base + 4]);
  std::size_t dirEnd = base + 12 + static_cast<std::size_t>(numTables) * 16;
  if (dirEnd > f.size())
    throw bad();
  // The copy begins with the member's header and table directory, so the records sit at 12, 28 and
  // so on in the new file.
  std::vector<std::uint8_t> out(f.begin() + static_cast<long>(base), f.begin() + static_cast<long>(dirEnd));
  for (unsigned i = 0; i < numTables; ++i) {
    std::size_t rec = 12 + static_cast<std::size_t>(i) * 16;
    // Table offsets in a collection count from the start of the whole file, not from the member.
    // Each is read from the copy before it is overwritten below.
    std::size_t off = be32(&out[rec + 8]);
    std::size_t len = be32(&out[rec + 12]);
    // Written as a subtraction so that a huge length can't overflow the sum and slip through.
    if (off > f.size() || len > f.size() - off)
      throw bad();
    while (out.size() % 4)
      out.push_back(0);
    // Only the offset changes; length and checksum still describe the same bytes. With 10 tables
    // the directory ends at 172, where the first table goes; if that is 54 bytes long, the next
    // one starts at 228 after padding.
    putBe32(out, rec + 8, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), f.begin() + static_cast<long>(off), f.begin() + static_cast<long>(off + len));
  }
  while (out.size() % 4)
    out.push_back(0);
  return out;
}

} // namespace

std::vector<std::uint8_t> FontFileBytes(const TFontFace& face) {
  auto bytes = readWholeFile(face.FileName());
  // The low 16 bits are the member's position in the collection; fontconfig uses the high ones for
  // the named instance of a variable font.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "ttcf", 4) == 0)
    return extractCollectionFace(bytes, face.FaceIndex() & 0xFFFF, face.FileName());
  return bytes;
}

std::vector<std::uint8_t> FontTableBytes(const TFontFace& face, std::string_view tag) {
  if (tag.size() != 4)
    return {};
  FT_ULong t = FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]);
  // The measuring face is shared between threads, so reading its tables needs the same lock as
  // measuring. A tag not four characters long, or a table the font lacks, gives an empty result.
  std::lock_guard lock(gFtMutex);
  return sfntTable(face.impl_->ft, t);
}

namespace {
// The size is arbitrary, as the callers ask only about properties that do not depend on it;
// keeping it constant lets repeated questions hit the cache.
TFontFacePtr faceByName(const std::string& faceName) {
  TLogFont lf;
  lf.FaceName = faceName;
  lf.Height = -16;
  return GetFontFace(lf, 96);
}
} // namespace

bool IsSymbolFont(const std::string& faceName) {
  return faceByName(faceName)->IsSymbol();
}

std::vector<TFontCharset> FontCharsets(const std::string& faceName) {
  auto face = faceByName(faceName);
  // For an unknown name the face is a mere stopgap, and its charsets would say nothing about the
  // font asked for.
  if (!face->IsNamedMatch())
    return {};
  return face->Charsets();
}

std::vector<std::string> InstalledFaceNames() {
  std::lock_guard lock(gFcMutex);
  fcInit();
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fs = FcFontList(nullptr, pat, os);
  // The set drops the repeats that come from a family's several styles, and it sorts the names.
  // They are copies, so fontconfig's list can be destroyed before returning.
  std::set<std::string> names;
  if (fs) {
    for (int i = 0; i < fs->nfont; ++i) {
      std::string f = fcString(fs->fonts[i], FC_FAMILY);
      if (!f.empty())
        names.insert(f);
    }
    FcFontSetDestroy(fs);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return {names.begin(), names.end()};
}

} // namespace qb
