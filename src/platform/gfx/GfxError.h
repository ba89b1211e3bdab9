#pragma once
// The one exception type of the graphics platform: fonts, metafiles, bitmaps and picture files.
#include <stdexcept>
#include <string>

namespace qb {

class EGfxError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace qb
