/*
 * Writes pages as JPEG pictures: the base class plays a page into a bitmap, and the encoder made
 * here turns that bitmap into file bytes.
 */
#include "image/gtJPEGEng.h"

#include <optional>

namespace qb {

TgtJPEGEngine::TgtJPEGEngine() {
  SetFileExtension("jpg");
  SetFileDescription("JPEG File Interchange Format");
}

TgtPageEncoder TgtJPEGEngine::PageEncoder() const {
  // Left empty, it lets the bitmap reach the JPEG encoder in the format it came in.
  std::optional<TPixelFormat> format;
  if (Monochrome() || PixelFormat() == pf1bit)
    format = TPixelFormat::pf1bit;
  else if (PixelFormat() == pf32bit)
    format = TPixelFormat::pf32bit;
  // the other formats are taken as 24 bit, the page's own
  return [format, quality = Quality(), progressive = ProgressiveEncoding()](TBitmap& bitmap) {
    if (format)
      bitmap.SetPixelFormat(*format);
    const std::vector<std::uint8_t> bytes = ::qb::EncodeJPEG(bitmap, quality, progressive);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
}

} // namespace qb
