// The export driver: runs of equal paint, each wrapped in the operations its font asks for.
#include "export/dcexport.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>

namespace qb {

TTabStops ParseTabStops(std::string_view list) {
  TTabStops stops;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string_view item =
        list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    while (!item.empty() && item.front() == ' ')
      item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ')
      item.remove_suffix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    // Stops must grow, or the stops after the list would never pass the column.
    if (ec == std::errc() && end == item.data() + item.size() && v > 0 && (stops.empty() || v > stops.back()))
      stops.push_back(v);
    if (comma == std::string_view::npos)
      break;
    pos = comma + 1;
  }
  return stops;
}

namespace {

size_t NextStop(const TTabStops& stops, size_t col) {
  for (int s : stops)
    if (size_t(s) > col)
      return size_t(s);
  size_t last = stops.empty() ? 0 : size_t(stops.back());
  size_t step = stops.size() >= 2 ? size_t(stops.back() - stops[stops.size() - 2]) : stops.empty() ? 8 : last;
  return last + step * ((col - last) / step + 1);
}

} // namespace

namespace {

// A UTF-8 continuation byte or the first byte of a combining mark (U+0300..U+036F, U+1AB0..U+1AFF,
// U+1DC0..U+1DFF, U+20D0..U+20FF, U+FE20..U+FE2F): neither starts a column of its own.
bool TakesNoColumn(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  const unsigned c = b(i);
  if ((c & 0xC0) == 0x80)
    return true;
  if (c == 0xCC || (c == 0xCD && b(i + 1) < 0xB0))
    return true;
  if (c == 0xE1)
    return (b(i + 1) == 0xAA && b(i + 2) >= 0xB0) || b(i + 1) == 0xAB ||
           (b(i + 1) == 0xB7 && b(i + 2) >= 0x80);
  if (c == 0xE2)
    return b(i + 1) == 0x83 && b(i + 2) >= 0x90;
  if (c == 0xEF)
    return b(i + 1) == 0xB8 && b(i + 2) >= 0xA0 && b(i + 2) <= 0xAF;
  return false;
}

// UTF-8 text: the column is a count of characters, a combining mark sharing its base's.
void ExpandTabsByCharacter(std::string_view text, std::string_view attrs, const TTabStops& stops,
                           std::string& outText, std::string& outAttrs) {
  outText.clear();
  outAttrs.clear();
  outText.reserve(text.size() + 16);
  outAttrs.reserve(text.size() + 16);
  size_t col = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\t') {
      if (!TakesNoColumn(text, i))
        ++col;
      outText += text[i];
      outAttrs += attrs[i];
      continue;
    }
    const size_t n = NextStop(stops, col) - col;
    outText.append(n, ' ');
    outAttrs.append(n, attrs[i]);
    col += n;
  }
}

} // namespace

void ExpandTabs(std::string_view text, std::string_view attrs, const TTabStops& stops, std::string& outText,
                std::string& outAttrs, bool byCharacter) {
  if (attrs.size() < text.size()) {
    std::string padded(attrs);
    padded.resize(text.size(), '\0');
    ExpandTabs(text, padded, stops, outText, outAttrs, byCharacter);
    return;
  }
  if (byCharacter) {
    ExpandTabsByCharacter(text, attrs, stops, outText, outAttrs);
    return;
  }
  // Indentation is runs of tabs: look at the next byte before searching.
  auto nextTab = [text](size_t from) {
    return from < text.size() && text[from] == '\t' ? from : text.find('\t', from);
  };
  // Measured first, then filled in place: appending piece by piece costs more than the copying.
  size_t size = 0, start = 0;
  for (size_t tab = nextTab(0); tab != std::string_view::npos; tab = nextTab(start)) {
    size = NextStop(stops, size + tab - start);
    start = tab + 1;
  }
  size += text.size() - start;
  outText.resize(size);
  outAttrs.resize(size);
  char* t = outText.data();
  char* a = outAttrs.data();
  size_t col = 0;
  start = 0;
  for (size_t tab = nextTab(0); tab != std::string_view::npos; tab = nextTab(start)) {
    std::memcpy(t + col, text.data() + start, tab - start);
    std::memcpy(a + col, attrs.data() + start, tab - start);
    col += tab - start;
    const size_t n = NextStop(stops, col) - col;
    std::memset(t + col, ' ', n);
    std::memset(a + col, attrs[tab], n);
    col += n;
    start = tab + 1;
  }
  if (start < text.size()) {
    std::memcpy(t + col, text.data() + start, text.size() - start);
    std::memcpy(a + col, attrs.data() + start, text.size() - start);
  }
}

namespace {

struct TRunFlags {
  bool face = false, size = false, bold = false, italic = false, underline = false, strike = false,
       color = false, back = false;
};

// Opening and closing record what is open, so an error half-way closes exactly that.
void OpenRun(TDCExporter& x, const TFont& f, TColor back, const TRunFlags& want, TRunFlags& open) {
  if (want.face) {
    x.BeginFontNameCharset(f.Name, f.Charset);
    open.face = true;
  }
  if (want.size) {
    x.BeginFontSize(f.Size);
    open.size = true;
  }
  if (want.bold) {
    x.BeginBold();
    open.bold = true;
  }
  if (want.italic) {
    x.BeginItalic();
    open.italic = true;
  }
  if (want.underline) {
    x.BeginUnderline();
    open.underline = true;
  }
  if (want.strike) {
    x.BeginStrikeOut();
    open.strike = true;
  }
  if (want.color) {
    x.BeginFontColor(f.Color);
    open.color = true;
  }
  if (want.back) {
    x.BeginHighlight(back);
    open.back = true;
  }
}

void CloseRun(TDCExporter& x, TRunFlags& open) {
  auto close = [&](bool& flag, void (TDCExporter::*op)()) {
    if (flag) {
      flag = false;
      (x.*op)();
    }
  };
  close(open.back, &TDCExporter::EndHighlight);
  close(open.color, &TDCExporter::EndFontColor);
  close(open.strike, &TDCExporter::EndStrikeOut);
  close(open.underline, &TDCExporter::EndUnderline);
  close(open.italic, &TDCExporter::EndItalic);
  close(open.bold, &TDCExporter::EndBold);
  close(open.size, &TDCExporter::EndFontSize);
  close(open.face, &TDCExporter::EndFontName);
}

bool SamePaint(const TFont& a, const TFont& b) {
  return a.Name == b.Name && a.Size == b.Size && a.Pitch == b.Pitch && a.Style == b.Style &&
         a.Charset == b.Charset && a.Color == b.Color;
}

// Fonts and backgrounds of attribute bytes, resolved once per export; bytes that paint alike share
// a class, so extending a run compares two small numbers.
class TPaintCache {
public:
  TPaintCache(TDCExportSource& src, TColor editorBack) : FSource(src), FEditorBack(editorBack) {}

  int Class(std::uint8_t a) {
    if (FClass[a] < 0)
      Resolve(a);
    return FClass[a];
  }
  const TFont& FontOf(int cls) const { return FPaints[size_t(cls)].font; }
  TColor BackOf(int cls) const { return FPaints[size_t(cls)].back; }

private:
  struct TPaint {
    TFont font;
    TColor back;
  };
  void Resolve(std::uint8_t a) {
    TPaint p{FSource.AttrFont(a), FSource.AttrBackColor(a)};
    if (p.back == TColor(-1))
      p.back = FEditorBack;
    for (size_t i = 0; i < FPaints.size(); ++i)
      if (FPaints[i].back == p.back && SamePaint(FPaints[i].font, p.font)) {
        FClass[a] = int(i);
        return;
      }
    FPaints.push_back(std::move(p));
    FClass[a] = int(FPaints.size() - 1);
  }

  TDCExportSource& FSource;
  TColor FEditorBack;
  std::array<int, 256> FClass = [] {
    std::array<int, 256> c{};
    c.fill(-1);
    return c;
  }();
  std::vector<TPaint> FPaints;
};

void WriteText(TDCExporter& x, std::string_view text) {
  x.WriteText(text);
}

// Run text with its form feeds as page breaks.
void WritePagedText(TDCExporter& x, std::string_view text) {
  for (std::size_t ff = text.find('\f'); ff != std::string_view::npos; ff = text.find('\f')) {
    if (ff > 0)
      x.WriteText(text.substr(0, ff));
    x.PageBreak();
    text.remove_prefix(ff + 1);
  }
  if (!text.empty())
    x.WriteText(text);
}

std::size_t LeadingFormFeeds(std::string_view text) {
  const std::size_t n = text.find_first_not_of('\f');
  return n == std::string_view::npos ? text.size() : n;
}

std::size_t TrailingFormFeeds(std::string_view text) {
  const std::size_t n = text.find_last_not_of('\f');
  return n == std::string_view::npos ? text.size() : text.size() - 1 - n;
}

// The end of the run of byte a that starts at from: eight attribute bytes per step.
size_t SameByteEnd(const char* attrs, size_t from, size_t end, std::uint8_t a) {
  const std::uint64_t pattern = a * 0x0101010101010101ull;
  size_t j = from;
  for (; j + 8 <= end; j += 8) {
    std::uint64_t w;
    std::memcpy(&w, attrs + j, 8);
    if (const std::uint64_t diff = w ^ pattern) {
      const int bit =
          std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
      return j + size_t(bit >> 3);
    }
  }
  while (j < end && std::uint8_t(attrs[j]) == a)
    ++j;
  return j;
}

} // namespace

int LineNumberDigits(int lines) {
  int digits = 1;
  for (int n = lines; n >= 10; n /= 10)
    ++digits;
  return digits;
}

void ExportText(TDCExportSource& src, TDCExporter& x, const TExportOptions& o) {
  const bool keeps = x.KeepsTabs() && !o.ExpandTabs;
  const bool highlight = src.ColorHighlighting();
  x.BeginDocument(src.DocumentTitle());
  const TColor editorBack = src.EditorBackColor();
  x.SetBackgroundColor(editorBack);
  const TFont editorFont = src.EditorFont();

  TRunFlags docOpen, runOpen;
  try {
    TRunFlags doc;
    doc.face = doc.size = doc.color = true;
    if (!highlight) {
      doc.bold = editorFont.bold();
      doc.italic = editorFont.italic();
      doc.underline = editorFont.underline();
      doc.strike = editorFont.strikeOut();
    }
    OpenRun(x, editorFont, editorBack, doc, docOpen);

    TPaintCache paints(src, editorBack);
    int prev = -1; // paint class of the previous run
    std::string padded;
    const int count = src.LineCount();
    // Numbers: right-aligned in a column as wide as the last one.
    const int digits = o.LineNumbers ? LineNumberDigits(count) : 0;
    TRunFlags numberFlags;
    numberFlags.face = numberFlags.size = numberFlags.color = true;
    numberFlags.bold = o.LineNumberFont.bold();
    numberFlags.italic = o.LineNumberFont.italic();
    std::string number;
    auto formatNumber = [&](int line) {
      const std::string n = std::to_string(line);
      number.assign(n.size() < size_t(digits) ? size_t(digits) - n.size() : 0, ' ');
      number += n;
      number += o.NumberSeparator;
    };
    auto writeNumberRun = [&] {
      if (highlight) {
        OpenRun(x, o.LineNumberFont, editorBack, numberFlags, runOpen);
        WriteText(x, number);
        CloseRun(x, runOpen);
      } else {
        WriteText(x, number);
      }
      number.clear();
    };
    const auto writeRun = o.FormFeedPages ? &WritePagedText : &WriteText;
    // Form feeds waiting to become page breaks before the next line.
    std::size_t pendingBreaks = 0;
    bool started = false; // a line was written
    for (int i = 0; i < count; ++i) {
      const bool empty = src.IsLineEmpty(i);
      TDCExportSource::TLineView line;
      if (!empty)
        line = src.GetLine(i, !keeps);
      auto& [text, attrs] = line;
      std::size_t trailing = 0;
      if (o.FormFeedPages && !empty) {
        const std::size_t leading = LeadingFormFeeds(text);
        pendingBreaks += leading;
        if (leading == text.size())
          continue;
        trailing = TrailingFormFeeds(text);
        text = text.substr(leading, text.size() - leading - trailing);
        attrs = attrs.substr(std::min(attrs.size(), leading));
      }
      if (started) {
        if (pendingBreaks > 0)
          for (; pendingBreaks > 0; --pendingBreaks)
            x.PageBreak();
        else
          x.NewLine();
      }
      started = true;
      pendingBreaks = trailing;
      const bool hasText = !empty && !text.empty();
      if (hasText && highlight && attrs.size() < text.size()) {
        padded.assign(attrs);
        padded.resize(text.size(), '\0');
        attrs = padded;
      }
      if (digits > 0) {
        formatNumber(i + 1);
        // A number painted like the line's first run goes into that run: one piece of text, as
        // the line is without numbers.
        const int cls = hasText && highlight ? paints.Class(std::uint8_t(attrs[0])) : -1;
        if (cls < 0 || paints.BackOf(cls) != editorBack || !SamePaint(paints.FontOf(cls), o.LineNumberFont))
          writeNumberRun();
      }
      if (!hasText)
        continue;
      if (!highlight) {
        writeRun(x, text);
        continue;
      }
      // Empty lines after this one go inside its last run, unless they are numbered or a page
      // break comes first.
      const bool mergeEmpty = digits == 0 && trailing == 0;
      const size_t end = text.size();
      size_t runStart = 0;
      std::uint8_t a = std::uint8_t(attrs[0]);
      bool first = true;
      for (;;) {
        const int cls = paints.Class(a);
        size_t j = SameByteEnd(attrs.data(), runStart + 1, end, a);
        while (j < end && paints.Class(std::uint8_t(attrs[j])) == cls)
          j = SameByteEnd(attrs.data(), j + 1, end, std::uint8_t(attrs[j]));
        // No class is resolved again before the run is written, so these stay valid.
        const TFont& font = paints.FontOf(cls);
        const TFont& before = prev < 0 ? editorFont : paints.FontOf(prev);
        const TColor back = paints.BackOf(cls);
        if (j < end)
          a = std::uint8_t(attrs[j]);

        // A run painted like the one before it compares with the editor's font only.
        const bool samePaint = cls == prev;
        TRunFlags want;
        want.face = first || (!samePaint && font.Name != before.Name) || font.Name != editorFont.Name;
        want.size = first || font.Size != before.Size || font.Size != editorFont.Size;
        want.color = first || font.Color != before.Color || font.Color != editorFont.Color;
        want.back = back != editorBack;
        want.bold = font.bold();
        want.italic = font.italic();
        want.underline = font.underline();
        want.strike = font.strikeOut();
        prev = cls;

        OpenRun(x, font, back, want, runOpen);
        if (!number.empty()) {
          WriteText(x, number);
          number.clear();
        }
        writeRun(x, text.substr(runStart, j - runStart));
        if (j >= end && mergeEmpty)
          while (i + 1 < count && src.IsLineEmpty(i + 1)) {
            x.NewLine();
            ++i;
          }
        CloseRun(x, runOpen);
        runStart = j;
        first = false;
        if (j >= end)
          break;
      }
    }
    CloseRun(x, docOpen);
  } catch (...) {
    // The output still ends as a whole document; the error then goes to the caller.
    CloseRun(x, runOpen);
    CloseRun(x, docOpen);
    x.EndBackground();
    x.EndDocument();
    throw;
  }
  x.EndBackground();
  x.EndDocument();
}

} // namespace qb
