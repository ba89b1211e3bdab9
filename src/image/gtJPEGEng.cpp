#include "image/gtJPEGEng.h"

namespace qb {

TgtJPEGEngine::TgtJPEGEngine() {
  SetFileExtension("jpg");
  SetFileDescription("JPEG File Interchange Format");
}

std::string TgtJPEGEngine::EncodePage(TBitmap& bitmap) {
  if (Monochrome()) {
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
  } else if (PixelFormat() == pf32bit) {
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  } else if (PixelFormat() == pf1bit) {
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
  } // the other formats are taken as 24 bit, the page's own
  const std::vector<std::uint8_t> bytes = ::qb::EncodeJPEG(bitmap, Quality(), ProgressiveEncoding());
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace qb
