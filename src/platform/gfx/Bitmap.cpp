/*
 * Holds bitmaps of 1, 24 or 32 bits per pixel in memory, lends them to cairo for drawing, and
 * converts them to and from BMP, DIB and JPEG bytes; PNG is only read. Pixel and SetPixel are the
 * common ground: paths without a shortcut for their format go through them one pixel at a time.
 * Loading runs from readAll through DecodePicture, which picks the decoder by the first bytes, to
 * a TBitmap whose size SetSize has checked. Rows are padded to 4 bytes and kept top row first, so
 * the BMP code flips them. Damaged input and failed writes raise EGfxError.
 */
#include "platform/gfx/Bitmap.h"

#include "platform/gfx/GfxError.h"

#include <cairo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <jpeglib.h>

namespace qb {

namespace {

// Limits that keep a damaged or hostile header from asking for absurd amounts of memory.
constexpr int kMaxSide = 32767;
// 134,217,728 pixels, so at most 512 MB at 4 bytes each; 32767 x 32767 passes the side limit but
// not this one.
constexpr long long kMaxPixels = 1LL << 27;

// Bytes per row, rounded up to a multiple of 4 as BMP rows are: 33 pixels take 8 bytes at 1 bit,
// and 5 pixels take 16 bytes at 24 bits (15 rounded up).
int strideFor(int width, TPixelFormat f) {
  switch (f) {
  case TPixelFormat::pf1bit:
    return ((width + 31) / 32) * 4;
  case TPixelFormat::pf24bit:
    return ((width * 3 + 3) / 4) * 4;
  default:
    return width * 4;
  }
}

// Weighted brightness from 0 to 255; the weights add up to 1000, so white gives 255, and pure red
// gives 255 * 299 / 1000 = 76.
int luminance(TColor c) {
  return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000;
}

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  put16(v, static_cast<std::uint16_t>(x));
  put16(v, static_cast<std::uint16_t>(x >> 16));
}

std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw EGfxError("cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw EGfxError("cannot read " + path.string());
  return bytes;
}

// Written beside the target and renamed, so a failed write leaves no half file behind.
void writeAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path tmp = path;
  tmp += ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out)
      throw EGfxError("cannot create " + path.string() + ": " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so only the check after it shows whether every
    // write succeeded.
    out.close();
    if (!out) {
      const int err = errno;
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      throw EGfxError("cannot write " + path.string() + ": " + std::strerror(err));
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    const std::string why = ec.message();
    std::filesystem::remove(tmp, ec);
    throw EGfxError("cannot create " + path.string() + ": " + why);
  }
}

} // namespace

// --- TBitmap -----------------------------------------------------------------------------------

TBitmap::TBitmap(int width, int height, TPixelFormat format, TColor fill) : format_(format) {
  SetSize(width, height, fill);
}

// Drops the old pixels. The size is checked before any member changes, so a refused size leaves
// the bitmap as it was; 0 is allowed and gives an empty bitmap.
void TBitmap::SetSize(int width, int height, TColor fill) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<long long>(width) * height > kMaxPixels)
    throw EGfxError("bitmap size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is out of range");
  width_ = width;
  height_ = height;
  stride_ = strideFor(width, format_);
  pixels_.assign(static_cast<std::size_t>(stride_) * height, 0);
  Fill(fill);
}

TColor TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return clBlack;
  const std::uint8_t* row = ScanLine(y);
  switch (format_) {
  case TPixelFormat::pf1bit:
    // The leftmost pixel is the top bit of its byte: x = 10 is bit 5 of byte 1.
    return MonoPalette[(row[x >> 3] >> (7 - (x & 7))) & 1];
  case TPixelFormat::pf24bit:
    return RGBColor(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
  default: {
    std::uint32_t v;
    std::memcpy(&v, row + x * 4, 4);
    std::uint8_t a = static_cast<std::uint8_t>(v >> 24);
    std::uint8_t r = static_cast<std::uint8_t>(v >> 16), g = static_cast<std::uint8_t>(v >> 8),
                 b = static_cast<std::uint8_t>(v);
    // Colours with alpha are stored premultiplied, so they are scaled back here: red 64 at alpha
    // 128 gives 64 * 255 / 128 = 127. Alpha 0 is left out because it would divide by zero, 255
    // because nothing changes.
    if (hasAlpha_ && a != 0 && a != 255) {
      r = static_cast<std::uint8_t>(std::min(255, r * 255 / a));
      g = static_cast<std::uint8_t>(std::min(255, g * 255 / a));
      b = static_cast<std::uint8_t>(std::min(255, b * 255 / a));
    }
    return RGBColor(r, g, b);
  }
  }
}

void TBitmap::SetPixel(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return;
  c = ColorToRGB(c);
  std::uint8_t* row = ScanLine(y);
  switch (format_) {
  case TPixelFormat::pf1bit: {
    // The palette entry nearer in brightness wins, and a tie goes to entry 0. With black and white
    // as entries, grey 127 is 127 and 128 away and clears the bit, grey 128 is 128 and 127 away
    // and sets it.
    int a = std::abs(luminance(c) - luminance(MonoPalette[0]));
    int b = std::abs(luminance(c) - luminance(MonoPalette[1]));
    std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
    if (b < a)
      row[x >> 3] |= mask;
    else
      row[x >> 3] &= static_cast<std::uint8_t>(~mask);
    break;
  }
  case TPixelFormat::pf24bit:
    row[x * 3] = GetBValue(c);
    row[x * 3 + 1] = GetGValue(c);
    row[x * 3 + 2] = GetRValue(c);
    break;
  default: {
    // Alpha is written as 255, so a pixel set here is opaque.
    std::uint32_t v = 0xFF000000u | static_cast<std::uint32_t>(GetRValue(c)) << 16 |
                      static_cast<std::uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
    std::memcpy(row + x * 4, &v, 4);
  }
  }
}

void TBitmap::Fill(TColor c) {
  if (Empty())
    return;
  for (int x = 0; x < width_; ++x)
    SetPixel(x, 0, c);
  for (int y = 1; y < height_; ++y)
    std::memcpy(ScanLine(y), ScanLine(0), static_cast<std::size_t>(stride_));
}

// Converts through a new bitmap that then replaces this one. Transparency is lost on the way:
// Pixel gives the plain colour without alpha, and SetPixel writes opaque pixels.
void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_)
    return;
  TBitmap out;
  // The format has to be set first, since SetSize works out the stride from it.
  out.format_ = format;
  out.SetSize(width_, height_, clWhite);
  if (format_ == TPixelFormat::pf32bit && !hasAlpha_ && format == TPixelFormat::pf24bit) {
    // A played page: straight byte moves, no colour calls.
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* src = ScanLine(y);
      std::uint8_t* dst = out.ScanLine(y);
      for (int x = 0; x < width_; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
    }
    *this = std::move(out);
    return;
  }
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      TColor c = Pixel(x, y);
      if (format == TPixelFormat::pf1bit)
        c = luminance(c) >= 128 ? clWhite : clBlack;
      out.SetPixel(x, y, c);
    }
  *this = std::move(out);
}

// --- cairo ---------------------------------------------------------------------------------------

cairo_surface_t* CreateCairoSurface(const TBitmap& bitmap) {
  int w = std::max(1, bitmap.Width()), h = std::max(1, bitmap.Height());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Cairo wants a flush before its pixels are touched directly and mark_dirty after it.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    if (bitmap.PixelFormat() == TPixelFormat::pf32bit) {
      std::memcpy(row, bitmap.ScanLine(y), static_cast<std::size_t>(bitmap.Width()) * 4);
      // Without alpha the top byte has no meaning in the bitmap, but ARGB32 would read it as
      // transparency, so it is set to 255.
      if (!bitmap.HasAlpha())
        for (int x = 0; x < bitmap.Width(); ++x)
          row[x] |= 0xFF000000u;
      continue;
    }
    if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
      // Page pictures pass through here twice a page: straight byte moves, no colour calls.
      const std::uint8_t* src = bitmap.ScanLine(y);
      for (int x = 0; x < bitmap.Width(); ++x, src += 3)
        row[x] = 0xFF000000u | static_cast<std::uint32_t>(src[2]) << 16 |
                 static_cast<std::uint32_t>(src[1]) << 8 | src[0];
      continue;
    }
    for (int x = 0; x < bitmap.Width(); ++x) {
      TColor c = bitmap.Pixel(x, y);
      row[x] = 0xFF000000u | static_cast<std::uint32_t>(GetRValue(c)) << 16 |
               static_cast<std::uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// A 32-bit bitmap is drawn on in place, sharing its memory, so it must outlive the view and must
// not be resized meanwhile. Other formats get a copy from CreateCairoSurface, and Flush brings the
// drawing back.
TBitmapCairoView::TBitmapCairoView(TBitmap& bitmap) : bitmap_(bitmap) {
  if (bitmap.PixelFormat() == TPixelFormat::pf32bit && !bitmap.Empty()) {
    surface_ = cairo_image_surface_create_for_data(
        bitmap.Pixels().data(), bitmap.HasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, bitmap.Width(),
        bitmap.Height(), bitmap.Stride());
  } else {
    surface_ = CreateCairoSurface(bitmap);
  }
}

TBitmapCairoView::~TBitmapCairoView() {
  // Flushed while the surface still exists, so drawing on a copy reaches the bitmap even if the
  // caller never called Flush.
  Flush();
  if (cr_)
    cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

cairo_t* TBitmapCairoView::Context() {
  if (!cr_)
    cr_ = cairo_create(surface_);
  return cr_;
}

// Finishes pending drawing. For a shared 32-bit bitmap that is all; for a copy, every row is
// written back, which overwrites pixels changed in the bitmap itself since the copy was made.
void TBitmapCairoView::Flush() {
  cairo_surface_flush(surface_);
  if (bitmap_.PixelFormat() == TPixelFormat::pf32bit || bitmap_.Empty())
    return;
  unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < bitmap_.Height(); ++y) {
    auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    if (bitmap_.PixelFormat() == TPixelFormat::pf24bit) {
      std::uint8_t* dst = bitmap_.ScanLine(y);
      for (int x = 0; x < bitmap_.Width(); ++x, dst += 3) {
        std::uint32_t v = row[x];
        dst[0] = static_cast<std::uint8_t>(v);
        dst[1] = static_cast<std::uint8_t>(v >> 8);
        dst[2] = static_cast<std::uint8_t>(v >> 16);
      }
      continue;
    }
    for (int x = 0; x < bitmap_.Width(); ++x) {
      std::uint32_t v = row[x];
      bitmap_.SetPixel(x, y,
                       RGBColor(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                static_cast<std::uint8_t>(v)));
    }
  }
}

// --- BMP / DIB -------------------------------------------------------------------------------------

namespace {

// Writes the 40-byte header, followed by the two palette entries for 1 bit. The height is
// positive, which means bottom row first, so appendBits has to write the rows in that order.
void appendInfoHeader(std::vector<std::uint8_t>& v, const TBitmap& b) {
  // The enum value is used as the number of bits, so the values of TPixelFormat must stay 1, 24
  // and 32.
  int bpp = static_cast<int>(b.PixelFormat());
  put32(v, 40);
  put32(v, static_cast<std::uint32_t>(b.Width()));
  put32(v, static_cast<std::uint32_t>(b.Height()));
  put16(v, 1);
  put16(v, static_cast<std::uint16_t>(bpp));
  put32(v, 0); // BI_RGB
  put32(v, static_cast<std::uint32_t>(b.Stride() * b.Height()));
  put32(v, 3780); // 96 dpi in pixels per metre
  put32(v, 3780);
  put32(v, bpp == 1 ? 2 : 0);
  put32(v, 0);
  if (bpp == 1)
    for (TColor c : b.MonoPalette) {
      c = ColorToRGB(c);
      v.push_back(GetBValue(c));
      v.push_back(GetGValue(c));
      v.push_back(GetRValue(c));
      v.push_back(0);
    }
}

void appendBits(std::vector<std::uint8_t>& v, const TBitmap& b) {
  for (int y = b.Height() - 1; y >= 0; --y) {
    const std::uint8_t* row = b.ScanLine(y);
    v.insert(v.end(), row, row + b.Stride());
  }
}

// What DecodeDIB needs from a header: height is positive, with its sign kept in topDown, masks are
// in the order red, green, blue, and palette is filled for depths up to 8.
struct DibHeader {
  int width = 0, height = 0, bpp = 0;
  std::uint32_t compression = 0, clrUsed = 0;
  bool topDown = false;
  std::size_t headerSize = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  std::vector<TColor> palette;
};

// Position of the lowest set bit: 0x03E0 gives 5. The check for 0 is needed because the loop would
// not end without it.
int maskShift(std::uint32_t m) {
  int s = 0;
  if (!m)
    return 0;
  while (!(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}
int maskBits(std::uint32_t m) {
  m >>= maskShift(m);
  int n = 0;
  while (m & 1) {
    m >>= 1;
    ++n;
  }
  return n;
}
// Takes one colour out of a pixel and scales it to 0..255. Under mask 0x7C00 the value 0x4000 is
// 16 of 31 and gives 16 * 255 / 31 = 131. Fields of more than 8 bits lose their low bits, and a
// mask of 0 gives 0.
std::uint8_t maskValue(std::uint32_t v, std::uint32_t m) {
  if (!m)
    return 0;
  int bits = maskBits(m);
  std::uint32_t x = (v & m) >> maskShift(m);
  if (bits >= 8)
    return static_cast<std::uint8_t>(x >> (bits - 8));
  std::uint32_t max = (1u << bits) - 1;
  return static_cast<std::uint8_t>(max ? x * 255 / max : 0);
}

// Reads the header, the colour masks and the palette. What it returns has a positive size within
// the limits, a known depth and a known compression, so DecodeDIB does not check these again.
DibHeader parseDibHeader(std::span<const std::uint8_t> info) {
  auto bad = [](const std::string& why) { return EGfxError("bitmap header is invalid: " + why); };
  if (info.size() < 12)
    throw bad("too short");
  DibHeader h;
  h.headerSize = le32(info.data());
  if (h.headerSize == 12) {
    h.width = le16(&info[4]);
    h.height = static_cast<std::int16_t>(le16(&info[6]));
    h.bpp = le16(&info[10]);
  } else {
    if (h.headerSize < 40 || h.headerSize > info.size())
      throw bad("header size " + std::to_string(h.headerSize));
    h.width = static_cast<std::int32_t>(le32(&info[4]));
    h.height = static_cast<std::int32_t>(le32(&info[8]));
    h.bpp = le16(&info[14]);
    h.compression = le32(&info[16]);
    h.clrUsed = le32(&info[32]);
  }
  if (h.height < 0) {
    if (h.height == INT32_MIN)
      throw bad("height");
    h.height = -h.height;
    h.topDown = true;
  }
  if (h.width <= 0 || h.height <= 0 || h.width > kMaxSide || h.height > kMaxSide ||
      static_cast<long long>(h.width) * h.height > kMaxPixels)
    throw bad("size " + std::to_string(h.width) + " x " + std::to_string(h.height));
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
    throw bad(std::to_string(h.bpp) + " bits per pixel");
  std::size_t pos = h.headerSize;
  if (h.compression == 3 || h.compression == 6) { // BI_BITFIELDS, BI_ALPHABITFIELDS
    // Headers of 52 bytes or more hold the masks themselves at offset 40; after a shorter one they
    // follow as separate values, and the palette, if any, comes after them.
    if (h.headerSize >= 52) {
      for (int i = 0; i < 3; ++i)
        h.masks[i] = le32(&info[40 + i * 4]);
    } else {
      if (info.size() < pos + 12)
        throw bad("colour masks missing");
      for (int i = 0; i < 3; ++i)
        h.masks[i] = le32(&info[pos + i * 4]);
      // Compression 6 has a fourth mask for alpha, which is skipped.
      pos += h.compression == 6 ? 16 : 12;
    }
  } else if (h.compression != 0 && h.compression != 1 && h.compression != 2) {
    throw bad("compression " + std::to_string(h.compression) + " is not supported");
  }
  if (h.compression == 0 || h.compression == 1 || h.compression == 2) {
    // Without masks in the file, 16 bits are split 5-5-5 with the top bit unused, and 32 bits
    // 8-8-8 with the top byte unused.
    if (h.bpp == 16)
      h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    if (h.bpp == 32)
      h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
  }
  if (h.bpp <= 8) {
    std::size_t n = h.clrUsed ? h.clrUsed : (1u << h.bpp);
    n = std::min<std::size_t>(n, 256);
    std::size_t entry = h.headerSize == 12 ? 3 : 4;
    std::size_t avail = (info.size() - std::min(info.size(), pos)) / entry;
    n = std::min(n, avail); // a short colour table leaves the rest black
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = &info[pos + i * entry];
      h.palette.push_back(RGBColor(p[2], p[1], p[0]));
    }
    // The table ends up with 2, 16 or 256 entries, so every index a pixel can hold is in range.
    h.palette.resize(std::size_t{1} << h.bpp, clBlack);
  }
  return h;
}

// Expands RLE4 or RLE8 data, which comes in byte pairs. A first byte above 0 is a run length with
// its value; after a first byte of 0 the second is a command: 0 ends the row, 1 ends the picture,
// 2 moves right and up, and 3 or more counts literal pixels. Pixels that the data skips or does
// not reach keep the black that DecodeDIB filled in.
void decodeRle(const DibHeader& h, std::span<const std::uint8_t> bits, TBitmap& out) {
  int x = 0, y = 0; // y counted from the bottom
  std::size_t i = 0;
  auto put = [&](int idx) {
    if (x < h.width && y < h.height)
      out.SetPixel(x, h.height - 1 - y, h.palette[idx & ((1 << h.bpp) - 1)]);
    ++x;
  };
  while (i + 1 < bits.size()) {
    std::uint8_t n = bits[i], v = bits[i + 1];
    i += 2;
    if (n > 0) {
      // At 4 bits a run alternates between the two halves of the byte: 5 of 0x12 gives 1, 2, 1, 2,
      // 1.
      for (int k = 0; k < n; ++k)
        put(h.bpp == 8 ? v : (k & 1 ? v & 0xF : v >> 4));
      continue;
    }
    if (v == 0) {
      x = 0;
      ++y;
    } else if (v == 1) {
      return;
    } else if (v == 2) {
      if (i + 1 >= bits.size())
        return;
      x += bits[i];
      y += bits[i + 1];
      i += 2;
    } else {
      // Literal pixels are padded to an even number of bytes: 5 pixels at 4 bits take 3 bytes, and
      // i moves on by 4.
      std::size_t bytes = h.bpp == 8 ? v : (v + 1u) / 2;
      if (i + bytes > bits.size())
        return;
      for (int k = 0; k < v; ++k)
        put(h.bpp == 8 ? bits[i + k] : (k & 1 ? bits[i + k / 2] & 0xF : bits[i + k / 2] >> 4));
      i += (bytes + 1) & ~std::size_t{1};
    }
    if (y >= h.height)
      return;
  }
}

} // namespace

// Puts the 14-byte file header before the info header and the rows. The pixels start at 14 + 40 =
// 54, or at 62 for 1 bit, where 8 bytes of palette come between.
std::vector<std::uint8_t> EncodeBMP(const TBitmap& bitmap) {
  if (bitmap.Empty())
    throw EGfxError("an empty bitmap cannot be saved");
  std::vector<std::uint8_t> info;
  appendInfoHeader(info, bitmap);
  std::uint32_t bitsSize =
      static_cast<std::uint32_t>(bitmap.Stride()) * static_cast<std::uint32_t>(bitmap.Height());
  std::vector<std::uint8_t> v;
  v.reserve(14 + info.size() + bitsSize);
  v.push_back('B');
  v.push_back('M');
  put32(v, static_cast<std::uint32_t>(14 + info.size() + bitsSize));
  put32(v, 0);
  put32(v, static_cast<std::uint32_t>(14 + info.size()));
  v.insert(v.end(), info.begin(), info.end());
  appendBits(v, bitmap);
  return v;
}

void SaveBMP(const TBitmap& bitmap, const std::filesystem::path& path) {
  writeAll(path, EncodeBMP(bitmap));
}

TDibParts EncodeDIB(const TBitmap& bitmap) {
  TDibParts p;
  appendInfoHeader(p.Info, bitmap);
  appendBits(p.Bits, bitmap);
  return p;
}

// Turns a header with its palette and the pixel bytes into a bitmap. Depths of 4, 8, 16 and 24
// become 24-bit, while 1 and 32 keep their depth; an alpha channel in 32-bit data is not taken
// over, as the pixels are set opaque.
TBitmap DecodeDIB(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits) {
  DibHeader h = parseDibHeader(info);
  TPixelFormat f = h.bpp == 1    ? TPixelFormat::pf1bit
                   : h.bpp == 32 ? TPixelFormat::pf32bit
                                 : TPixelFormat::pf24bit;
  TBitmap out(h.width, h.height, f, clBlack);
  if (f == TPixelFormat::pf1bit)
    out.MonoPalette = {h.palette[0], h.palette[1]};
  if (h.compression == 1 || h.compression == 2) {
    // decodeRle tells the two kinds apart by depth alone, so RLE8 must have 8 bits and RLE4 must
    // have 4.
    if ((h.compression == 1) != (h.bpp == 8) || (h.compression == 2) != (h.bpp == 4))
      throw EGfxError("bitmap header is invalid: run-length compression does not match the depth");
    decodeRle(h, bits, out);
    return out;
  }
  std::size_t stride = ((static_cast<std::size_t>(h.width) * h.bpp + 31) / 32) * 4;
  if (bits.size() / stride < static_cast<std::size_t>(h.height))
    throw EGfxError("bitmap data is too short: " + std::to_string(bits.size()) + " bytes for " +
                    std::to_string(h.width) + " x " + std::to_string(h.height));
  for (int row = 0; row < h.height; ++row) {
    const std::uint8_t* src = bits.data() + static_cast<std::size_t>(row) * stride;
    int y = h.topDown ? row : h.height - 1 - row;
    if (f == TPixelFormat::pf1bit) {
      // The layout is the same on both sides, and the palette was taken over above, so whole rows
      // are copied without colour matching.
      std::memcpy(out.ScanLine(y), src,
                  std::min<std::size_t>(stride, static_cast<std::size_t>(out.Stride())));
      continue;
    }
    for (int x = 0; x < h.width; ++x) {
      TColor c;
      switch (h.bpp) {
      case 4:
        c = h.palette[(x & 1) ? src[x / 2] & 0xF : src[x / 2] >> 4];
        break;
      case 8:
        c = h.palette[src[x]];
        break;
      case 16: {
        std::uint32_t v = le16(src + x * 2);
        c = RGBColor(maskValue(v, h.masks[0]), maskValue(v, h.masks[1]), maskValue(v, h.masks[2]));
        break;
      }
      case 24:
        c = RGBColor(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
        break;
      default: {
        std::uint32_t v = le32(src + x * 4);
        c = RGBColor(maskValue(v, h.masks[0]), maskValue(v, h.masks[1]), maskValue(v, h.masks[2]));
      }
      }
      out.SetPixel(x, y, c);
    }
  }
  return out;
}

// The offset in the file header splits the bytes: what lies between the first 14 bytes and that
// offset is header, masks and palette, the rest is pixels. A palette can therefore not be read out
// of the pixels.
TBitmap DecodeBMP(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M')
    throw EGfxError("not a BMP file");
  std::uint32_t bitsOff = le32(&bytes[10]);
  if (bitsOff < 14 + 12 || bitsOff > bytes.size())
    throw EGfxError("BMP file is damaged: bits offset out of range");
  return DecodeDIB(bytes.subspan(14, bitsOff - 14), bytes.subspan(bitsOff));
}

TBitmap LoadBMP(const std::filesystem::path& path) {
  try {
    return DecodeBMP(readAll(path));
  } catch (const EGfxError& e) {
    // A message from readAll starts with "cannot ", names the file already and passes unchanged; a
    // decoding error gets the path put before it.
    std::string what = e.what();
    if (what.rfind("cannot ", 0) == 0)
      throw;
    throw EGfxError(path.string() + ": " + what);
  }
}

// --- JPEG ----------------------------------------------------------------------------------------

namespace {

// mgr has to stay the first member: the library knows only its address, and jpegErrorExit casts
// that back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The library does not expect this function to return. It saves the message and jumps to the
// setjmp of the running encoder or decoder, which cleans up and throws.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
void jpegSilence(j_common_ptr, int) {}

} // namespace

std::vector<std::uint8_t> EncodeJPEG(const TBitmap& bitmap, int quality, bool progressive, bool grayscale) {
  if (bitmap.Empty())
    throw EGfxError("an empty bitmap cannot be encoded as JPEG");
  grayscale = grayscale || bitmap.PixelFormat() == TPixelFormat::pf1bit;
  int comps = grayscale ? 1 : 3;
  // Colour rows in the bitmap's own byte order go to the library as they are; the others are
  // converted a row at a time.
  const bool direct24 = !grayscale && bitmap.PixelFormat() == TPixelFormat::pf24bit;
  const bool direct32 = !grayscale && bitmap.PixelFormat() == TPixelFormat::pf32bit && !bitmap.HasAlpha();
  // Created before setjmp, because longjmp runs no destructors; the throw after the jump then
  // frees it. It stays empty when rows are passed directly.
  std::vector<std::uint8_t> row(direct24 || direct32 ? 0 : static_cast<std::size_t>(bitmap.Width()) * comps);
  jpeg_compress_struct cinfo{};
  JpegError err{};
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buf);
    throw EGfxError(std::string("JPEG encoding failed: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
  // Four bytes per pixel with the fourth ignored (BGRX). A bitmap with alpha takes the converted
  // path instead, where Pixel undoes the premultiplying.
  cinfo.input_components = direct32 ? 4 : comps;
  cinfo.in_color_space = grayscale  ? JCS_GRAYSCALE
                         : direct24 ? JCS_EXT_BGR
                         : direct32 ? JCS_EXT_BGRX
                                    : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  if (progressive)
    jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = static_cast<int>(cinfo.next_scanline);
    if (direct24 || direct32) {
      JSAMPROW rp = const_cast<JSAMPROW>(bitmap.ScanLine(y));
      jpeg_write_scanlines(&cinfo, &rp, 1);
      continue;
    }
    for (int x = 0; x < bitmap.Width(); ++x) {
      TColor c = bitmap.Pixel(x, y);
      if (grayscale)
        row[x] = static_cast<std::uint8_t>(luminance(c));
      else {
        row[x * 3] = GetRValue(c);
        row[x * 3 + 1] = GetGValue(c);
        row[x * 3 + 2] = GetBValue(c);
      }
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

TBitmap DecodeJPEG(std::span<const std::uint8_t> bytes) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilence;
  TBitmap out;
  std::vector<std::uint8_t> row;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw EGfxError(std::string("JPEG data is damaged: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  // Checked after the header and before jpeg_start_decompress sets up its work memory; the failure
  // takes the same way out as the library's own errors.
  if (cinfo.image_width > kMaxSide || cinfo.image_height > kMaxSide ||
      static_cast<long long>(cinfo.image_width) * cinfo.image_height > kMaxPixels)
    std::longjmp(err.jump, (std::strcpy(err.message, "picture too large"), 1));
  jpeg_start_decompress(&cinfo);
  out = TBitmap(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                TPixelFormat::pf24bit);
  row.resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rp = row.data();
    jpeg_read_scanlines(&cinfo, &rp, 1);
    for (int x = 0; x < out.Width(); ++x) {
      if (cinfo.output_components == 1)
        out.SetPixel(x, y, RGBColor(row[x], row[x], row[x]));
      else
        out.SetPixel(x, y, RGBColor(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]));
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// --- pictures --------------------------------------------------------------------------------------

namespace {

struct PngSource {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

// Cairo needs exactly length bytes, so a request beyond the end is an error and not a short read.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* s = static_cast<PngSource*>(closure);
  if (s->bytes.size() - s->pos < length)
    return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, s->bytes.data() + s->pos, length);
  s->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

TBitmap decodePng(std::span<const std::uint8_t> bytes) {
  PngSource src{bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &src);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::string why = cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    throw EGfxError("PNG data is damaged (" + why + ")");
  }
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  // Cairo gives ARGB32 for pictures with transparency, premultiplied as a TBitmap with alpha
  // expects, so the pixels can be copied unchanged.
  bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  TBitmap out;
  // A picture over the size limit throws here, and the surface, a plain pointer, must be destroyed
  // first.
  try {
    out = TBitmap(w, h, TPixelFormat::pf32bit);
  } catch (...) {
    cairo_surface_destroy(s);
    throw;
  }
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  cairo_format_t fmt = cairo_image_surface_get_format(s);
  for (int y = 0; y < h; ++y) {
    auto* dst = reinterpret_cast<std::uint32_t*>(out.ScanLine(y));
    const unsigned char* row = data + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      std::uint32_t v = 0xFF000000u;
      if (fmt == CAIRO_FORMAT_ARGB32 || fmt == CAIRO_FORMAT_RGB24) {
        std::memcpy(&v, row + x * 4, 4);
        if (fmt == CAIRO_FORMAT_RGB24)
          v |= 0xFF000000u;
      } else if (fmt == CAIRO_FORMAT_A8) {
        v = static_cast<std::uint32_t>(row[x]) << 24;
      }
      dst[x] = v;
    }
  }
  cairo_surface_destroy(s);
  out.SetHasAlpha(alpha);
  return out;
}

} // namespace

// Picks the decoder by the signature at the start, so a file name's extension plays no part.
TBitmap DecodePicture(std::span<const std::uint8_t> bytes) {
  static const std::uint8_t png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 8) == 0)
    return decodePng(bytes);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    return DecodeJPEG(bytes);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
    return DecodeBMP(bytes);
  throw EGfxError("not a PNG, JPEG or BMP picture");
}

TBitmap OpaqueOver(const TBitmap& bitmap, TColor background) {
  if (!bitmap.HasAlpha())
    return bitmap;
  TBitmap out = bitmap;
  out.SetHasAlpha(false);
  const std::uint32_t under[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
  for (int y = 0; y < out.Height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out.ScanLine(y));
    for (int x = 0; x < out.Width(); ++x) {
      // Premultiplied: the colour showing through adds in the share the picture leaves clear.
      const std::uint32_t v = row[x], clear = 255 - (v >> 24);
      std::uint32_t o = 0xFF000000u;
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t c = (v >> (8 * k)) & 0xFF;
        // Adding 127 before dividing by 255 rounds to the nearest. For a colour byte of 100 at
        // alpha 128 over 255, clear is 127 and the result is 100 + (255 * 127 + 127) / 255 = 227.
        // The limit of 255 stops a carry into the next colour.
        o |= std::min<std::uint32_t>(255, c + (under[k] * clear + 127) / 255) << (8 * k);
      }
      row[x] = o;
    }
  }
  return out;
}

TBitmap LoadPicture(const std::filesystem::path& path) {
  // Read outside the try, as the messages of readAll have the path already and would get it twice.
  auto bytes = readAll(path);
  try {
    return DecodePicture(bytes);
  } catch (const EGfxError& e) {
    throw EGfxError(path.string() + ": " + e.what());
  }
}

} // namespace qb
