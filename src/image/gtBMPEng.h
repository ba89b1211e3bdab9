#pragma once
// BMP page pictures in the standard file layout, monochrome when asked.
#include "image/gtCstGfxEng.h"

namespace qb {

class TgtBMPEngine : public TgtCustomGraphicsEngine {
public:
  TgtBMPEngine();

protected:
  TgtPageEncoder PageEncoder() const override;
};

} // namespace qb
