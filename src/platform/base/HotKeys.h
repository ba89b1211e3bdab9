#pragma once
// Shortcut values (virtual-key code in the low byte plus modifier bits) and their text form.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qb {

using TShortCut = std::uint32_t;

constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scWin = 0x10000;
constexpr TShortCut scNone = 0;

// Virtual-key codes used by name elsewhere.
constexpr int VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D, VK_DELETE = 0x2E;
constexpr int VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F5 = 0x74, VK_F24 = 0x87;

struct TKeyName {
  int code;
  const char* name;
};

// The one key-name table: what the writer writes and the parser looks up.
std::span<const TKeyName> KeyNames();
// "" for a code without a name.
std::string KeyCodeName(int code);

// Hot-key text ("Ctrl+Alt+Q", "F5", "Ctrl+$") to a shortcut value; 0 when it does not parse.
// localized also accepts the modifier names of common keyboard layouts ("Strg", "Maj", ...).
TShortCut TextToHotKey(std::string_view text, bool localized);
// "Shift+Ctrl+Alt+Win+Key"; "" for 0 or a key without a name.
std::string ShortCutToText(TShortCut shortcut);

} // namespace qb
