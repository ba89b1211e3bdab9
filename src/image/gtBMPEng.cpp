#include "image/gtBMPEng.h"

namespace qb {

TgtBMPEngine::TgtBMPEngine() {
  SetFileExtension("bmp");
  SetFileDescription("Windows Bitmap");
}

std::string TgtBMPEngine::EncodePage(TBitmap& bitmap) {
  // Only the monochrome flag applies; otherwise the page keeps its screen-like 24-bit format.
  if (Monochrome())
    bitmap.SetMonochrome(true);
  const std::vector<std::uint8_t> bytes = ::qb::EncodeBMP(bitmap);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace qb
