/*
 * Converts shortcut text to a number and back, using one key table for both directions.
 * TextToHotKey splits the text at plus signs, takes every part but the last as a modifier and the
 * last as the key, and combines their bits. ShortCutToText takes the low byte as the key and puts
 * the modifier names in front in a fixed order. Aliases are consulted for reading only, so text
 * read through an alias is written back in the table's spelling.
 */
#include "platform/base/HotKeys.h"
#include "platform/base/Text.h"

#include <array>
#include <vector>

namespace qb {

namespace {

// The names point to string literals, so the entries stay valid however often the vector grows
// while it is filled.
std::vector<TKeyName> BuildKeyNames() {
  std::vector<TKeyName> t = {
      {VK_BACK, "BkSp"},   {VK_TAB, "Tab"},    {VK_RETURN, "Enter"}, {0x13, "Pause"},   {VK_ESCAPE, "Esc"},
      {VK_SPACE, "Space"}, {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},    {VK_END, "End"},   {VK_HOME, "Home"},
      {VK_LEFT, "Left"},   {VK_UP, "Up"},      {VK_RIGHT, "Right"},  {VK_DOWN, "Down"}, {0x2C, "PrtSc"},
      {VK_INSERT, "Ins"},  {VK_DELETE, "Del"},
  };
  static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  static const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                        "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  // The key codes of digits and letters equal their ASCII codes, so '0' + i serves as the code.
  for (int i = 0; i < 10; ++i)
    t.push_back({'0' + i, digits[i]});
  for (int i = 0; i < 26; ++i)
    t.push_back({'A' + i, letters[i]});
  t.push_back({0x5D, "Apps"});
  static const char* const numpad[] = {"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                                       "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};
  for (int i = 0; i < 10; ++i)
    t.push_back({VK_NUMPAD0 + i, numpad[i]});
  t.insert(t.end(), {{VK_MULTIPLY, "Num *"},
                     {VK_ADD, "Num +"},
                     {VK_SUBTRACT, "Num -"},
                     {VK_DECIMAL, "Num ."},
                     {VK_DIVIDE, "Num /"}});
  static const char* const fkeys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                      "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                      "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
  // The codes run on without a gap: 0x70 for F1 plus 23 is 0x87, VK_F24.
  for (int i = 0; i < 24; ++i)
    t.push_back({VK_F1 + i, fkeys[i]});
  // The unshifted punctuation keys of the US layout, named by the character they type.
  t.insert(t.end(), {{0xBA, ";"},
                     {0xBB, "="},
                     {0xBC, ","},
                     {0xBD, "-"},
                     {0xBE, "."},
                     {0xBF, "/"},
                     {0xC0, "`"},
                     {0xDB, "["},
                     {0xDC, "\\"},
                     {0xDD, "]"},
                     {0xDE, "'"}});
  return t;
}

// Built on first use and kept for the rest of the run, so the span that KeyNames returns stays
// valid.
const std::vector<TKeyName>& Table() {
  static const std::vector<TKeyName> t = BuildKeyNames();
  return t;
}

// Read-only names: other spellings, and characters typed with Shift on the US layout, which stand
// for Shift plus the key that types them ("$" is Shift+4). "*" is the numeric keypad's key.
struct TAlias {
  // The value may carry a modifier bit besides the key code, which is why it is a TShortCut and
  // not a plain code.
  const char* name;
  TShortCut value;
};
constexpr TAlias kAliases[] = {
    {"Backspace", VK_BACK}, {"Return", VK_RETURN}, {"Escape", VK_ESCAPE}, {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT},  {"Insert", VK_INSERT}, {"Delete", VK_DELETE}, {"*", VK_MULTIPLY},
    {"+", VK_ADD},          {"!", scShift | '1'},  {"@", scShift | '2'},  {"#", scShift | '3'},
    {"$", scShift | '4'},   {"%", scShift | '5'},  {"^", scShift | '6'},  {"&", scShift | '7'},
    {"(", scShift | '9'},   {")", scShift | '0'},  {"_", scShift | 0xBD}, {"{", scShift | 0xDB},
    {"}", scShift | 0xDD},  {"|", scShift | 0xDC}, {":", scShift | 0xBA}, {"\"", scShift | 0xDE},
    {"<", scShift | 0xBC},  {">", scShift | 0xBE}, {"?", scShift | 0xBF}, {"~", scShift | 0xC0},
};

struct TModifier {
  const char* name;
  TShortCut bit;
  // Such names count only when the caller asks for localized text.
  bool localizedOnly;
};
constexpr TModifier kModifiers[] = {
    {"Shift", scShift, false}, {"Ctrl", scCtrl, false},     {"Alt", scAlt, false},  {"Win", scWin, false},
    {"Maj", scShift, true},    {"Umschalt", scShift, true}, {"Strg", scCtrl, true},
};

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// No modifier has the value 0, so 0 can stand for "not a modifier".
TShortCut ModifierBit(std::string_view part, bool localized) {
  for (const auto& m : kModifiers)
    if ((localized || !m.localizedOnly) && SameText(m.name, part))
      return m.bit;
  return 0;
}

// Letters and digits are answered directly, "q" giving 0x51. Other names go to the table first and
// then to the aliases; 0 means unknown.
TShortCut KeyValue(std::string_view part) {
  if (part.size() == 1) {
    char c = AsciiUpper(part[0]);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      return static_cast<unsigned char>(c);
  }
  for (const auto& k : Table())
    if (SameText(k.name, part))
      return static_cast<TShortCut>(k.code);
  for (const auto& a : kAliases)
    if (SameText(a.name, part))
      return a.value;
  return 0;
}

} // namespace

std::span<const TKeyName> KeyNames() {
  return Table();
}

std::string KeyCodeName(int code) {
  for (const auto& k : Table())
    if (k.code == code)
      return k.name;
  return {};
}

TShortCut TextToHotKey(std::string_view text, bool localized) {
  std::vector<std::string_view> parts;
  // A key whose name ends in "+" ("Num +", "Ctrl++") takes that "+" with it.
  std::string_view trimmed = TrimSpaces(text);
  std::string_view plusKey;
  // A final plus sign belongs to the key, so the key is cut off before the split. In "Ctrl++" the
  // previous plus is at 4, so the key is "+" and "Ctrl" remains, giving 0x4000 | 0x6B = 0x406B.
  if (!trimmed.empty() && trimmed.back() == '+') {
    std::size_t prev = trimmed.size() > 1 ? trimmed.rfind('+', trimmed.size() - 2) : std::string_view::npos;
    std::size_t keyStart = prev == std::string_view::npos ? 0 : prev + 1;
    plusKey = TrimSpaces(trimmed.substr(keyStart));
    text = keyStart == 0 ? std::string_view() : trimmed.substr(0, keyStart - 1);
    // With no earlier plus there are no modifiers, and the whole text is the key: "Num +" works,
    // while "Ctrl+" matches no key and gives 0.
    if (keyStart == 0)
      return KeyValue(plusKey);
  }
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    // Empty parts are kept on purpose, so that "Ctrl++A" fails on its empty modifier instead of
    // being read as Ctrl+A.
    parts.push_back(TrimSpaces(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos)
      break;
    start = plus + 1;
  }
  if (!plusKey.empty())
    parts.push_back(plusKey);
  TShortCut mods = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    TShortCut bit = ModifierBit(parts[i], localized);
    if (!bit)
      return 0;
    mods |= bit;
  }
  std::string_view key = parts.back();
  // A modifier alone is not a shortcut.
  if (key.empty() || ModifierBit(key, localized))
    return 0;
  TShortCut value = KeyValue(key);
  // An alias may already contain Shift, so the bits are merged with OR: "Shift+$" and "$" both
  // give 0x2034.
  return value ? value | mods : 0;
}

// The result can be read back by TextToHotKey: 0x6051 becomes "Shift+Ctrl+Q", and 0x2034 becomes
// "Shift+4", not "$".
std::string ShortCutToText(TShortCut shortcut) {
  std::string name = KeyCodeName(static_cast<int>(shortcut & 0xFF));
  if (name.empty())
    return {};
  std::string out;
  if (shortcut & scShift)
    out += "Shift+";
  if (shortcut & scCtrl)
    out += "Ctrl+";
  if (shortcut & scAlt)
    out += "Alt+";
  if (shortcut & scWin)
    out += "Win+";
  return out + name;
}

} // namespace qb
