#pragma once
// A device-independent bitmap (1, 24 or 32 bits per pixel), its cairo view, the standard BMP
// file layout, JPEG encoding through libjpeg and reading of PNG, JPEG and BMP pictures.
#include "platform/base/Color.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace qb {

enum class TPixelFormat : std::uint8_t { pf1bit = 1, pf24bit = 24, pf32bit = 32 };

// Rows are top-down in memory, each padded to 4 bytes. 24 bit: B, G, R. 32 bit: one native
// 32-bit word 0xAARRGGBB per pixel (cairo's layout; alpha premultiplied when HasAlpha).
// 1 bit: most significant bit first, palette index 0 or 1 into MonoPalette.
class TBitmap {
public:
  TBitmap() = default;
  TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit, TColor fill = clWhite);

  int Width() const { return width_; }
  int Height() const { return height_; }
  TPixelFormat PixelFormat() const { return format_; }
  int Stride() const { return stride_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  bool HasAlpha() const { return hasAlpha_; } // 32 bit only
  void SetHasAlpha(bool on) { hasAlpha_ = on && format_ == TPixelFormat::pf32bit; }

  std::uint8_t* ScanLine(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* ScanLine(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * stride_; }
  std::span<std::uint8_t> Pixels() { return pixels_; }
  std::span<const std::uint8_t> Pixels() const { return pixels_; }

  // RGB colour of a pixel ($00BBGGRR); out-of-range coordinates give clBlack / are ignored.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);
  void Fill(TColor c);

  // Colours of palette entries 0 and 1 of a 1-bit bitmap (black and white by default).
  std::array<TColor, 2> MonoPalette{clBlack, clWhite};

  // Converts in place; to 1 bit a pixel becomes white when its luminance is at least half.
  void SetPixelFormat(TPixelFormat format);
  void SetMonochrome(bool on) { SetPixelFormat(on ? TPixelFormat::pf1bit : TPixelFormat::pf24bit); }
  bool Monochrome() const { return format_ == TPixelFormat::pf1bit; }
  // Resizes to width x height, contents cleared to fill.
  void SetSize(int width, int height, TColor fill = clWhite);

private:
  int width_ = 0, height_ = 0, stride_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  bool hasAlpha_ = false;
  std::vector<std::uint8_t> pixels_;
};

// A cairo image surface over a bitmap. 32-bit bitmaps are drawn on in place; 24-bit and 1-bit
// ones through a 32-bit copy that is written back (1 bit: by luminance) when the view ends.
class TBitmapCairoView {
public:
  explicit TBitmapCairoView(TBitmap& bitmap);
  ~TBitmapCairoView();
  TBitmapCairoView(const TBitmapCairoView&) = delete;
  TBitmapCairoView& operator=(const TBitmapCairoView&) = delete;
  cairo_surface_t* Surface() const { return surface_; }
  cairo_t* Context(); // created on first use, owned by the view
  void Flush();       // writes back now (also done by the destructor)

private:
  TBitmap& bitmap_;
  std::vector<std::uint8_t> copy_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// A new cairo image surface (ARGB32) holding a copy of the bitmap; the caller destroys it.
cairo_surface_t* CreateCairoSurface(const TBitmap& bitmap);

// BMP files: written bottom-up with BITMAPINFOHEADER (1 bit with a two-entry palette, 24 bit,
// 32 bit); read: 1/4/8/16/24/32 bit, BI_RGB, BI_BITFIELDS, RLE4/RLE8, top-down or bottom-up.
std::vector<std::uint8_t> EncodeBMP(const TBitmap& bitmap);
void SaveBMP(const TBitmap& bitmap, const std::filesystem::path& path);
TBitmap DecodeBMP(std::span<const std::uint8_t> bytes); // throws EGfxError
TBitmap LoadBMP(const std::filesystem::path& path);     // throws EGfxError naming the file

// A DIB as a metafile or a BMP file carries it: the BITMAPINFO (header + masks + colour table)
// and the bits. The bits may be longer than needed; shorter ones throw EGfxError.
TBitmap DecodeDIB(std::span<const std::uint8_t> bitmapInfo, std::span<const std::uint8_t> bits);
// The BITMAPINFO and bits of a bitmap (bottom-up), as StretchDIBits records carry them.
struct TDibParts {
  std::vector<std::uint8_t> Info;
  std::vector<std::uint8_t> Bits;
};
TDibParts EncodeDIB(const TBitmap& bitmap);

// JFIF through libjpeg; quality 0..100; grayscale writes one component. 1-bit bitmaps are
// encoded as grayscale.
std::vector<std::uint8_t> EncodeJPEG(const TBitmap& bitmap, int quality = 100, bool progressive = false,
                                     bool grayscale = false);
TBitmap DecodeJPEG(std::span<const std::uint8_t> bytes); // throws EGfxError

// A user's picture (PNG, JPEG or BMP by content, not by name). PNG with transparency gives a
// 32-bit bitmap with HasAlpha; the others 24 bit. Throws EGfxError naming the file and the cause.
TBitmap LoadPicture(const std::filesystem::path& path);
TBitmap DecodePicture(std::span<const std::uint8_t> bytes);

// The picture as it shows over an opaque colour: writers whose picture data has no transparency
// would otherwise show a transparent picture's clear parts black. Without alpha, the picture itself.
TBitmap OpaqueOver(const TBitmap& bitmap, TColor background);

} // namespace qb
