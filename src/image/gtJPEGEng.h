#pragma once
// JPEG (JFIF) page pictures through libjpeg, with quality and progressive mode; monochrome pages
// are encoded from a 1-bit bitmap.
#include "image/gtCstGfxEng.h"

#include <cstdint>

namespace qb {

class TgtJPEGEngine : public TgtCustomGraphicsEngine {
public:
  TgtJPEGEngine();
  int Quality() const { return quality_; }
  void SetQuality(int v) { quality_ = v < 0 ? 0 : v > 100 ? 100 : v; }
  bool ProgressiveEncoding() const { return progressive_; }
  void SetProgressiveEncoding(bool v) { progressive_ = v; }

protected:
  TgtPageEncoder PageEncoder() const override;

private:
  int quality_ = 100;
  bool progressive_ = false;
};

} // namespace qb
