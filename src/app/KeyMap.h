#pragma once
// Shortcut values of the settings files (virtual-key code plus modifier bits) as Qt key sequences.
#include "platform/base/HotKeys.h"

#include <QKeySequence>

namespace qapp {

// An empty sequence for 0 or a key Qt has no code for.
QKeySequence ToKeySequence(qb::TShortCut shortcut);

} // namespace qapp
