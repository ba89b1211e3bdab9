#pragma once
// Colour and character-set names of the scheme notation, and the system-colour table.
#include "platform/base/Color.h"

#include <span>
#include <string>
#include <string_view>

namespace qb {

struct TIdentMapEntry {
  std::int32_t value;
  const char* name;
};

// clBlack .. clMedGray, clNone, clDefault and the system colours, as the notation names them.
std::span<const TIdentMapEntry> ColorIdents();
// ANSI_CHARSET .. OEM_CHARSET.
std::span<const TIdentMapEntry> CharsetIdents();

// Names compared without regard to case.
bool IdentToColor(std::string_view ident, TColor& color);
bool ColorToIdentName(TColor color, std::string& ident);
// The colour's name, else "$" and eight hexadecimal digits ("$00C0DCC1").
std::string ColorToIdent(TColor color);
// A name, a decimal or "$hex" integer; false for anything else.
bool StringToColor(std::string_view text, TColor& color);

bool IdentToCharset(std::string_view ident, int& charset);
// The character set's name, else its decimal value.
std::string CharsetToIdent(int charset);

// RGB of system colour index (0..30) in the classic Windows scheme; black for unused indexes.
TColor SystemColorRGB(int index);

} // namespace qb
