/*
 * Converts colours both ways; a system colour turned into a QColor comes back as its plain RGB
 * value.
 */
#include "app/widgets/QtColor.h"

#include <cstdint>

namespace qapp {

QColor ToQColor(qb::TColor c) {
  const qb::TColor rgb = qb::ColorToRGB(c);
  return QColor(qb::GetRValue(rgb), qb::GetGValue(rgb), qb::GetBValue(rgb));
}

qb::TColor FromQColor(const QColor& c) {
  return qb::RGBColor(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}

} // namespace qapp
