#pragma once
// The PDF engines the program creates: they add the CCITT picture encodings to the writer.
#include "pdf/gtCstPDFEng.h"

namespace qb {

class TgtExPDFEngine : public TgtCustomPDFEngine {
public:
  // One-bit CCITT group 3 (one-dimensional) or group 4 data of the bitmap.
  std::string CCITTImageData(const TBitmap& bitmap, TgtOutputImageFormat format) override;
};

class TgtPDFEngine : public TgtExPDFEngine {};

// CCITT fax coding of a bitmap (white below half luminance turns black); rows from the top.
std::string EncodeCCITTGroup3(const TBitmap& bitmap);
std::string EncodeCCITTGroup4(const TBitmap& bitmap);

} // namespace qb
