#pragma once
// Colours of the system's notation as Qt paints them, and back.
#include "platform/base/Color.h"

#include <QColor>

namespace qapp {

QColor ToQColor(qb::TColor c); // system colours resolved
qb::TColor FromQColor(const QColor& c);

} // namespace qapp
