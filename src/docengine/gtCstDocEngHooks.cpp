// The base behaviour of the writer hooks: text preparation, variables, sorting, wrapping, bidi
// reordering, and the reduction of shapes to bitmaps for writers that cannot draw them.
#include "docengine/gtCstDocEng.h"

#include "docengine/gtCstDocEngInternals.h"
#include "docengine/gtMetafileProcessor.h"
#include "platform/base/CodePage.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cwctype>

namespace qb {

namespace {

// Copies element by element: each wchar_t becomes one char32_t, and nothing is decoded or combined
// on the way.
std::u32string ToU32(const std::wstring& s) {
  return std::u32string(s.begin(), s.end());
}

// Compares in place, without cutting out a substring. A token that would run past the end of the
// text is no match, which also keeps the indexing below in range.
bool EqualsNoCase(const std::wstring& text, std::size_t pos, std::wstring_view token) {
  if (pos + token.size() > text.size())
    return false;
  for (std::size_t i = 0; i < token.size(); ++i)
    if (std::towlower(text[pos + i]) != std::towlower(token[i]))
      return false;
  return true;
}

// One pass from left to right. Tokens must begin with '<', since other positions are not even
// compared. An inserted value is not scanned again, so a value that contains the token cannot
// loop. Text without the token is left untouched.
void ReplaceAllNoCase(std::wstring& text, std::wstring_view token, const std::wstring& value) {
  std::wstring out;
  std::size_t i = 0;
  bool changed = false;
  while (i < text.size()) {
    if (text[i] == L'<' && EqualsNoCase(text, i, token)) {
      out += value;
      i += token.size();
      changed = true;
    } else {
      out += text[i++];
    }
  }
  if (changed)
    text = std::move(out);
}

// The search resumes behind each hit in the source text, so the inserted values are not searched.
// The token must not be empty: an empty one would be found at the same place for ever. The caller
// passes at least the delimiters and one character.
void ReplaceAllExact(std::wstring& text, const std::wstring& token, const std::wstring& value) {
  std::wstring out;
  std::size_t i = 0, hit;
  while ((hit = text.find(token, i)) != std::wstring::npos) {
    out.append(text, i, hit - i);
    out += value;
    i = hit + token.size();
  }
  out.append(text, i, std::wstring::npos);
  text = std::move(out);
}

// Uses the local time zone, and the C locale decides names and the %x layout. strftime returns 0
// when the result does not fit the buffer, which gives an empty string here.
std::wstring FormatTime(const char* fmt, std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  const std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::wstring(buf, buf + n);
}

} // namespace

// --- measuring ------------------------------------------------------------------------------------

namespace {
// The face of an item's font: items of highlighted text take turns among a few fonts and differ
// in colour, which the face does not depend on. Per thread, as pages may be written in parallel.
const TFontFace& ItemFace(const TFont& font) {
  // One cache entry: the font together with the screen resolution and code page in force when its
  // face was fetched. A change of either makes the old entry miss, so a face for the former
  // settings is not reused.
  struct TKnown {
    TFont font;
    int ppi, codePage;
    TFontFacePtr face;
  };
  thread_local std::vector<TKnown> known;
  const int ppi = ScreenPPI(), codePage = TextCodePage();
  auto same = [&](const TKnown& k) {
    return k.ppi == ppi && k.codePage == codePage && k.font.Size == font.Size && k.font.Style == font.Style &&
           k.font.Charset == font.Charset && k.font.Pitch == font.Pitch &&
           k.font.Orientation == font.Orientation && k.font.Name == font.Name;
  };
  for (const TKnown& k : known)
    if (same(k))
      return *k.face;
  // When the list is full it is emptied as a whole rather than entry by entry. The list then no
  // longer holds the earlier faces, so a caller should finish with the returned reference before
  // it asks for another one.
  constexpr std::size_t kKnown = 32;
  if (known.size() >= kKnown)
    known.clear();
  known.push_back({font, ppi, codePage, GetFontFace(font)});
  return *known.back().face;
}
} // namespace

// Three paths: ASCII text is summed from cached character widths, empty text gets a nominal size,
// and everything else is converted to the code page before it is measured. The height always comes
// from the font, not from the characters.
TSize TgtCustomDocumentEngine::TextSize(const std::wstring& text, const TFont& font) const {
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; })) {
    // ASCII is its own code page text: measured without converting it.
    const TFontFace& face = ItemFace(font);
    // Summed in 64 bits and capped at INT32_MAX on return, so a very long text cannot wrap round
    // to a negative width.
    long long w = 0;
    for (wchar_t c : text)
      w += face.CharWidth(static_cast<unsigned char>(c));
    return {static_cast<int>(std::min<long long>(w, INT32_MAX)), face.Metrics().Height};
  }
  // Empty text still has the height of a line, taken from a space, but a width of only 1.
  if (text.empty()) {
    TSize s = ::qb::TextSize(font, " ");
    s.cx = 1;
    return s;
  }
  const TEncodeResult bytes = Utf32ToAnsi(ToU32(text));
  return ::qb::TextSize(font, bytes.text);
}

// Greedy word wrap into lines; the first line may have a width of its own. With characters 10
// wide, firstWidth 50 and width 80, "ab cde fghi" gives "ab" (adding " cde" would make 60) and
// then "cde fghi" (exactly 80, which still fits).
int TgtCustomDocumentEngine::WrapText(const std::wstring& text, TWideStrings& lines, const TFont& font,
                                      bool singleLine, double firstWidth, double width) const {
  // A single line is not split, even at line breaks inside it. The result is the width of the text
  // plus one space, with the pen width added on both sides.
  if (singleLine) {
    lines.assign(1, text);
    return TextSize(text + L" ", font).cx + 2 * pen_.Width;
  }
  // Without a usable width the lines passed in stay as they were; the caller gets 0 and must not
  // take them for a wrapped result.
  if (width <= 0)
    return 0;
  TFontFacePtr face = GetFontFace(font);
  auto measure = [&](const std::wstring& s) {
    int w = 0;
    for (wchar_t c : s)
      w += face->CharWidthW(static_cast<char32_t>(c));
    return w;
  };
  lines.clear();
  lines.emplace_back();
  double used = 0;
  // Evaluated anew at each use, because the limit changes from firstWidth to width as soon as a
  // second line is started.
  auto avail = [&] { return lines.size() == 1 ? firstWidth : width; };
  std::size_t i = 0;
  // i may equal the text size, after a trailing separator or for empty text. The word is then
  // empty and the loop leaves at the end-of-text test below.
  while (i <= text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] != L' ' && text[j] != L'\r' && text[j] != L'\n')
      ++j;
    std::wstring word = text.substr(i, j - i);
    if (!word.empty()) {
      // The space is measured with the word it precedes, and a line does not start with one. Empty
      // words are skipped, so a run of spaces shrinks to one: "a  b" becomes "a b".
      const std::wstring sep = lines.back().empty() ? L"" : L" ";
      const double ww = measure(sep + word);
      if (used + ww <= avail()) {
        lines.back() += sep + word;
        used += ww;
      } else {
        if (!lines.back().empty()) {
          lines.emplace_back();
          used = 0;
        }
        // A word wider than a whole line is broken at the last character that fits.
        while (!word.empty() && measure(word) > avail()) {
          std::size_t k = 0;
          double w = 0;
          while (k < word.size()) {
            const double cw = face->CharWidthW(static_cast<char32_t>(word[k]));
            // The k > 0 test takes at least one character even if it is wider than the line;
            // otherwise the word would never get shorter and the outer loop would not end. With
            // characters 10 wide and 35 available, "abcdefgh" becomes "abc", "def" and "gh".
            if (w + cw > avail() && k > 0)
              break;
            w += cw;
            ++k;
          }
          lines.back() = word.substr(0, k);
          word.erase(0, k);
          lines.emplace_back();
          used = 0;
        }
        lines.back() += word;
        used = measure(word);
      }
    }
    if (j >= text.size())
      break;
    if (text[j] == L'\r' || text[j] == L'\n') {
      // A CR LF pair counts as one break; without this step the LF would start a further, empty
      // line.
      if (text[j] == L'\r' && j + 1 < text.size() && text[j + 1] == L'\n')
        ++j;
      // Whatever form the break had in the text, its line ends in CR LF. That tells a break from
      // the text apart from one made by wrapping, and code that measures these lines has to strip
      // it, as RenderTextBox does.
      lines.back() += L"\r\n";
      lines.emplace_back();
      used = 0;
    }
    i = j + 1;
  }
  // Drops the empty line opened after a final break: "ab" with a line feed gives one line, not
  // two. Empty text keeps its single empty line.
  if (lines.size() > 1 && lines.back().empty())
    lines.pop_back();
  // Returns the width asked for, rounded, not that of the longest line.
  return static_cast<int>(std::lround(width));
}

// --- variables ------------------------------------------------------------------------------------

std::wstring TgtCustomDocumentEngine::SubstitutePageVariables(const std::wstring& text) {
  std::wstring s = text;
  ReplaceAllNoCase(s, L"<%Pg#%>", std::to_wstring(currentPage_));
  // A positive expected count wins over the pages counted so far, so the total can be right while
  // pages are still being added.
  ReplaceAllNoCase(s, L"<%PgCnt%>", std::to_wstring(ExpectedPageCount > 0 ? ExpectedPageCount : pageCount_));
  return s;
}

// Values are filled in a fixed order: page numbers if asked for, then dates and document
// information, and last the names left over, which go to OnCalcVariables. Text inserted by an
// earlier step is seen by the later ones, so a title may itself hold a variable for the callback.
std::wstring TgtCustomDocumentEngine::SubstituteVariables(const std::wstring& text, bool withPageVariables) {
  if (!Preferences().CalculateVariables() || text.empty())
    return text;
  std::wstring s = withPageVariables ? SubstitutePageVariables(text) : text;
  // Ends early for text without variables, before the time is read and eight replacements are run.
  if (s.find(L"<%") == std::wstring::npos)
    return s;
  // Read once, so that date and time in the same text belong to the same moment. A set
  // VariablesDate takes the place of the clock, which makes the output repeatable.
  const std::time_t now = VariablesDate ? *VariablesDate : std::time(nullptr);
  ReplaceAllNoCase(s, L"<%ShortDate%>", FormatTime("%x", now));
  ReplaceAllNoCase(s, L"<%ShortTime%>", FormatTime("%H:%M", now));
  ReplaceAllNoCase(s, L"<%LongDate%>", FormatTime("%A, %d %B %Y", now));
  ReplaceAllNoCase(s, L"<%LongTime%>", FormatTime("%H:%M:%S", now));
  ReplaceAllNoCase(s, L"<%Author%>", docInfo_.Author());
  ReplaceAllNoCase(s, L"<%Creator%>", docInfo_.Creator());
  ReplaceAllNoCase(s, L"<%Subject%>", docInfo_.Subject());
  ReplaceAllNoCase(s, L"<%Title%>", docInfo_.Title());
  if (!OnCalcVariables)
    return s;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = s.find(L"<%", pos);
    if (start == std::wstring::npos)
      break;
    const std::size_t end = s.find(L"%>", start + 2);
    if (end == std::wstring::npos)
      break;
    // A second opening before the close means the first one is plain text. In "<%a <%b%>" the scan
    // steps past the first "<%" and then finds the variable b.
    const std::size_t inner = s.find(L"<%", start + 2);
    if (inner != std::wstring::npos && inner < end) {
      pos = start + 2;
      continue;
    }
    const std::wstring name = s.substr(start + 2, end - start - 2);
    // Page variables still present here were left out on purpose by the withPageVariables
    // argument, so they stay in the text and are not offered to the callback. An empty name is
    // passed over as well.
    if (name.empty() || name == L"Pg#" || name == L"PgCnt") {
      pos = end + 2;
      continue;
    }
    // Starts out empty: if the callback does not set a value, the variable disappears from the
    // text.
    std::wstring value;
    OnCalcVariables(*this, name, value);
    // Fills all equal tokens in the text from this one call, so later copies of the same variable
    // need no further callback.
    ReplaceAllExact(s, s.substr(start, end + 2 - start), value);
    // Continue after the inserted value: a value holding its own token would otherwise be
    // expanded for ever.
    pos = start + value.size();
  }
  return s;
}

// --- text -----------------------------------------------------------------------------------------

void TgtCustomDocumentEngine::RenderText(TgtTextItem& item) {
  if (item.Lines.empty())
    return;
  const std::wstring original = item.Lines[0];
  std::wstring line = SubstituteVariables(original, true);
  if (item.Clip) {
    const TRectD& c = item.ClipRect;
    const double h = TextSize(line, item.Font).cy;
    // The move applies only if the item starts left of the clip's right edge, its top lies within
    // the clip, and at least half of its height fits above the bottom edge.
    if (item.Y >= c.top && item.Y <= c.bottom - h / 2 && item.X < c.right) {
      TFontFacePtr face = GetFontFace(item.Font);
      // Widths supplied with the item take precedence; characters beyond that list are measured
      // with the font.
      auto width = [&](std::size_t i) {
        return i < item.CharWidths.size()
                   ? item.CharWidths[i]
                   : static_cast<double>(face->CharWidthW(static_cast<char32_t>(line[i])));
      };
      std::size_t dropped = 0;
      double droppedWidth = 0;
      // The strict comparison keeps a character that reaches the edge. With X = 10, a clip edge at
      // 35 and widths of 10, the gap is 25: two characters (20) are dropped, the third would make
      // 30, and X becomes 35.
      while (dropped < line.size() && droppedWidth + width(dropped) < c.left - item.X)
        droppedWidth += width(dropped++);
      if (dropped > 0)
        item.X = c.left;
    }
  }
  // Only the move to the clip edge stays visible; writers substitute the text they write.
  item.Lines[0] = original;
}

// Passes on the text items in list order; items of other types are skipped and not removed.
void TgtCustomDocumentEngine::RenderTextItems(TgtItemList& items) {
  for (auto& it : items)
    if (auto* t = dynamic_cast<TgtTextItem*>(it.get()))
      RenderText(*t);
}

// Sorts in two steps: a stable sort by Y, then an insertion pass that orders items of equal Y by
// X. Items that are not text count as Y = 0 and X = 0.
void TgtCustomDocumentEngine::SortTextItems(TgtItemList& items) {
  auto yOf = [](const std::unique_ptr<TgtDocumentItem>& p) {
    auto* t = dynamic_cast<const TgtTextItem*>(p.get());
    return t ? t->Y : 0.0;
  };
  auto xOf = [](const std::unique_ptr<TgtDocumentItem>& p) {
    auto* t = dynamic_cast<const TgtTextItem*>(p.get());
    return t ? t->X : 0.0;
  };
  StableSortItems(items, [](const TgtDocumentItem& p) {
    auto* t = dynamic_cast<const TgtTextItem*>(&p);
    return t ? t->Y : 0.0;
  });
  double prevY = -rowHeight_;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double y = yOf(items[i]);
    // Equality is the deciding test: items that differ in Y even by a fraction keep their Y order
    // and are not compared by X.
    if (y < prevY + rowHeight_ && y == prevY) {
      std::size_t j = i;
      // Moves the item left past neighbours of the same Y and larger X, so X values 30, 10, 20
      // become 10, 30, 20 and then 10, 20, 30. The strict comparison keeps items at the same spot
      // in their original order.
      while (j > 0 && yOf(items[j - 1]) == y && xOf(items[j - 1]) > xOf(items[j])) {
        std::swap(items[j - 1], items[j]);
        --j;
      }
    }
    prevY = y;
  }
}

// Turns the reading order of right-to-left runs into display order and leaves the text around them
// as it is. With A, B, C standing for right-to-left letters, "AB 12.5 C x" becomes "C 12.5 BA x".
std::wstring TgtCustomDocumentEngine::ReorderBidiText(const std::wstring& text) {
  auto isRtl = [](wchar_t c) {
    return (c >= 1424 && c <= 1535) || (c >= 1536 && c <= 1791) || (c >= 64286 && c <= 64335) ||
           (c >= 64336 && c <= 65023) || (c >= 65136 && c <= 65279);
  };
  auto isDigit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
  // Printable ASCII other than letters and digits. ASCII letters are in none of the three groups
  // and therefore end a run.
  auto isNeutral = [](wchar_t c) {
    return (c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
  };
  if (std::none_of(text.begin(), text.end(), isRtl))
    return text;
  // Brackets inside a reversed run change sides, so that they still enclose the same text.
  // Brackets outside a run are copied unchanged.
  auto mirror = [](wchar_t c) {
    switch (c) {
    case L'(':
      return L')';
    case L')':
      return L'(';
    case L'<':
      return L'>';
    case L'>':
      return L'<';
    case L'[':
      return L']';
    case L']':
      return L'[';
    case L'{':
      return L'}';
    case L'}':
      return L'{';
    default:
      return c;
    }
  };
  // A right-to-left run: RTL letters with the digits and neutrals between them; it ends before
  // trailing neutrals and digits that lead into left-to-right text.
  std::wstring out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (!isRtl(text[i])) {
      out += text[i++];
      continue;
    }
    // The run starts on a right-to-left letter, so its end lies at least one past i and the outer
    // loop always moves on. The scan may go beyond the last such letter; what follows that letter
    // is handled again as ordinary text.
    std::size_t j = i, lastRtl = i;
    while (j < n && (isRtl(text[j]) || isDigit(text[j]) || isNeutral(text[j]))) {
      if (isRtl(text[j]))
        lastRtl = j;
      ++j;
    }
    // Include digit runs that directly follow the last RTL letter's neutrals only if more RTL follows.
    const std::size_t end = lastRtl + 1;
    // Units: digit runs (with separators inside) keep their order, everything else reverses.
    std::vector<std::wstring> units;
    std::size_t k = i;
    while (k < end) {
      if (isDigit(text[k])) {
        std::size_t m = k;
        // A separator joins the number only if a digit follows it inside the run: "12.5" is one
        // unit, whereas the comma in "12, " is a unit of its own.
        while (m < end && (isDigit(text[m]) || ((text[m] == L'.' || text[m] == L',' || text[m] == L':' ||
                                                 text[m] == L'$' || text[m] == L'%') &&
                                                m + 1 < end && isDigit(text[m + 1]))))
          ++m;
        // A percent or dollar sign directly behind the digits stays with them, so "50%" is not
        // turned into "%50".
        if (m < end && (text[m] == L'%' || text[m] == L'$'))
          ++m;
        units.push_back(text.substr(k, m - k));
        k = m;
      } else {
        units.emplace_back(1, mirror(text[k]));
        ++k;
      }
    }
    for (auto it = units.rbegin(); it != units.rend(); ++it)
      out += *it;
    i = end;
  }
  return out;
}

// --- dialogs, preferences, formats ----------------------------------------------------------------

int TgtCustomDocumentEngine::ShowDefaultSetupDialog() {
  // With no dialog provider the result is mrOk, as if the user had accepted the settings.
  return dialogProvider_ ? dialogProvider_->ShowSetupDialog(*this) : mrOk;
}

// The caller owns the new object. A writer with settings of its own returns a derived type here.
std::unique_ptr<TgtPreferences> TgtCustomDocumentEngine::PreferencesClass() {
  return std::make_unique<TgtPreferences>();
}

// The base accepts every format and leaves the string untouched; a writer with limits overrides
// this.
bool TgtCustomDocumentEngine::CanUseImageFormat(TgtOutputImageFormat, std::string&) {
  return true;
}

// --- hooks with empty bases -----------------------------------------------------------------------

void TgtCustomDocumentEngine::BeginPage() {}
void TgtCustomDocumentEngine::EndPage() {}
void TgtCustomDocumentEngine::OpenDocumentOutput() {}
void TgtCustomDocumentEngine::CloseDocumentOutput() {}
void TgtCustomDocumentEngine::RenderImage(TgtImageItem&) {}
void TgtCustomDocumentEngine::RenderImageStream(TgtImageStream&) {}
void TgtCustomDocumentEngine::RenderCustomItem(TgtDocumentItem&) {}
void TgtCustomDocumentEngine::RenderClip(TgtClipItem&) {}
void TgtCustomDocumentEngine::RenderPath(TgtPathItem&) {}
void TgtCustomDocumentEngine::RenderMetafileEnd(TgtEOFItem&) {}
void TgtCustomDocumentEngine::RenderPolyDraw(TgtPolyDrawItem&) {}
// The base shape methods below all end in this call, so a writer that relies on them has to
// override it or its shapes leave no trace.
void TgtCustomDocumentEngine::RenderShapeBitmap(const TBitmap&, double, double) {}

// --- composite items ------------------------------------------------------------------------------

void TgtCustomDocumentEngine::RenderTextBox(TgtTextBoxItem& item) {
  // Draws the frame sides that are switched on, then the background, then the lines of text one at
  // a time through RenderText.
  const TgtFrame& f = item.Frame;
  const double l = item.X, t = item.Y, r = item.X + item.Width, b = item.Y + item.Height;
  if (f.IsLeft)
    RenderLine(item.Pen, l, t, l, b);
  if (f.IsTop)
    RenderLine(item.Pen, l, t, r, t);
  if (f.IsRight)
    RenderLine(item.Pen, r, t, r, b);
  if (f.IsBottom)
    RenderLine(item.Pen, l, b, r, b);
  // The background is drawn with a clear pen, so the rectangle adds no outline and only the sides
  // chosen in the frame appear.
  TPen clear = item.Pen;
  clear.Style = TPenStyle::psClear;
  RenderRectangle(clear, &item.Brush, l, t, r, b);
  // The height of a space serves for all lines, so empty lines take up as much room as the others.
  const int lineHeight = TextSize(L" ", item.Font).cy;
  const double inner = item.Width - f.LeftMargin - f.RightMargin;
  const double textHeight = static_cast<double>(lineHeight) * item.Lines.size();
  double y = t + f.TopMargin;
  // Centring uses the full height and ignores the margins: in a box 100 high, three lines of 12
  // start 32 below the top. Text taller than the box starts above it.
  if (item.VAlignment == vaCenter)
    y = t + (item.Height - textHeight) / 2;
  if (item.VAlignment == vaBottom)
    y = b - f.BottomMargin - textHeight;
  for (const std::wstring& raw : item.Lines) {
    std::wstring line = raw;
    // Wrapped lines may still carry the CR LF that WrapText adds; left in place it would be
    // measured as text and shift centred and right-aligned lines.
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
      line.pop_back();
    TgtTextItem ti;
    // Copies only the text item part of the box, so font, clip and the other text fields carry
    // over. Lines, X and Y are then set for each line.
    static_cast<TgtTextItem&>(ti) = static_cast<const TgtTextItem&>(item);
    ti.Lines.assign(1, line);
    const double w = TextSize(line, item.Font).cx;
    ti.X = l + f.LeftMargin;
    if (item.HAlignment == haRight)
      ti.X = l + f.LeftMargin + inner - w;
    if (item.HAlignment == haCenter)
      ti.X = l + f.LeftMargin + (inner - w) / 2;
    ti.Y = y;
    RenderText(ti);
    y += lineHeight;
  }
}

void TgtCustomDocumentEngine::RenderParagraph(TgtParagraphItem& item) {
  // Each line becomes a new text item that receives just the fields set below; any other field of
  // the paragraph that should affect its lines has to be copied here too.
  const int lineHeight = TextSize(L" ", item.Font).cy;
  double y = item.Y;
  for (const std::wstring& line : item.Lines) {
    TgtTextItem ti;
    ti.X = item.X;
    ti.Y = y;
    ti.Font = item.Font;
    ti.Brush = item.Brush;
    ti.TextEffects = item.TextEffects;
    ti.Lines.assign(1, line);
    RenderText(ti);
    y += lineHeight + item.TextFormatting.PixelLineSpacing();
  }
}

void TgtCustomDocumentEngine::RenderTable(TgtTableItem& item) {
  for (int r = 0; r < item.RowCount; ++r)
    for (int c = 0; c < item.ColCount; ++c) {
      const double x1 = item.X + item.ColumnLeft(c), y1 = item.Y + item.RowTop(r);
      const double x2 = x1 + item.Columns[c].Width, y2 = y1 + item.RowHeights[r];
      // Fresh copies for each cell, so what OnCellDraw changes for one cell does not carry over to
      // the next.
      TPen pen = item.Pen;
      TBrush brush = item.Brush;
      TFont font = item.Font;
      TgtFrame frame;
      frame.IsLeft = frame.IsTop = frame.IsRight = frame.IsBottom = item.TableSettings.DrawGrid;
      // Called before anything of the cell is drawn, since pen, brush, font and frame all take
      // effect below.
      if (OnCellDraw)
        OnCellDraw(*this, r, c, pen, brush, font, frame);
      // The background goes first; drawn later it would cover the cell's border lines.
      if (brush.Style != TBrushStyle::bsClear) {
        TPen clear = pen;
        clear.Style = TPenStyle::psClear;
        RenderRectangle(clear, &brush, x1, y1, x2, y2);
      }
      if (frame.IsLeft)
        RenderLine(pen, x1, y1, x1, y2);
      if (frame.IsTop)
        RenderLine(pen, x1, y1, x2, y1);
      if (frame.IsRight)
        RenderLine(pen, x2, y1, x2, y2);
      if (frame.IsBottom)
        RenderLine(pen, x1, y2, x2, y2);
      // Cells are stored row by row: with 4 columns, row 2 and column 1 is cell 9. The list may be
      // shorter than the grid; cells beyond its end get background and frame but no content.
      const std::size_t cell = static_cast<std::size_t>(r) * item.ColCount + c;
      if (cell >= item.Cells.size())
        continue;
      for (auto& ci : item.Cells[cell]) {
        if (auto* t = dynamic_cast<TgtTextItem*>(ci.get())) {
          // The cell's font replaces the item's own, and the change stays in the item after
          // drawing.
          t->Font = font;
          RenderText(*t);
        } else if (auto* im = dynamic_cast<TgtImageItem*>(ci.get())) {
          RenderImage(*im);
        }
      }
    }
}

void TgtCustomDocumentEngine::RenderPageBorder() {
  const TgtBorder& b = pageBorder_;
  if (!(b.DrawLeft || b.DrawRight || b.DrawTop || b.DrawBottom))
    return;
  // The page's own settings come first; the engine's settings serve when the page is not found.
  const TgtPageItem* page = in_ ? in_->Page(currentPage_) : nullptr;
  const TgtPageSettings& s = page ? page->Settings : page_;
  // The border runs along the margins, not along the edge of the paper.
  const double l = s.PixelLeftMargin(), t = s.PixelTopMargin();
  const double r = s.PixelWidth() - s.PixelRightMargin(), bo = s.PixelHeight() - s.PixelBottomMargin();
  TPen pen;
  pen.Color = b.Color;
  pen.Style = b.Style;
  pen.Width = b.Width;
  if (b.DrawLeft)
    RenderLine(pen, l, t, l, bo);
  if (b.DrawTop)
    RenderLine(pen, l, t, r, t);
  if (b.DrawRight)
    RenderLine(pen, r, t, r, bo);
  if (b.DrawBottom)
    RenderLine(pen, l, bo, r, bo);
}

// --- metafiles ------------------------------------------------------------------------------------

void TgtCustomDocumentEngine::PlayMetafile(const TMetafile& metafile, double x, double y) {
  if (!documentActive_ || metafile.Empty())
    return;
  TgtMetafileProcessor proc(*this);
  proc.SetPageMode(true);
  const int ppi = ScreenPPI();
  // Scaling is needed only if the writer does not handle metafile resolution itself and the input
  // resolution differs from the screen's. A frame 400 wide on a page 800 pixels wide gives a
  // horizontal scale of 2.
  if (!(capabilities_ & ecOwnMetafileResolution) && (inputXRes_ != ppi || inputYRes_ != ppi)) {
    // Played into the page rectangle at the input resolution: the frame maps onto it.
    const double w = std::round(ConvX(page_.Width())), h = std::round(ConvY(page_.Height()));
    // At least 1, so an empty frame size cannot cause a division by zero.
    const double fw = std::max(1, metafile.Width()), fh = std::max(1, metafile.Height());
    proc.SetPlaybackScale(w / fw, h / fh);
  }
  // x and y are already in pixels here; the reference area's origin is added on top.
  // PlayMetafileAt converts its arguments first, so they must not be converted again.
  proc.ProcessMetafile(metafile, x + refArea_.left, y + refArea_.top);
}

void TgtCustomDocumentEngine::PlayMetafileOnPage(const TMetafile& metafile) {
  if (documentActive_)
    PlayMetafile(metafile, 0, 0);
}

void TgtCustomDocumentEngine::PlayMetafileAt(const TMetafile& metafile, double x, double y) {
  if (documentActive_)
    PlayMetafile(metafile, ConvX(x), ConvY(y));
}

// --- shapes reduced to bitmaps --------------------------------------------------------------------

namespace {

void SetSource(cairo_t* cr, TColor c) {
  // ColorToRGB comes first because the channels are read from a plain RGB value. cairo expects
  // them from 0 to 1, so 255 becomes 1.0.
  const TColor rgb = ColorToRGB(c);
  cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
}

// Needs four points: two opposite corners of the ellipse's box, then one point each on the radials
// of the start and the end. The caller checks the number.
void ArcPath(cairo_t* cr, const std::vector<TPointD>& p, int closeKind) {
  const double cx = (p[0].x + p[1].x) / 2, cy = (p[0].y + p[1].y) / 2;
  // A radius of zero would give a scale that cairo cannot invert and put the context into an error
  // state, hence the minimum of 0.5.
  const double rx = std::max(0.5, std::fabs(p[1].x - p[0].x) / 2),
               ry = std::max(0.5, std::fabs(p[1].y - p[0].y) / 2);
  // Angles from the radials through the start and end points; GDI draws counter-clockwise,
  // which on a y-down surface is decreasing angle.
  const double a1 = std::atan2((p[2].y - cy) / ry, (p[2].x - cx) / rx);
  // Dividing by the radii maps the ellipse to the unit circle, matching the scale set below. For a
  // box from 0,0 to 200,100, a start at 200,50 gives angle 0 and an end at 100,0 gives -π/2, so
  // the upper right quarter is drawn.
  const double a2 = std::atan2((p[3].y - cy) / ry, (p[3].x - cx) / rx);
  // The scale applies only while the path is built. It is undone before stroking, so the pen keeps
  // the same width all round.
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // A pie starts at the centre, and the arc call adds the line from there to the arc. Closing then
  // leads back to the centre, while for a chord it joins the two ends of the arc. A plain arc
  // stays open.
  if (closeKind == skPie)
    cairo_move_to(cr, 0, 0);
  cairo_arc_negative(cr, 0, 0, 1, a1, a2);
  if (closeKind == skPie || closeKind == skChord)
    cairo_close_path(cr);
  cairo_restore(cr);
}

} // namespace

// Finds the bounds of the shape, cuts them to the page, draws fill and outline on a transparent
// bitmap and passes it to RenderShapeBitmap with its position on the page.
void TgtCustomDocumentEngine::RasteriseShape(const TgtShapeItem& shape) {
  if (shape.Points.empty())
    return;
  double minX = shape.Points[0].x, minY = shape.Points[0].y, maxX = minX, maxY = minY;
  // The third point of a rounded rectangle is the size of its corners, not a position, so it must
  // not enter the bounds.
  const std::size_t cornerOnly = shape.ShapeKind == skRoundRect ? 2 : shape.Points.size();
  for (std::size_t i = 0; i < cornerOnly && i < shape.Points.size(); ++i) {
    minX = std::min(minX, shape.Points[i].x);
    minY = std::min(minY, shape.Points[i].y);
    maxX = std::max(maxX, shape.Points[i].x);
    maxY = std::max(maxY, shape.Points[i].y);
  }
  const bool poly =
      shape.ShapeKind == skPolygon || shape.ShapeKind == skPolyline || shape.ShapeKind == skPolyBezier;
  // Keeps sizes and padding at 1 or more. Whether an outline is drawn at all still depends on the
  // real pen width further down.
  const int penW = std::max(1, shape.Pen.Width);
  // Only the part on the page needs pixels: a shape reaching far off the page (or a corrupt
  // metafile's) must not ask for an enormous bitmap.
  const TgtPageItem* page = in_ ? in_->Page(currentPage_) : nullptr;
  const TgtPageSettings& ps = page ? page->Settings : page_;
  const double pad = penW + 2.0;
  // With a pen of 1 the pad is 3. A shape from -500 to 1000 on a page 800 wide is cut to -3 to
  // 803, which needs 806 pixels instead of 1500.
  const double originX = std::max(minX, -pad), originY = std::max(minY, -pad);
  const double limitX = std::min(maxX, ps.PixelWidth() + pad),
               limitY = std::min(maxY, ps.PixelHeight() + pad);
  if (limitX < originX || limitY < originY)
    return;
  // cairo flattens a curve millions of pixels across into endless segments; none is a real drawing.
  const bool curved = shape.ShapeKind == skEllipse || shape.ShapeKind == skRoundRect ||
                      shape.ShapeKind == skArc || shape.ShapeKind == skChord || shape.ShapeKind == skPie ||
                      shape.ShapeKind == skPolyBezier;
  // Tests the bounds before they were cut to the page, because cairo receives the whole curve.
  // Shapes made of straight lines have no such limit.
  if (curved && std::max({std::fabs(minX), std::fabs(minY), std::fabs(maxX), std::fabs(maxY)}) > (1 << 22))
    return;
  int w = static_cast<int>(std::lround(limitX - originX)),
      h = static_cast<int>(std::lround(limitY - originY));
  // Makes room for the shift by one pixel that these kinds get when they are drawn.
  if (poly) {
    w += 2;
    h += 2;
  }
  // A level or upright line has no extent in one direction and would be dropped by the next test.
  // From 10,20 to 110,20 with a pen of 3 the bitmap is 100 by 3.
  if (shape.ShapeKind == skLine) {
    w = std::max(w, penW);
    h = std::max(h, penW);
  }
  if (w <= 0 || h <= 0)
    return;
  TBitmap bmp(w, h, TPixelFormat::pf32bit);
  // All bytes zero means fully transparent, so only what is painted below will show over the page.
  std::fill(bmp.Pixels().begin(), bmp.Pixels().end(), std::uint8_t{0});
  bmp.SetHasAlpha(true);
  {
    TBitmapCairoView view(bmp);
    cairo_t* cr = view.Context();
    // From here on the points can be used in page coordinates: the origin falls on pixel 0,0.
    cairo_translate(cr, -originX, -originY);
    std::vector<TPointD> p = shape.Points;
    switch (shape.ShapeKind) {
    case skLine:
      cairo_move_to(cr, p[0].x, p[0].y);
      if (p.size() > 1)
        cairo_line_to(cr, p[1].x, p[1].y);
      break;
    case skRectangle:
      cairo_rectangle(cr, minX, minY, maxX - minX, maxY - minY);
      break;
    case skRoundRect: {
      // The third point holds the full width and height of the corner ellipse, so half of each is
      // the radius. Without a usable radius the shape becomes a plain rectangle.
      const double rx = p.size() > 2 ? std::fabs(p[2].x) / 2 : 0,
                   ry = p.size() > 2 ? std::fabs(p[2].y) / 2 : 0;
      cairo_new_sub_path(cr);
      if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, minX, minY, maxX - minX, maxY - minY);
        break;
      }
      cairo_save(cr);
      cairo_translate(cr, minX, minY);
      cairo_scale(cr, rx, ry);
      // After scaling, each corner is a quarter of a unit circle and the sides are measured in
      // radii. A 100 by 60 rectangle with 20 by 20 corners has W = 10 and H = 6, and its first arc
      // is centred at 9,1. cairo joins the arcs with straight lines.
      const double W = (maxX - minX) / rx, H = (maxY - minY) / ry;
      cairo_arc(cr, W - 1, 1, 1, -M_PI / 2, 0);
      cairo_arc(cr, W - 1, H - 1, 1, 0, M_PI / 2);
      cairo_arc(cr, 1, H - 1, 1, M_PI / 2, M_PI);
      cairo_arc(cr, 1, 1, 1, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
      cairo_restore(cr);
      break;
    }
    case skEllipse:
      cairo_save(cr);
      cairo_translate(cr, (minX + maxX) / 2, (minY + maxY) / 2);
      // The minimum keeps the scale invertible for very flat ellipses, as in ArcPath.
      cairo_scale(cr, std::max(0.5, (maxX - minX) / 2), std::max(0.5, (maxY - minY) / 2));
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(cr);
      break;
    case skPolygon:
    case skPolyline:
      cairo_translate(cr, 1, 1);
      cairo_move_to(cr, p[0].x, p[0].y);
      for (std::size_t i = 1; i < p.size(); ++i)
        cairo_line_to(cr, p[i].x, p[i].y);
      if (shape.ShapeKind == skPolygon)
        cairo_close_path(cr);
      break;
    case skPolyBezier:
      cairo_translate(cr, 1, 1);
      cairo_move_to(cr, p[0].x, p[0].y);
      // After the start point each curve takes three points. An incomplete group at the end is
      // ignored: 7 points give two curves, and so do 8.
      for (std::size_t i = 1; i + 2 < p.size(); i += 3)
        cairo_curve_to(cr, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
      break;
    case skArc:
    case skChord:
    case skPie:
      // Leaves without passing on a bitmap, since ArcPath reads all four points.
      if (p.size() < 4)
        return;
      ArcPath(cr, p, shape.ShapeKind);
      break;
    default:
      return;
    }
    // Filled first, so the outline lies on top. The fill keeps the path because the stroke needs
    // it again.
    if (shape.HasBrush && shape.Brush.Style != TBrushStyle::bsClear) {
      SetSource(cr, shape.Brush.Color);
      cairo_fill_preserve(cr);
    }
    if (shape.Pen.Style != TPenStyle::psClear && shape.Pen.Width > 0) {
      SetSource(cr, shape.Pen.Color);
      cairo_set_line_width(cr, penW);
      cairo_stroke(cr);
    }
    // The fill keeps its path, so it is still there when no stroke follows; this clears it in
    // either case.
    cairo_new_path(cr);
  }
  RenderShapeBitmap(bmp, originX, originY);
}

namespace {
// Builds a shape from a flat list of x and y values. The list must hold an even number of them, as
// it is read in pairs. Without a brush the shape is not filled.
TgtShapeItem ShapeOf(std::uint8_t kind, const TPen& pen, const TBrush* brush,
                     std::initializer_list<double> xy) {
  TgtShapeItem s;
  s.ShapeKind = kind;
  s.Pen = pen;
  if (brush) {
    s.HasBrush = true;
    s.Brush = *brush;
  }
  for (auto it = xy.begin(); it != xy.end(); it += 2)
    s.Points.push_back({*it, *(it + 1)});
  return s;
}
} // namespace

// This and the methods that follow are the fallback for writers that cannot draw a shape
// themselves: each packs its arguments into a shape item for RasteriseShape.
void TgtCustomDocumentEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  RasteriseShape(ShapeOf(skLine, pen, nullptr, {x1, y1, x2, y2}));
}
void TgtCustomDocumentEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1,
                                              double x2, double y2) {
  RasteriseShape(ShapeOf(skRectangle, pen, brush, {x1, y1, x2, y2}));
}
void TgtCustomDocumentEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1,
                                              double x2, double y2, double x3, double y3) {
  // x3 and y3 go in as the third point, which RasteriseShape reads as the corner size.
  RasteriseShape(ShapeOf(skRoundRect, pen, brush, {x1, y1, x2, y2, x3, y3}));
}
void TgtCustomDocumentEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1,
                                            double x2, double y2) {
  RasteriseShape(ShapeOf(skEllipse, pen, brush, {x1, y1, x2, y2}));
}
void TgtCustomDocumentEngine::RenderPolygon(const std::vector<TPointD>& points, int count, bool closed,
                                            const TPen& pen, const TBrush* brush) {
  // An open polygon is a polyline and loses its brush. The points are added afterwards, with count
  // limited to what the vector holds.
  TgtShapeItem s = ShapeOf(closed ? skPolygon : skPolyline, pen, closed ? brush : nullptr, {});
  s.Points.assign(points.begin(), points.begin() + std::min<std::size_t>(count, points.size()));
  RasteriseShape(s);
}
void TgtCustomDocumentEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2,
                                        double x3, double y3, double x4, double y4) {
  // The point order is the one ArcPath expects: the two box corners, then the start and the end.
  RasteriseShape(ShapeOf(skArc, pen, nullptr, {x1, y1, x2, y2, x3, y3, x4, y4}));
}
void TgtCustomDocumentEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                        double y2, double x3, double y3, double x4, double y4) {
  RasteriseShape(ShapeOf(skPie, pen, brush, {x1, y1, x2, y2, x3, y3, x4, y4}));
}
void TgtCustomDocumentEngine::RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1,
                                          double x2, double y2, double x3, double y3, double x4, double y4) {
  RasteriseShape(ShapeOf(skChord, pen, brush, {x1, y1, x2, y2, x3, y3, x4, y4}));
}
void TgtCustomDocumentEngine::RenderPolyBezier(const std::vector<TPointD>& points, int count,
                                               const TPen& pen) {
  TgtShapeItem s = ShapeOf(skPolyBezier, pen, nullptr, {});
  s.Points.assign(points.begin(), points.begin() + std::min<std::size_t>(count, points.size()));
  RasteriseShape(s);
}

namespace {

// Several figures drawn with one fill: bitmap bounds from every point.
void RasteriseFigures(double pageWidth, double pageHeight, const std::vector<std::vector<TPointD>>& figures,
                      bool closed, bool alternate, const TPen& pen, const TBrush* brush,
                      const std::function<void(const TBitmap&, double, double)>& emit) {
  // Starting from reversed extremes lets the first point set all four bounds. If there are no
  // points they stay reversed, which the test below detects.
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (auto& f : figures)
    for (auto& p : f) {
      minX = std::min(minX, p.x);
      minY = std::min(minY, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
    }
  if (minX > maxX)
    return;
  // Only the part on the page needs pixels.
  minX = std::max(minX, -pen.Width - 2.0);
  minY = std::max(minY, -pen.Width - 2.0);
  maxX = std::min(maxX, pageWidth + pen.Width + 2.0);
  maxY = std::min(maxY, pageHeight + pen.Width + 2.0);
  if (minX > maxX || minY > maxY)
    return;
  // Two extra pixels give a margin of one on each side, and the shift when drawing and the
  // position passed to emit must match it. Bounds from 40 to 140 give a width of 102; x = 40 lands
  // on pixel 1 and the bitmap is placed at 39.
  const int w = static_cast<int>(std::lround(maxX - minX)) + 2,
            h = static_cast<int>(std::lround(maxY - minY)) + 2;
  TBitmap bmp(w, h, TPixelFormat::pf32bit);
  std::fill(bmp.Pixels().begin(), bmp.Pixels().end(), std::uint8_t{0});
  bmp.SetHasAlpha(true);
  {
    TBitmapCairoView view(bmp);
    cairo_t* cr = view.Context();
    cairo_translate(cr, 1 - minX, 1 - minY);
    // All figures go into one path so that the rule works across them. With even-odd, a square
    // inside another is a hole; with winding it is one only if the two run in opposite directions.
    cairo_set_fill_rule(cr, alternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    for (auto& f : figures) {
      if (f.empty())
        continue;
      cairo_move_to(cr, f[0].x, f[0].y);
      for (std::size_t i = 1; i < f.size(); ++i)
        cairo_line_to(cr, f[i].x, f[i].y);
      // Returns to the first point, so the outline includes the last side as well.
      if (closed)
        cairo_line_to(cr, f[0].x, f[0].y);
    }
    if (closed && brush && brush->Style != TBrushStyle::bsClear) {
      SetSource(cr, brush->Color);
      cairo_fill_preserve(cr);
    }
    if (pen.Style != TPenStyle::psClear && pen.Width > 0) {
      SetSource(cr, pen.Color);
      cairo_set_line_width(cr, pen.Width);
      cairo_stroke(cr);
    }
    cairo_new_path(cr);
  }
  emit(bmp, minX - 1, minY - 1);
}

} // namespace

void TgtCustomDocumentEngine::RenderPolyPolygon(TgtPolyPolygonItem& item) {
  std::vector<std::vector<TPointD>> figures;
  // Start of the current figure in the shared point list. Lengths are read from index 1 of Counts:
  // {2, 3, 4} with 7 points gives points 0 to 2 and points 3 to 6.
  std::size_t at = 0;
  for (std::size_t i = 1; i < item.Counts.size(); ++i) {
    // Limited to the points that are left, so counts that add up to too much give shorter or empty
    // figures instead of reading past the end.
    const std::size_t n = std::min<std::size_t>(item.Counts[i], item.Points.size() - at);
    figures.emplace_back(item.Points.begin() + at, item.Points.begin() + at + n);
    at += n;
  }
  const TgtPageItem* pg = PageAt(currentPage_ - 1);
  const TgtPageSettings& ps = pg ? pg->Settings : page_;
  RasteriseFigures(ps.PixelWidth(), ps.PixelHeight(), figures, true, item.FillModeAlternate, item.Pen,
                   &item.Brush, [&](const TBitmap& b, double x, double y) { RenderShapeBitmap(b, x, y); });
}

void TgtCustomDocumentEngine::RenderPolyShape(TgtPolyShapeItem& item, bool closed) {
  if (item.Shapes.empty())
    return;
  // The first shape's pen and brush apply to all the shapes, because they are drawn as one path.
  const TgtShapeItem& first = *item.Shapes.front();
  const bool penInvisible = first.Pen.Width == 0 || first.Pen.Style == TPenStyle::psClear;
  const bool brushInvisible = !first.HasBrush || first.Brush.Style == TBrushStyle::bsClear;
  // Nothing would be visible, so no bitmap is made. For open shapes the brush does not count, as
  // they are not filled.
  if (penInvisible && (!closed || brushInvisible))
    return;
  std::vector<std::vector<TPointD>> figures;
  for (auto& s : item.Shapes)
    figures.push_back(s->Points);
  const TgtPageItem* pg = PageAt(currentPage_ - 1);
  const TgtPageSettings& ps = pg ? pg->Settings : page_;
  RasteriseFigures(ps.PixelWidth(), ps.PixelHeight(), figures, closed, item.FillModeAlternate, first.Pen,
                   first.BrushOrNull(),
                   [&](const TBitmap& b, double x, double y) { RenderShapeBitmap(b, x, y); });
}

} // namespace qb
