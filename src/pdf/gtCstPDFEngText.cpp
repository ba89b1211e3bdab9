// Text items: font selection, spacing and per-character adjustments, decorations and links.
#include "pdf/gtCstPDFEng.h"

#include "pdf/gtCstPDFEngState.h"
#include "platform/base/CodePage.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

namespace qb {

namespace {

// ASCII text, the empty string included, is copied unit for unit and skips the code page
// conversion, since those characters have the same byte value in both forms.
std::string toAnsi(std::u32string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
  if (ascii)
    return std::string(text.begin(), text.end());
  return Utf32ToAnsi(text, AnsiCodePage()).text;
}

// Appends the escaped form of byte `ch` (one unit: a tab becomes its blanks) and advances the column.
void appendEscaped(std::string& out, char ch, std::size_t& column) {
  // The column advances by what was appended since this point. The \b and \f cases return early,
  // so they take up no column.
  std::size_t before = out.size();
  switch (ch) {
  case '\b':
    out += "\\b";
    return;
  case '\f':
    out += "\\f";
    return;
  case '\n':
    out += "\\n";
    break;
  case '\r':
    out += "\\r";
    break;
  case '(':
  case ')':
  case '\\':
    out += '\\';
    out += ch;
    break;
  case '\t':
    // Writes at least one blank and stops at the next multiple of 8: from column 3 it adds 5
    // blanks, and from column 8 it adds 8.
    do
      out += ' ';
    while ((column + out.size() - before) % 8 != 0);
    break;
  default:
    out += ch;
  }
  column += out.size() - before;
}

// Installed family names by lower-case name, read once.
const std::map<std::string, std::string>& installedNames() {
  // call_once lets several threads ask at the same time. After that the map is just read, so the
  // returned reference stays valid without a lock.
  static std::once_flag once;
  static std::map<std::string, std::string> names;
  std::call_once(once, [] {
    for (const std::string& n : InstalledFaceNames()) {
      std::string key = n;
      // The cast to unsigned char matters: tolower is undefined for the negative values a plain
      // char can hold.
      for (auto& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // emplace keeps the first spelling when two installed names differ only in case.
      names.emplace(key, n);
    }
  });
  return names;
}

std::string lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips U+0020 at both ends and leaves tabs and other white space alone. A string of nothing but
// blanks comes back empty.
std::u32string trimBlanks(std::u32string s) {
  auto b = s.find_first_not_of(U' ');
  if (b == std::u32string::npos)
    return {};
  auto e = s.find_last_not_of(U' ');
  return s.substr(b, e - b + 1);
}

std::string utf8Of(std::u32string_view s) {
  return Utf32ToUtf8(s);
}

} // namespace

// The test runs one way: Arial drawn with Liberation Sans passes, while the reverse does not. Case
// is ignored. FindOrAddFont uses it to keep quiet about substitutes on this list.
bool IsMetricCompatible(const std::string& requested, const std::string& used) {
  static const std::pair<const char*, const char*> pairs[] = {{"courier new", "liberation mono"},
                                                              {"arial", "liberation sans"},
                                                              {"times new roman", "liberation serif"}};
  for (auto& [r, u] : pairs)
    if (lower(requested) == r && lower(used) == u)
      return true;
  return false;
}

std::string TgtCustomPDFEngine::PointText(double x, double y) const {
  std::string s;
  AppendPoint(s, x, y);
  return s;
}

// Gives a hatch style its resource name and, on first use, reserves an object number for it in
// doc_->patterns, so a pattern enters that list once however many items use it. Solid, clear and
// unlisted styles return an empty name and reserve nothing.
std::string TgtCustomPDFEngine::PatternName(TBrushStyle style) {
  const char* name = nullptr;
  switch (style) {
  case TBrushStyle::bsHorizontal:
    name = "PH";
    break;
  case TBrushStyle::bsVertical:
    name = "PV";
    break;
  case TBrushStyle::bsFDiagonal:
    name = "PFD";
    break;
  case TBrushStyle::bsBDiagonal:
    name = "PBD";
    break;
  case TBrushStyle::bsCross:
    name = "PC";
    break;
  case TBrushStyle::bsDiagCross:
    name = "PDC";
    break;
  default:
    return {};
  }
  auto& patterns = doc_->patterns;
  if (std::none_of(patterns.begin(), patterns.end(), [&](auto& p) { return p.first == name; }))
    patterns.emplace_back(name, doc_->w->NewObjectNumber());
  return name;
}

std::string TgtCustomPDFEngine::BrushText(const TBrush& brush) {
  if (brush.Style == TBrushStyle::bsSolid)
    return ColorText(brush.Color) + " rg ";
  if (brush.Style == TBrushStyle::bsClear)
    return {};
  // For an uncoloured tiling pattern, scn takes the colour components first and the pattern name
  // last, so this order is fixed.
  return "/CSP cs " + ColorText(brush.Color) + " /" + PatternName(brush.Style) + " scn n ";
}

// The index returned is the number in the /F resource name that RenderText writes, so entries must
// keep their places in doc_->fonts. New fonts are appended at the end.
int TgtCustomPDFEngine::FindOrAddFont(const TFont& font) {
  auto& fonts = doc_->fonts;
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i]->Matches(font))
      return static_cast<int>(i);
  bool subset = PDFPreferences().EmbedTrueTypeFonts == etfSubset;
  TFontFacePtr face = GetFontFace(font);
  // The conditions run from left to right: insert is reached just for an inexact, incompatible
  // face, and its result limits the notice to one per font name. The name is recorded even when no
  // handler is set.
  if (!face->IsExactMatch() && !IsMetricCompatible(font.Name, face->FamilyName()) &&
      fontNotices_.insert(font.Name).second && OnFontNotice)
    OnFontNotice("font \"" + font.Name + "\" is not installed; \"" + face->FamilyName() +
                 "\" is used instead");
  fonts.push_back(
      std::make_unique<TgtPDFFont>(font, doc_->w->NewObjectNumber(), subset, ScreenPPI(), AnsiCodePage()));
  // Accented letters are composite glyphs in most faces: Unicode text keeps what they are made of
  // in the subset; the single-byte subset gives up on them and embeds the whole face.
  if (UnicodeText)
    fonts.back()->SetCompositeGlyphs(TgtCompositeGlyphs::cgKeepComponents);
  return static_cast<int>(fonts.size() - 1);
}

// Finds or creates the composite twin of a simple font, for text the single-byte encoding can't
// carry. Simple entries are skipped in the search because the font passed in would match itself.
// The subset argument is true for every preference except etfFull, while FindOrAddFont asks for
// etfSubset exactly.
int TgtCustomPDFEngine::CompositeFontIndex(int simpleIndex) {
  auto& fonts = doc_->fonts;
  const TFont font = fonts[static_cast<std::size_t>(simpleIndex)]->Font();
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (!fonts[i]->Simple() && fonts[i]->Matches(font))
      return static_cast<int>(i);
  fonts.push_back(std::make_unique<TgtPDFFont>(font, doc_->w->NewObjectNumber(),
                                               PDFPreferences().EmbedTrueTypeFonts != etfFull, ScreenPPI(),
                                               AnsiCodePage()));
  fonts.back()->UseComposite();
  return static_cast<int>(fonts.size() - 1);
}

// Resolves a requested font to its index, face and exclusion flag, trying the last hit first, then
// the whole list, then a fresh lookup. The reference points into a vector that a later call may
// grow or clear, so don't hold it across another TextFont call.
const TgtCustomPDFEngine::TResolvedFont& TgtCustomPDFEngine::TextFont(const TFont& requested) {
  TDocument& d = *doc_;
  auto& known = d.resolvedFonts;
  if (d.lastResolved < known.size() && known[d.lastResolved].requested == requested)
    return known[d.lastResolved];
  for (std::size_t i = 0; i < known.size(); ++i)
    if (known[i].requested == requested) {
      d.lastResolved = i;
      return known[i];
    }
  constexpr std::size_t kKept = 64; // more than any scheme's fonts and colours
  // Emptying the list loses no fonts: they stay in doc_->fonts, where FindOrAddFont finds them
  // again when a request returns.
  if (known.size() >= kKept)
    known.clear();
  TResolvedFont r;
  r.requested = requested;
  r.resolved = requested;
  // Takes over the installed spelling, so requests for "ARIAL" and "arial" reach FindOrAddFont
  // under one name. A name that isn't installed goes on unchanged.
  auto spelled = installedNames().find(lower(requested.Name));
  if (spelled != installedNames().end())
    r.resolved.Name = spelled->second;
  r.index = FindOrAddFont(r.resolved);
  const std::string name = lower(r.resolved.Name);
  r.excluded = std::any_of(FontEmbedExcludeList.begin(), FontEmbedExcludeList.end(),
                           [&](const std::string& n) { return lower(n) == name; });
  r.face = GetFontFace(r.resolved);
  known.push_back(std::move(r));
  d.lastResolved = known.size() - 1;
  return known.back();
}

void TgtCustomPDFEngine::AppendPoint(std::string& out, double x, double y) const {
  AppendNumber(out, x);
  out += ' ';
  AppendNumber(out, y);
}

// Draws the first line of the item into the page's content buffer: background, then text, then
// underline and strikeout, then link annotations. Text takes one of three routes: mixed runs, a
// simple font with a literal string, or a composite font with glyph codes. Without a document or a
// current page it does nothing.
void TgtCustomPDFEngine::RenderText(TgtTextItem& item) {
  if (!doc_ || !doc_->Page())
    return;
  TDocument& d = *doc_;
  static const std::wstring kNoText;
  const std::wstring& first = item.Lines.empty() ? kNoText : item.Lines[0];
  std::wstring line = SubstituteVariables(BiDi ? ReorderBidiText(first) : first, true);
  if (line.size() >= 2 && line[line.size() - 2] == L'\r' && line.back() == L'\n')
    line.resize(line.size() - 2);

  // This reference must outlive the rest of the method, which holds because nothing called below
  // goes back to TextFont.
  const TResolvedFont& resolved = TextFont(item.Font);
  int fi = resolved.index;
  const TFont& font = resolved.resolved;
  const bool subsetExcluded = resolved.excluded;

  // wide and t are scratch buffers owned by the document, so their memory is reused from item to
  // item. Both hold the same text: wide as code points, t as code page bytes.
  std::u32string& wide = d.wideText;
  if (UnicodeText)
    wide = CombineSurrogates(line);
  else
    wide.assign(line.begin(), line.end());
  std::string& t = d.ansiText;
  if (std::all_of(wide.begin(), wide.end(), [](char32_t ch) { return ch < 0x80; })) {
    t.assign(wide.begin(), wide.end());
  } else {
    TEncodeResult encoded = Utf32ToAnsi(wide, AnsiCodePage());
    t = std::move(encoded.text);
    // The text has characters outside the code page, so a single-byte font can't show it and the
    // item moves to the composite twin.
    if (UnicodeText && !encoded.ok() && d.fonts[static_cast<std::size_t>(fi)]->Simple())
      fi = CompositeFontIndex(fi);
  }
  const TFontFace& face = *resolved.face;
  // Characters the face lacks are drawn with their fallback faces, each a font of its own.
  std::vector<TFaceRun> runs;
  bool mixed = false;
  if (UnicodeText && !t.empty() &&
      std::any_of(wide.begin(), wide.end(), [](char32_t ch) { return ch >= 0x80; })) {
    // Pure ASCII text never gets here and keeps its single font. Characters without a face are
    // collected in d.missingChars, which ReportMissingChars later turns into one notice.
    runs = SplitByFace(resolved.face, wide, &d.missingChars);
    // One run in the chosen face can still need the mixed route: when the font is already
    // composite, or when the text has combining marks.
    mixed = runs.size() > 1 || (!runs.empty() && runs[0].face != resolved.face) ||
            !d.fonts[static_cast<std::size_t>(fi)]->Simple() ||
            std::any_of(wide.begin(), wide.end(), IsCombiningMark);
    if (mixed && d.fonts[static_cast<std::size_t>(fi)]->Simple())
      fi = CompositeFontIndex(fi);
  }
  TgtPDFFont& pf = *d.fonts[static_cast<std::size_t>(fi)];
  const double S = ScreenPPI();
  const double f = 72.0 / S;
  const double size = font.Size;
  // The extent is the sum of the single-byte advances (no kerning), so one table serves both.
  const std::array<int, 256>& advance = face.CharWidths();
  int Wp = 0;
  for (unsigned char b : t)
    Wp += advance[b];
  if (!pf.Simple() && !wide.empty()) // characters outside the code page measure as themselves
    Wp = TextExtentW(face, wide).cx;
  // An empty item counts as one pixel wide, so its background and decorations still have an
  // extent.
  if (t.empty())
    Wp = 1;
  int Hp = face.Metrics().Height;

  double c = 0;
  if (!t.empty()) {
    double sum = 0;
    for (unsigned char b : t)
      if (b > 31)
        sum += pf.WidthOf(b) * size / 1000.0;
    // Spreads the gap between screen width and PDF width over the bytes as character spacing. At
    // 96 PPI, 100 pixels are 75 points; if the glyphs add up to 72 points over 10 bytes, c is 0.3.
    c = Wp * 72.0 / S - sum;
    if (c != 0)
      c /= static_cast<double>(t.size());
  }

  const double x0 = ToPdfX(item.X);
  const double y1 = ToPdfY(item.Y);
  const double y0 = y1 - size + (item.FromMetafile ? pf.Info().UnderlineThickness : 0);
  const double A = y1 - y0;
  const double theta = item.Angle * M_PI / 180.0;
  const double sinT = std::sin(theta), cosT = std::cos(theta);
  const double W = Wp * f, Hb = Hp * f;
  // Moves from the item's top corner down to the baseline, along the rotated vertical. With A =
  // 12, an angle of 0 gives (x0, y1 - 12) and an angle of 90 gives (x0 + 12, y1).
  const double xs = x0 + A * sinT, ys = y1 - A * cosT;
  // The corner opposite the start, reached along the diagonal. At angle 0 it is (x0 + W, y1 - Hb),
  // and its y later serves as the lower edge of link rectangles.
  const double diag = std::hypot(W, Hb), dir = theta - std::atan2(Hb, W);
  const double brX = x0 + diag * std::cos(dir), brY = y1 + diag * std::sin(dir);

  std::string& out = d.content;
  out += "\r\n";
  if (item.Brush.Style != TBrushStyle::bsClear) {
    // The q and Q pair keeps the background colour from leaking into what follows. The path runs
    // through the four rotated corners, and f closes it.
    out += "\r\nq\r\n";
    if (item.Brush.Style != TBrushStyle::bsSolid)
      out += "/CSP cs ";
    AppendColor(out, item.Brush.Color);
    if (item.Brush.Style == TBrushStyle::bsSolid) {
      out += " rg ";
    } else {
      out += " /";
      out += PatternName(item.Brush.Style);
      out += " scn n ";
    }
    AppendPoint(out, x0 + Hb * sinT, y1 - Hb * cosT);
    out += " m ";
    AppendPoint(out, brX, brY);
    out += " l ";
    AppendPoint(out, x0 + W * cosT, y1 + W * sinT);
    out += " l ";
    AppendPoint(out, x0, y1);
    out += " l  f\r\nQ";
  }
  out += "\r\n";

  // Opens the text object: clip, render mode, rise and colour.
  auto beginText = [&] {
    // Stops right after the font name, so the caller must add the size and Tf, and finish with ET
    // and Q. That Q also ends the clip and restores the colour.
    out += "\r\n q ";
    if (item.Clip) {
      // The clip has to precede BT, because path operators aren't allowed inside a text object.
      // The rectangle starts at its bottom edge since PDF y grows upward.
      AppendNumber(out, ToPdfX(item.ClipRect.left));
      out += ' ';
      AppendNumber(out, ToPdfY(item.ClipRect.bottom));
      out += ' ';
      AppendNumber(out, ToPdfW(item.ClipRect.right - item.ClipRect.left));
      out += ' ';
      AppendNumber(out, ToPdfH(item.ClipRect.bottom - item.ClipRect.top));
      out += " re W n\r\n";
    }
    out += "BT\r\n";
    out += item.TextEffects.TextRenderMode == trmStroke       ? "1 Tr"
           : item.TextEffects.TextRenderMode == trmFillStroke ? "2 Tr"
                                                              : "0 Tr";
    if (item.TextEffects.TextRise == trSuperscript) {
      out += ' ';
      AppendNumber(out, size / 2);
      out += " Ts";
    } else if (item.TextEffects.TextRise == trSubscript) {
      out += ' ';
      AppendNumber(out, -size / 2);
      out += " Ts";
    }
    out += "\r\n";
    AppendColor(out, font.Color);
    out += " rg\r\n/F";
    out += std::to_string(fi);
    out += ' ';
  };

  const bool rotated = item.Angle != 0 && item.Angle != 360;
  // The text matrix of a rotated item: its angle about the text's start.
  auto appendRotation = [&] {
    // At 90 degrees this gives 0 1 -1 0, so the text runs upward. Tm sets the position as well,
    // which is why rotated items write no Td.
    AppendNumber(out, cosT);
    out += ' ';
    AppendNumber(out, sinT);
    out += ' ';
    AppendNumber(out, -sinT);
    out += ' ';
    AppendNumber(out, cosT);
    out += ' ';
    AppendPoint(out, xs, ys);
    out += " Tm ";
  };

  if (mixed) {
    beginText();
    AppendNumber(out, size);
    out += " Tf 0 Tw 0 Tc\r\n";
    // Builds the runs in d.mixedText and leaves out untouched, so the position can still be
    // written first.
    WriteMixedText(wide, fi, resolved.face, runs, size);
    if (rotated) {
      appendRotation();
    } else {
      AppendPoint(out, xs, ys);
      out += " Td ";
    }
    out += d.mixedText;
    out += "\r\nET Q ";
  } else if (pf.Simple()) {
    // At other resolutions, size and spacing shrink by S / 96: at 120 PPI a size of 12 becomes
    // 9.6. The decorations apply the same factor to their length.
    bool unscaled = item.FromMetafile || S == 96;
    double tfSize = unscaled ? size : size / (S / 96.0);
    double tc = unscaled ? c : c / (S / 96.0);
    beginText();
    AppendNumber(out, tfSize);
    out += " Tf\r\n ";
    AppendNumber(out, tc);
    out += " Tc 0 Tw\r\n";
    if (rotated) {
      appendRotation();
      out += "\r\n(";
      AppendEscapedPDFText(out, t);
      out += ") Tj";
    } else if (item.FromMetafile) {
      AppendPoint(out, xs, ys);
      out += " Td\r\n[";
      // Chunks end where a character's advance on the page differs from its screen width.
      std::size_t column = 0;
      bool open = false;
      for (std::size_t j = 0; j < t.size(); ++j) {
        if (!open) {
          out += '(';
          open = true;
        }
        appendEscaped(out, t[j], column);
        double a = 0;
        if (j < item.CharWidths.size()) {
          double wj = advance[static_cast<unsigned char>(t[j])];
          // TJ numbers are thousandths of the font size, and positive ones move left, hence the
          // minus. At 96 PPI and size 12, a recorded width of 9 against an advance of 8 gives
          // -62.5, which adds 0.75 points.
          a = -(item.CharWidths[j] - wj) * f * 1000.0 / size;
        }
        // The last character closes its chunk even when its adjustment is 0; otherwise the string
        // would stay open.
        if (a != 0 || j + 1 == t.size()) {
          out += ')';
          AppendNumber(out, a);
          open = false;
        }
      }
      out += " ]TJ ";
    } else {
      AppendPoint(out, xs, ys);
      out += " Td\r\n(";
      AppendEscapedPDFText(out, t);
      out += ") Tj";
    }
    out += "\r\nET Q ";
    // Tells the font which characters were drawn, for use in its subset. Fonts on the exclude list
    // are left out.
    if (PDFPreferences().EmbedTrueTypeFonts == etfSubset && pf.TrueType() && !subsetExcluded)
      pf.AddUsed(wide);
  } else if (pf.TrueType()) {
    beginText();
    out += std::to_string(font.Size);
    out += " Tf\r\n0 Tw\r\n0 Tc\r\n";
    AppendPoint(out, xs, ys);
    out += " Td <";
    out += pf.GlyphText(wide);
    out += "> Tj\r\nET Q ";
  }

  auto decoration = [&](int thickness, int offset) {
    // The distance from the item's top down to the line. With a 12 point drop to the baseline and
    // an offset of -2, the line lies 14 points down. The start and end points are then rotated
    // about the item's corner, as the text is.
    double A2 = y1 - (y0 + offset);
    double L = item.FromMetafile ? Wp * f : Wp * f * 96.0 / S;
    double sx = x0 + A2 * sinT, sy = y1 - A2 * cosT;
    double D = std::hypot(L, A2), phi = theta + std::atan2(L, A2);
    out += "\r\nq\r\n";
    AppendColor(out, font.Color);
    out += " RG ";
    AppendNumber(out, thickness);
    out += " w ";
    AppendPoint(out, sx, sy);
    out += " m ";
    AppendPoint(out, x0 + D * std::sin(phi), y1 - D * std::cos(phi));
    out += " l S\r\nQ";
  };
  if (font.underline())
    decoration(pf.Info().UnderlineThickness, pf.Info().UnderlinePosition);
  if (font.strikeOut())
    decoration(pf.Info().StrikeOutThickness, pf.Info().StrikeOutPosition);
  out += "\r\n";

  // A link's rectangle is parallel to the page axes, so just unrotated items get links. The quick
  // look at the text comes before the search proper.
  if (item.Angle % 360 == 0 && MayHoldLink(std::u32string_view(wide)) &&
      PlainSheetPreferences().ActiveHyperLinks())
    WriteLinks(wide, t, face, x0, y1, brY);
}

// These indexes number the /FB resources, a series separate from /F, so /FB0 and /F0 are different
// fonts.
int TgtCustomPDFEngine::FallbackFontIndex(const TFontFacePtr& face) {
  auto& fonts = doc_->fallbackFonts;
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i]->Holds(*face))
      return static_cast<int>(i);
  fonts.push_back(std::make_unique<TgtPDFFallbackFont>(face, doc_->w->NewObjectNumber()));
  return static_cast<int>(fonts.size() - 1);
}

// The runs of one text item, each selecting its font; fi is the chosen font as a composite one.
void TgtCustomPDFEngine::WriteMixedText(const std::u32string& wide, int fi, const TFontFacePtr& face,
                                        const std::vector<TFaceRun>& runs, double size) {
  TDocument& d = *doc_;
  TgtPDFFont& primary = *d.fonts[static_cast<std::size_t>(fi)];
  std::string& s = d.mixedText;
  s.clear();
  for (const TFaceRun& run : runs) {
    // Compares face pointers, not names, so runs must carry the same face object that TextFont
    // resolved.
    const bool own = run.face == face;
    const int k = own ? fi : FallbackFontIndex(run.face);
    TgtPDFFallbackFont* fb = own ? nullptr : d.fallbackFonts[static_cast<std::size_t>(k)].get();
    s += (own ? "/F" : "/FB") + std::to_string(k) + ' ';
    AppendNumber(s, size);
    s += " Tf ";
    const std::u32string_view text(wide.data() + run.begin, run.end - run.begin);
    if (!own) {
      // Each glyph advances as the layout measured it: the face's design advance and its advance
      // on the screen differ by a fraction of a pixel, which adds up along a line. The common
      // difference goes into the character spacing, the others between the glyphs.
      const double thousandthsPerPixel = 72.0 / ScreenPPI() * 1000.0 / size;
      auto shiftOf = [&](char32_t c) {
        // The excess of a glyph's PDF width over its screen width. At 96 PPI and size 12 a pixel
        // is 62.5 thousandths, so a glyph of 600 shown in 10 pixels gives 600 - 625 = -25.
        return std::lround(fb->WidthOf(c) - face->CharWidthW(c) * thousandthsPerPixel);
      };
      // Reads the first character, so a fallback run must not be empty.
      const long common = shiftOf(text[0]);
      if (common != 0) {
        // A shift of -25 at size 12 becomes a spacing of 0.3 points after each glyph.
        AppendNumber(s, -common * size / 1000.0);
        s += " Tc ";
      }
      s += "[(";
      for (std::size_t i = 0; i < text.size(); ++i) {
        fb->AppendGlyphs(s, text.substr(i, 1));
        // Corrects glyphs whose shift differs from the common one. With common at -25 and a shift
        // of -10, the 15 written here takes back part of the spacing.
        if (const long extra = shiftOf(text[i]) - common) {
          s += ") ";
          s += std::to_string(extra);
          s += " (";
        }
      }
      s += ")] TJ ";
      // Character spacing outlasts the TJ, so it is reset before the next run.
      if (common != 0)
        s += "0 Tc ";
    } else {
      s += '<';
      for (std::size_t i = 0; i < text.size(); ++i) {
        // Goes one character at a time so that a single gap can be replaced without losing its
        // neighbours. Invisible characters are left to GlyphText even when the face has no glyph
        // for them.
        if (primary.CharacterMap().GlyphOf(text[i]) || IsInvisibleChar(text[i]))
          s += primary.GlyphText(text.substr(i, 1));
        else
          s += "0000"; // no installed face holds it: the missing glyph
      }
      s += "> Tj ";
    }
  }
}

void TgtCustomPDFEngine::ReportMissingChars() {
  TDocument& d = *doc_;
  if (!d.missingChars.empty() && OnFontNotice)
    OnFontNotice(MissingCharsNotice(DocumentFileName(), d.missingChars));
  // Cleared with or without a handler, so characters already dealt with don't turn up in a later
  // notice.
  d.missingChars.clear();
}

// Adds a link annotation for each link found in an unrotated item. rest and restAnsi are shortened
// together, so an offset in one can be used in the other, and right carries the x position from
// one link to the next.
void TgtCustomPDFEngine::WriteLinks(const std::u32string& text, const std::string& ansi,
                                    const TFontFace& face, double x0, double y1, double yBottom) {
  TDocument& d = *doc_;
  const double f = 72.0 / ScreenPPI();
  std::wstring rest(text.begin(), text.end());
  std::string restAnsi = ansi;
  double right = x0;
  while (!rest.empty()) {
    std::size_t p = 0;
    std::wstring link = FindLink(rest, p);
    if (link.empty())
      break;
    std::u32string u(link.begin(), link.end());
    std::u32string trimmed = trimBlanks(u);
    // The number is reserved before the action is built because EncryptString takes it as an
    // argument, and the object must then be written under that same number.
    int number = d.w->NewObjectNumber();
    d.annots += " " + Ref(number);
    // Measures the text ahead of the link. With p = 4, 7 pixels per character and 96 PPI, that is
    // 28 pixels, or 21 points.
    double left = right + (p ? TextExtent(face, restAnsi.substr(0, p)).cx : 0) * f;
    std::string trimmedAnsi = toAnsi(trimmed);
    right = left + (trimmedAnsi.empty() ? 0 : TextExtent(face, trimmedAnsi).cx) * f;

    std::string action;
    std::string uri = utf8Of(trimmed);
    // The order decides: text with an @ becomes a mail link even if it also looks like a path.
    if (u.find(U'@') != std::u32string::npos) {
      action = "/S/URI /URI<" + HexText(EncryptString("mailto:" + uri, number)) + ">\r\n";
    } else if (u.find(U":\\") != std::u32string::npos) {
      std::string path = uri;
      auto drive = path.find(":\\");
      // Builds the PDF form of a drive path: C:\docs\a.txt becomes C/docs\a.txt, then
      // C/docs/a.txt, then /C/docs/a.txt. Paths containing ".." get no leading slash.
      path.replace(drive, 2, "/");
      std::replace(path.begin(), path.end(), '\\', '/');
      if (path.find('/') != std::string::npos && path.find("..") == std::string::npos)
        path = "/" + path;
      if (Encryption.Enabled && d.crypt)
        action = "/Type /Action/S /Launch/F <" + HexText(EncryptString(path, number)) + "> /NewWindow true";
      else
        action = "/Type /Action/S /Launch/F (" + EscapePDFText(path) + ") /NewWindow true";
    } else {
      action = "/S/URI /URI<" + HexText(EncryptString(uri, number)) + ">\r\n";
    }
    d.w->WriteObject("/Type/Annot/Border []/H/I/Subtype/Link/F 0/C [11 00 01]/Rect [" + NumberText(left) +
                         " " + NumberText(y1) + " " + NumberText(right) + " " + NumberText(yBottom) +
                         "]\r\n/A\r\n<<\r\n" + action + ">>",
                     number, true);
    // A link that was found isn't empty, so at least one character goes on each pass and the loop
    // ends.
    std::size_t after = std::min(rest.size(), p + link.size());
    rest.erase(0, after);
    restAnsi.erase(0, std::min(restAnsi.size(), after));
  }
}

} // namespace qb
