// PNG pages: the file is put together here chunk by chunk; the deflate of the writer services only
// compresses.
#include "image/gtPNGEng.h"

#include "platform/base/CodePage.h"

#include <algorithm>
#include <stdexcept>

namespace qb {

namespace {

// The most data bytes one IDAT chunk takes: 25,000 compressed bytes become chunks of 10,240,
// 10,240 and 4,520.
constexpr std::size_t kIdatSize = 10240;

// PNG numbers are big-endian, so the top byte goes out first whatever the machine's own order:
// 0x00000D02 is written as 00 00 0D 02.
void PutLong(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void PutWord(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

std::string ToCodePage(const std::wstring& text) {
  return Utf32ToAnsi(std::u32string(text.begin(), text.end())).text;
}

} // namespace

std::uint8_t PngColorTypeByte(TgtPNGColorType t) {
  switch (t) {
  case ctGrayscale:
    return 0;
  case ctRGB:
    return 2;
  case ctRGBA:
    return 6;
  case ctGrayAlpha:
    return 4;
  }
  // Reached only by a value outside the enum. It counts as RGB here and in PngBytesPerPixel, so
  // the header and the row size still agree.
  return 2;
}

int PngBytesPerPixel(TgtPNGColorType t) {
  switch (t) {
  case ctGrayscale:
    return 1;
  case ctRGB:
    return 3;
  case ctRGBA:
    return 4;
  case ctGrayAlpha:
    return 2;
  }
  return 3;
}

// Clamping first keeps the result within a byte: 25 gives 6375 / 100 = 63, and 150 counts as 100
// and gives 255.
void TgtPNGTransparency::SetImageAlpha(int percent) {
  storedAlpha_ = static_cast<std::uint8_t>(std::clamp(percent, 0, 100) * 255 / 100);
}

// Entry n is the CRC-32 remainder of the single byte n, worked out bit by bit with the reflected
// polynomial. For n = 128, seven shifts bring the bit down to 1 and the eighth step leaves
// 0xEDB88320.
TPngCrcTable MakePngCrcTable() {
  TPngCrcTable table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// Starts from all ones and inverts at the end, as PNG's CRC requires. Without the starting ones,
// leading zero bytes would leave no trace in the result.
std::uint32_t PngCrc(const TPngCrcTable& table, std::string_view typeAndData) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : typeAndData)
    c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void AppendPngChunk(std::string& out, const TPngCrcTable& table, std::string_view type,
                    std::string_view data) {
  PutLong(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is out, so the checksum covers type and data but not the length. The
  // CRC is computed before PutLong appends anything, so it does not include itself either.
  const std::size_t start = out.size();
  out.append(type.substr(0, 4));
  out.append(data);
  PutLong(out, PngCrc(table, std::string_view(out).substr(start)));
}

void AppendIdatChunks(std::string& out, const TPngCrcTable& table, std::string_view compressed) {
  // The added one guarantees a chunk even for empty input; 20,480 bytes give three, the third
  // empty. Readers join the data of all IDAT chunks into one zlib stream, so a cut may fall
  // anywhere.
  const std::size_t chunks = compressed.size() / kIdatSize + 1;
  for (std::size_t i = 0; i < chunks; ++i)
    AppendPngChunk(out, table, "IDAT",
                   compressed.substr(std::min(i * kIdatSize, compressed.size()), kIdatSize));
}

std::string PngImageData(const TBitmap& bitmap, TgtPNGColorType type, std::uint8_t alpha) {
  std::string out;
  PngImageDataInto(bitmap, type, alpha, out);
  return out;
}

void PngImageDataInto(const TBitmap& bitmap, TgtPNGColorType type, std::uint8_t alpha, std::string& out) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const int bpp = PngBytesPerPixel(type);
  // Must be exact, since the rows are written through a bare pointer without bounds checks: each
  // takes one filter byte plus w * bpp. A 10 by 2 RGB bitmap needs 2 * 31 = 62 bytes.
  out.resize(static_cast<std::size_t>(h) * (1 + static_cast<std::size_t>(w) * bpp));
  char* p = out.data();
  // Played pages come as 32-bit words and 24-bit pages as B, G, R: both are read straight.
  const bool direct24 = bitmap.PixelFormat() == TPixelFormat::pf24bit;
  // A 32-bit bitmap with alpha is left to the Pixel() path below, as are the formats that are
  // neither 24 nor 32 bit.
  const bool direct32 = bitmap.PixelFormat() == TPixelFormat::pf32bit && !bitmap.HasAlpha();
  const int step = direct32 ? 4 : 3;
  if (type == ctRGB && (direct24 || direct32)) {
    // Every page takes this path: a plain byte shuffle the compiler can keep tight.
    for (int y = 0; y < h; ++y) {
      *p++ = 0; // filter: none
      const std::uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < w; ++x, row += step, p += 3) {
        // The first and third bytes change places, because PNG wants R, G, B. In a 32-bit row the
        // fourth byte is passed over by step.
        p[0] = static_cast<char>(row[2]);
        p[1] = static_cast<char>(row[1]);
        p[2] = static_cast<char>(row[0]);
      }
    }
    return;
  }
  for (int y = 0; y < h; ++y) {
    *p++ = 0; // filter: none
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      std::uint8_t r, g, b;
      if (direct24 || direct32) {
        b = row[x * step];
        g = row[x * step + 1];
        r = row[x * step + 2];
      } else {
        const TColor c = bitmap.Pixel(x, y);
        r = GetRValue(c);
        g = GetGValue(c);
        b = GetBValue(c);
      }
      switch (type) {
      // The plain mean of the channels, summed as int so that 3 * 255 does not overflow: 200, 100,
      // 30 gives 110.
      case ctGrayscale:
        *p++ = static_cast<char>((r + g + b) / 3);
        break;
      case ctRGB:
        *p++ = static_cast<char>(r);
        *p++ = static_cast<char>(g);
        *p++ = static_cast<char>(b);
        break;
      // Every pixel gets the one alpha value passed in; alpha held by the bitmap itself is not
      // read.
      case ctRGBA:
        *p++ = static_cast<char>(r);
        *p++ = static_cast<char>(g);
        *p++ = static_cast<char>(b);
        *p++ = static_cast<char>(alpha);
        break;
      case ctGrayAlpha:
        *p++ = static_cast<char>((r + g + b) / 3);
        *p++ = static_cast<char>(alpha);
        break;
      }
    }
  }
}

std::string ZlibCompress(std::string_view bytes, int level) {
  std::string out;
  ZlibDeflateInto(bytes, level, out);
  return out;
}

// The order of chunks matters: IHDR comes first, pHYs and tRNS must stand before the image data,
// and IEND closes the file. The CRC table is built anew for each call, so worker threads share
// none.
std::string AssemblePNG(std::uint32_t width, std::uint32_t height, const TgtPNGOptions& options,
                        std::string_view compressed, const TgtPNGTexts& texts) {
  const TPngCrcTable table = MakePngCrcTable();
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutLong(ihdr, width);
  PutLong(ihdr, height);
  // Bits per sample, matching the one byte per channel that PngImageDataInto writes.
  ihdr.push_back(8);
  ihdr.push_back(static_cast<char>(PngColorTypeByte(options.ColorType)));
  ihdr.append(3, '\0'); // compression, filter, interlace
  AppendPngChunk(out, table, "IHDR", ihdr);

  const TgtPNGPixelDimensions& dims = options.PixelDimensions;
  if (dims.Enabled) {
    std::string phys;
    PutLong(phys, dims.XPixelsPerUnit);
    PutLong(phys, dims.YPixelsPerUnit);
    // 1 makes the counts pixels per metre; 0 leaves only their ratio, the shape of a pixel.
    phys.push_back(static_cast<char>(dims.UnitSpecifier == usMeter ? 1 : 0));
    AppendPngChunk(out, table, "pHYs", phys);
  }

  // The transparent colour is named whatever the Enabled flag says.
  const TColor trans = ColorToRGB(options.Transparency.TransColor);
  if (options.ColorType == ctRGB) {
    // A tRNS sample takes 16 bits whatever the bit depth, so white becomes 00 FF three times. PNG
    // forbids this chunk for colour types with an alpha channel, hence no branch for them.
    std::string trns;
    PutWord(trns, GetRValue(trans));
    PutWord(trns, GetGValue(trans));
    PutWord(trns, GetBValue(trans));
    AppendPngChunk(out, table, "tRNS", trns);
  } else if (options.ColorType == ctGrayscale) {
    std::string trns;
    // The same mean as in the grey rows, so a pixel of the transparent colour matches the sample
    // named here.
    PutWord(trns, static_cast<std::uint16_t>((GetRValue(trans) + GetGValue(trans) + GetBValue(trans)) / 3));
    AppendPngChunk(out, table, "tRNS", trns);
  }

  AppendIdatChunks(out, table, compressed);

  const std::pair<const char*, const std::string*> chunks[] = {
      {"Title", &texts.Title},         {"Author", &texts.Author},           {"Software", &texts.Software},
      {"Copyright", &texts.Copyright}, {"Description", &texts.Description}, {"Comment", &texts.Comment}};
  for (const auto& [keyword, text] : chunks) {
    std::string data = keyword;
    data.push_back('\0');
    data.push_back('\0'); // compression method: deflate
    // An empty text still gives a complete stream, so all six chunks are written even when the
    // document information is blank.
    data += ZlibCompress(*text, 9);
    AppendPngChunk(out, table, "zTXt", data);
  }
  AppendPngChunk(out, table, "IEND", {});
  return out;
}

std::string BuildPNG(const TBitmap& bitmap, const TgtPNGOptions& options, const TgtPNGTexts& texts) {
  // Kept by the thread from page to page: fresh megabytes would be faulted in for every page.
  thread_local std::string raw, compressed;
  PngImageDataInto(bitmap, options.ColorType, options.Transparency.StoredAlpha(), raw);
  ZlibDeflateInto(raw, 9, compressed);
  return AssemblePNG(static_cast<std::uint32_t>(bitmap.Width()), static_cast<std::uint32_t>(bitmap.Height()),
                     options, compressed, texts);
}

TgtPNGEngine::TgtPNGEngine() {
  SetFileExtension("png");
  SetFileDescription("Portable Network Graphics");
}

TgtPageEncoder TgtPNGEngine::PageEncoder() const {
  const TgtDocInfo& info = DocInfo();
  TgtPNGTexts texts;
  texts.Title = ToCodePage(info.Title());
  texts.Author = ToCodePage(info.Author());
  texts.Software = ToCodePage(info.Creator());
  texts.Copyright = kPngCopyrightNotice;
  texts.Description = ToCodePage(info.Subject());
  texts.Comment = ToCodePage(info.Keywords());
  // Options and texts are captured by value, so changing them for a later page does not touch
  // pages already waiting for a worker.
  return [options = options_, texts](TBitmap& bitmap) { return BuildPNG(bitmap, options, texts); };
}

} // namespace qb
