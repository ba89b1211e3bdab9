#pragma once
// PNG page pictures, built chunk by chunk: IHDR, optional pHYs, tRNS for the colour types without
// alpha, the image data in IDAT chunks of 10,240 bytes, six zTXt chunks of document information,
// IEND.
#include "image/gtCstGfxEng.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

enum TgtPNGColorType : std::uint8_t { ctGrayscale, ctRGB, ctRGBA, ctGrayAlpha };
enum TgtPNGUnitSpecifier : std::uint8_t { usNone, usMeter };

// The colour type byte of the IHDR chunk and the bytes each pixel takes.
std::uint8_t PngColorTypeByte(TgtPNGColorType t);
int PngBytesPerPixel(TgtPNGColorType t);

class TgtPNGTransparency {
public:
  explicit TgtPNGTransparency(TgtPNGColorType createdFor = ctRGB) : alphaType_(HasAlpha(createdFor)) {}
  bool Enabled() const { return enabled_; }
  // Settings made for a colour type with alpha are always enabled.
  void SetEnabled(bool v) { enabled_ = alphaType_ ? true : v; }
  // A percentage 0..100 held as a byte 0..255 (so 50 is stored as 127 and reads back as 49).
  int ImageAlpha() const { return storedAlpha_ * 100 / 255; }
  void SetImageAlpha(int percent);
  std::uint8_t StoredAlpha() const { return storedAlpha_; }
  TColor TransColor = clWhite;

private:
  static bool HasAlpha(TgtPNGColorType t) { return t == ctRGBA || t == ctGrayAlpha; }
  bool alphaType_;
  bool enabled_ = false;
  std::uint8_t storedAlpha_ = 0;
};

struct TgtPNGPixelDimensions {
  bool Enabled = false;
  std::uint32_t XPixelsPerUnit = 1, YPixelsPerUnit = 1;
  TgtPNGUnitSpecifier UnitSpecifier = usNone;
};

// Texts of the zTXt chunks, in the text code page.
struct TgtPNGTexts {
  std::string Title, Author, Software, Copyright, Description, Comment;
};

struct TgtPNGOptions {
  TgtPNGColorType ColorType = ctRGB;
  TgtPNGTransparency Transparency;
  TgtPNGPixelDimensions PixelDimensions;
};

// The notice every page carries in its "Copyright" chunk.
inline constexpr const char* kPngCopyrightNotice = "Page picture written by Quorbel";

using TPngCrcTable = std::array<std::uint32_t, 256>;
TPngCrcTable MakePngCrcTable();
std::uint32_t PngCrc(const TPngCrcTable& table, std::string_view typeAndData);
// Length, type, data, CRC of type and data.
void AppendPngChunk(std::string& out, const TPngCrcTable& table, std::string_view type,
                    std::string_view data);
// The compressed image data as IDAT chunks of 10,240 bytes; the last holds the remainder, which is
// empty when the size is a multiple of 10,240.
void AppendIdatChunks(std::string& out, const TPngCrcTable& table, std::string_view compressed);
// Unfiltered rows (filter byte 0 each) of the bitmap in the colour type's layout.
std::string PngImageData(const TBitmap& bitmap, TgtPNGColorType type, std::uint8_t alpha);
// The same into out, whose memory is reused (a page's rows are megabytes).
void PngImageDataInto(const TBitmap& bitmap, TgtPNGColorType type, std::uint8_t alpha, std::string& out);
// One zlib stream (RFC 1950) of the bytes; an empty input still gives a complete stream.
std::string ZlibCompress(std::string_view bytes, int level);
// The whole file around already compressed image data.
std::string AssemblePNG(std::uint32_t width, std::uint32_t height, const TgtPNGOptions& options,
                        std::string_view compressed, const TgtPNGTexts& texts);
// The whole file of a bitmap (image data compressed at level 9).
std::string BuildPNG(const TBitmap& bitmap, const TgtPNGOptions& options, const TgtPNGTexts& texts);

class TgtPNGEngine : public TgtCustomGraphicsEngine {
public:
  TgtPNGEngine();
  TgtPNGColorType ColorType() const { return options_.ColorType; }
  void SetColorType(TgtPNGColorType t) { options_.ColorType = t; }
  TgtPNGTransparency& Transparency() { return options_.Transparency; }
  TgtPNGPixelDimensions& PixelDimensions() { return options_.PixelDimensions; }
  const TgtPNGOptions& Options() const { return options_; }

protected:
  TgtPageEncoder PageEncoder() const override;

private:
  TgtPNGOptions options_;
};

} // namespace qb
