#pragma once
// The ANSI code page the system's single-byte text is in, and conversions between it and Unicode.
#include "platform/base/GdiObjects.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

class ECodePageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Process-wide; 1252 unless QUORBEL_CODEPAGE names another (read on first use).
int AnsiCodePage();
// Throws ECodePageError when the code page is unknown to iconv.
void SetAnsiCodePage(int codePage);
// iconv's name for a Windows code page ("CP1252").
std::string CodePageIconvName(int codePage);
// Character set of a code page as fonts name it (1252 -> 0, 1250 -> 238, ...; others 0).
TFontCharset CharsetOfCodePage(int codePage);

struct TEncodeResult {
  std::string text;                  // unmappable characters written as '?'
  std::vector<std::size_t> unmapped; // positions in the input (byte offsets / code-point index)
  bool ok() const { return unmapped.empty(); }
};

// Bytes that the code page does not define decode to U+0080..U+009F as Windows does, so every
// byte of a single-byte code page round-trips.
std::string AnsiToUtf8(std::string_view ansi, int codePage = AnsiCodePage());
std::u32string AnsiToUtf32(std::string_view ansi, int codePage = AnsiCodePage());
// Invalid UTF-8 sequences count as unmapped, one per byte.
TEncodeResult Utf8ToAnsi(std::string_view utf8, int codePage = AnsiCodePage());
TEncodeResult Utf32ToAnsi(std::u32string_view text, int codePage = AnsiCodePage());

// Each invalid byte becomes U+FFFD.
std::u32string Utf8ToUtf32(std::string_view utf8);

// Bytes that a single-byte code page leaves undefined (1252: 0x81, 0x8D, 0x8F, 0x90, 0x9D) are
// never text of that code page: each becomes '?'. Returns their offsets; none for multi-byte code
// pages.
std::vector<std::size_t> ReplaceUndefinedBytes(std::string& ansi, int codePage);

// The code page's single-byte lower-case mapping (ASCII letters only in double-byte code pages).
const std::array<unsigned char, 256>& LowerCaseTable(int codePage);

bool IsAscii(std::string_view text);
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
struct TUtf8Scan {
  std::size_t sequences = 0;                         // well-formed sequences above ASCII
  std::size_t firstInvalid = std::string_view::npos; // offset of the first byte that is not UTF-8
};
TUtf8Scan ScanUtf8(std::string_view text);

} // namespace qb
