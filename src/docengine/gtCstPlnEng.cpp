/*
 * Keeps a table of contents for plain-sheet documents and supplies the base document engine with
 * picture, PNG, JPEG and link helpers. The contents list lives only while a document is active:
 * BeginDoc empties and opens it, the two add methods append to it, and EndDoc drops it once the
 * base class has finished. Entries refer to each other by index in that list. The picture helpers
 * work on 24-bit bitmaps: an image item is drawn to the size the output needs, and the encoders
 * turn a bitmap into a PNG or JPEG stream. FindLink scans text for the earliest web, mail or file
 * link.
 */
#include "docengine/gtCstPlnEng.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <cwctype>

namespace qb {

// --- plain-sheet engine ---------------------------------------------------------------------------

void TgtCustomPlainsheetEngine::BeginDoc() {
  // A second call while a document is active must leave the entries collected so far alone, so the
  // check comes before the clear.
  if (DocumentActive())
    return;
  toc_.clear();
  tocOpen_ = true;
  TgtCustomDocumentEngine::BeginDoc();
  // The base class may return without an active document; the list must not stay open then.
  if (!DocumentActive())
    tocOpen_ = false;
}

void TgtCustomPlainsheetEngine::EndDoc() {
  if (!DocumentActive())
    return;
  // The base class ends the document first, so the entries still exist while it runs; clearing
  // them earlier would leave it an empty list.
  TgtCustomDocumentEngine::EndDoc();
  toc_.clear();
  tocOpen_ = false;
}

std::unique_ptr<TgtPreferences> TgtCustomPlainsheetEngine::PreferencesClass() {
  return std::make_unique<TgtPlainSheetPreferences>();
}

// The reference cast throws std::bad_cast if an override of PreferencesClass supplies an object
// that is not a TgtPlainSheetPreferences.
TgtPlainSheetPreferences& TgtCustomPlainsheetEngine::PlainSheetPreferences() {
  // Writers may return a subclass of TgtPlainSheetPreferences from PreferencesClass.
  return dynamic_cast<TgtPlainSheetPreferences&>(Preferences());
}

// Returns the new entry's index, to be passed as parentIndex for its children, or -1 if refused. A
// parent must already be in the list (-1 means none), so parents always precede their children and
// no cycle can form. The page must already exist: with 3 pages, 1 to 3 are accepted.
int TgtCustomPlainsheetEngine::AddTOCItem(const std::wstring& title, int parentIndex, int pageNumber,
                                          int targetX, int targetY) {
  if (!DocumentActive() || parentIndex < -1 || parentIndex >= static_cast<int>(toc_.size()) ||
      pageNumber < 1 || pageNumber > PageCount())
    return -1;
  toc_.push_back(TgtTOCItem{title, pageNumber, parentIndex, targetX, targetY, {}});
  return static_cast<int>(toc_.size()) - 1;
}

int TgtCustomPlainsheetEngine::AddTOCLink(const std::wstring& title, int parentIndex,
                                          const std::wstring& link) {
  if (!DocumentActive() || parentIndex < -1 || parentIndex >= static_cast<int>(toc_.size()))
    return -1;
  // Page number 0 sets a link entry apart from a page entry, whose number is at least 1.
  toc_.push_back(TgtTOCItem{title, 0, parentIndex, 0, 0, link});
  return static_cast<int>(toc_.size()) - 1;
}

// --- picture preparation --------------------------------------------------------------------------

std::unique_ptr<TBitmap> TgtCustomDocumentEngine::PrepareImageBitmap(TgtImageItem& item) {
  const TgtGraphic* g = GetImage(item.ImageIndex);
  if (!g)
    return nullptr;
  // A reference into the caller's item: the Stretch change below stays with the item after the
  // call.
  TgtImageSettings& s = item.ImageSettings;
  const TPixelFormat format = s.ImagePixelFormat == pf1bit    ? TPixelFormat::pf1bit
                              : s.ImagePixelFormat == pf32bit ? TPixelFormat::pf32bit
                                                              : TPixelFormat::pf24bit;
  const TColor fill = item.Brush.Style == TBrushStyle::bsClear ? clWhite : ColorToRGB(item.Brush.Color);
  if (!s.NaturalSize)
    s.Stretch = true;
  int w = std::max(1, g->Width), h = std::max(1, g->Height);
  // When the engine scales pictures itself, the bitmap keeps the graphic's own pixel size;
  // otherwise it takes the item's rounded size, at least 1 by 1.
  const bool own = !s.NaturalSize && (capabilities_ & ecScalesPictures);
  if (!own) {
    w = std::max(1, static_cast<int>(std::lround(item.Width)));
    h = std::max(1, static_cast<int>(std::lround(item.Height)));
  }
  auto out = std::make_unique<TBitmap>(w, h, TPixelFormat::pf24bit, fill);
  // Declared out here because src may point to it until the drawing is done.
  TBitmap decoded;
  const TBitmap* src = g->Bitmap.get();
  if (!src && !g->Metafile && g->Kind == TgtGraphicKind::gkJPEG && !g->Encoded.empty()) {
    decoded = DecodeJPEG({reinterpret_cast<const std::uint8_t*>(g->Encoded.data()), g->Encoded.size()});
    src = &decoded;
  }
  if (src && !src->Empty() && s.Transparent) {
    // The brush colour is see-through: only the other pixels are copied.
    const TColor key = ColorToRGB(item.Brush.Color) & 0xFFFFFF;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Nearest-pixel sampling, with no blending that would shift colours away from the key.
        // With a source 100 wide and w = 50, x = 10 reads column 20. Skipped pixels keep the fill
        // colour.
        const TColor c = src->Pixel(x * src->Width() / w, y * src->Height() / h);
        if ((c & 0xFFFFFF) != key)
          out->SetPixel(x, y, c);
      }
  } else {
    // The view lives only in this branch, so it is gone before the pixel format is changed below.
    TBitmapCairoView view(*out);
    cairo_t* cr = view.Context();
    if (g->Metafile) {
      PlayEmf(*g->Metafile, cr, TRectD{0, 0, double(w), double(h)});
    } else if (src && !src->Empty()) {
      cairo_surface_t* surf = CreateCairoSurface(*src);
      // The scale must be set before the source, which is placed in the scaled space: a 200-pixel
      // source on a width of 50 gets a factor of 0.25.
      cairo_scale(cr, double(w) / src->Width(), double(h) / src->Height());
      cairo_set_source_surface(cr, surf, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_paint(cr);
      cairo_surface_destroy(surf);
    }
  }
  if (format != TPixelFormat::pf24bit)
    out->SetPixelFormat(format);
  return out;
}

// --- PNG ------------------------------------------------------------------------------------------

std::uint32_t PngCrc32(const std::string& bytes) {
  // The usual reflected CRC-32, one table entry per byte value. Empty input gives 0.
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  std::uint32_t c = 0xFFFFFFFFu;
  // The unsigned type matters: a negative char would not extend the sum as a plain byte value.
  for (unsigned char b : bytes)
    c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {
// The length counts the data alone, while the checksum covers the type and the data. The type must
// have at least four characters.
void WriteChunk(TgtExtMemStream& out, const char* type, const std::string& data) {
  out.WriteLong(static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out.WriteString(typed);
  out.WriteLong(PngCrc32(typed));
}
} // namespace

std::unique_ptr<TgtExtMemStream> TgtCustomDocumentEngine::EncodePNG(const TBitmap& bitmap,
                                                                    TColor transparent) {
  auto out = std::make_unique<TgtExtMemStream>();
  static const unsigned char sig[] = {137, 80, 78, 71, 13, 10, 26, 10};
  out->Write(sig, sizeof sig);
  TgtExtMemStream ihdr;
  ihdr.WriteLong(static_cast<std::uint32_t>(bitmap.Width()));
  ihdr.WriteLong(static_cast<std::uint32_t>(bitmap.Height()));
  // Eight bits per sample, RGB without alpha, matching the three bytes written for each pixel
  // below.
  ihdr.WriteBytes({8, 2, 0, 0, 0});
  WriteChunk(*out, "IHDR", ihdr.Bytes());
  TgtExtMemStream trns;
  // For RGB images PNG stores the transparent colour as one 16-bit value per channel.
  trns.WriteWord(GetRValue(transparent));
  trns.WriteWord(GetGValue(transparent));
  trns.WriteWord(GetBValue(transparent));
  WriteChunk(*out, "tRNS", trns.Bytes());
  TgtMemoryStream raw;
  std::string row;
  for (int y = 0; y < bitmap.Height(); ++y) {
    // Each row starts with its filter byte; 0 means the row is stored unfiltered.
    row.assign(1, '\0');
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.Pixel(x, y);
      row.push_back(static_cast<char>(GetRValue(c)));
      row.push_back(static_cast<char>(GetGValue(c)));
      row.push_back(static_cast<char>(GetBValue(c)));
    }
    raw.Write(row);
  }
  TgtFlateFilter flate;
  const std::string z = flate.Encode(raw, 3)->Bytes();
  // IDAT chunks of 10,240 bytes; the last holds the rest, even when that is nothing.
  constexpr std::size_t kChunk = 10240;
  // 25,000 bytes give 3 chunks: 10,240, 10,240 and 4,520. The offset never passes the end of z, so
  // substr cannot throw.
  const std::size_t chunks = z.size() / kChunk + 1;
  for (std::size_t i = 0; i < chunks; ++i)
    WriteChunk(*out, "IDAT", z.substr(i * kChunk, kChunk));
  WriteChunk(*out, "IEND", {});
  out->Rewind();
  return out;
}

// --- JPEG -----------------------------------------------------------------------------------------

std::unique_ptr<TgtMemoryStream> TgtCustomDocumentEngine::EncodeJPEG(const TBitmap& bitmap, int quality) {
  std::vector<std::uint8_t> bytes;
  // A single row is doubled, so the resulting JPEG is 2 pixels high.
  if (bitmap.Height() == 1) {
    TBitmap two(bitmap.Width(), 2, TPixelFormat::pf24bit);
    for (int x = 0; x < bitmap.Width(); ++x) {
      two.SetPixel(x, 0, bitmap.Pixel(x, 0));
      two.SetPixel(x, 1, bitmap.Pixel(x, 0));
    }
    bytes = ::qb::EncodeJPEG(two, std::clamp(quality, 0, 100));
  } else {
    bytes = ::qb::EncodeJPEG(bitmap, std::clamp(quality, 0, 100));
  }
  auto out = std::make_unique<TgtMemoryStream>();
  out->Write(bytes.data(), bytes.size());
  return out;
}

// --- links ----------------------------------------------------------------------------------------

std::wstring TgtCustomDocumentEngine::FindLink(const std::wstring& text, std::size_t& position) {
  // Searches from position on. On success position moves to the link's start, so a caller looking
  // for the next one must step past the returned text; with no match it is unchanged and the
  // result is empty. The lower-case copy has the same length, so its indexes hold for text too.
  std::wstring lower(text);
  for (wchar_t& c : lower)
    c = static_cast<wchar_t>(std::towlower(c));
  auto isLinkChar = [](wchar_t c) {
    return std::iswalnum(c) || c == L'%' || c == L'&' || c == L'+' || c == L'-' || c == L'.' || c == L'/' ||
           c == L':' || c == L'=' || c == L'?' || c == L'@' || c == L'_';
  };
  auto isLocalChar = [](wchar_t c) { return std::iswalnum(c) || c == L'-' || c == L'.' || c == L'_'; };
  std::size_t best = std::wstring::npos, bestStart = 0, bestEnd = 0;
  auto consider = [&](std::size_t start, std::size_t end) {
    if (start < best) {
      best = start;
      bestStart = start;
      bestEnd = end;
    }
  };
  auto endFrom = [&](std::size_t from) {
    std::size_t e = from;
    while (e < text.size() && isLinkChar(text[e]))
      ++e;
    return e;
  };
  for (const wchar_t* marker : {L"http://", L"ftp://", L"www."}) {
    const std::size_t at = lower.find(marker, position);
    if (at != std::wstring::npos)
      consider(at, endFrom(at));
  }
  // An e-mail address: the "@" needs a "." after it; the address starts where the local part does.
  for (std::size_t at = lower.find(L'@', position); at != std::wstring::npos; at = lower.find(L'@', at + 1)) {
    // No dot after this "@" means none after a later one either.
    if (lower.find(L'.', at + 1) == std::wstring::npos)
      break;
    std::size_t start = at;
    while (start > position && isLocalChar(text[start - 1]))
      --start;
    if (start == at)
      continue;
    consider(start, endFrom(at));
    break;
  }
  // A path: the drive letter before ":\", up to the first space after the dot that follows the
  // last backslash.
  const std::size_t colon = lower.find(L":\\", position);
  if (colon != std::wstring::npos && colon > 0 && colon - 1 >= position && std::iswalpha(text[colon - 1])) {
    const std::size_t start = colon - 1;
    std::size_t stop = text.find_first_of(L"\r\n\t", colon);
    if (stop == std::wstring::npos)
      stop = text.size();
    // Always finds a backslash, since the one after the colon lies before stop. In "C:\My Docs\a
    // b.txt now" the dot after the last backslash lets the path keep its spaces and end after
    // ".txt".
    const std::size_t lastSlash = text.rfind(L'\\', stop - 1);
    const std::size_t dot = text.find(L'.', lastSlash);
    std::size_t end = stop;
    if (dot != std::wstring::npos && dot < stop) {
      const std::size_t space = text.find(L' ', dot);
      end = space == std::wstring::npos || space > stop ? stop : space;
    } else {
      const std::size_t space = text.find(L' ', colon);
      end = space == std::wstring::npos || space > stop ? stop : space;
    }
    consider(start, end);
  }
  if (best == std::wstring::npos)
    return {};
  position = bestStart;
  return text.substr(bestStart, bestEnd - bestStart);
}

} // namespace qb
