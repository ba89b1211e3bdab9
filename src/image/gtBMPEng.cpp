#include "image/gtBMPEng.h"

namespace qb {

TgtBMPEngine::TgtBMPEngine() {
  SetFileExtension("bmp");
  SetFileDescription("Windows Bitmap");
}

TgtPageEncoder TgtBMPEngine::PageEncoder() const {
  // Only the monochrome flag applies; otherwise the page keeps its screen-like 24-bit format.
  return [monochrome = Monochrome()](TBitmap& bitmap) {
    bitmap.SetMonochrome(monochrome);
    const std::vector<std::uint8_t> bytes = ::qb::EncodeBMP(bitmap);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
}

} // namespace qb
