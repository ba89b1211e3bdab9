#pragma once
// Shortcut values of the settings files (virtual-key code plus modifier bits) as Qt key sequences.
#include "platform/base/HotKeys.h"

#include <QKeySequence>

namespace qapp {

// An empty sequence for 0 or a key Qt has no code for.
QKeySequence ToKeySequence(qb::TShortCut shortcut);
// A pressed key with its modifiers as a shortcut value; 0 for a key without a virtual-key code
// (a modifier alone, a key the settings files cannot name).
qb::TShortCut FromKeyCombination(QKeyCombination key);
// The first key of a sequence; 0 for an empty one.
qb::TShortCut FromKeySequence(const QKeySequence& sequence);

} // namespace qapp
