#pragma once
// Records of a Quattro Pro for Windows notebook (WB1), one function per record, each the whole record.
#include "platform/base/Color.h"
#include "platform/base/GdiObjects.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::qpro {

constexpr std::uint16_t rtBOF = 0x0000, rtEOF = 0x0001, rtFont = 0x00CF, rtPalette = 0x00E8, rtStyle = 0x00CE,
                        rtSheetStart = 0x00CA, rtSheetEnd = 0x00CB, rtNumber = 0x000E, rtLabel = 0x000F;

constexpr int kMaxRows = 8192;
constexpr int kMaxColumns = 256;
constexpr std::size_t kMaxLabelBytes = 250;
constexpr int kPaletteColors = 16;

std::string BOF();
std::string EOFRecord();
std::string Font(const TFont& font);
// The first 16 colours as RGB ($00BBGGRR); missing entries are zero.
std::string Palette(const std::vector<TColor>& rgb);
// colourWord: 0x0100 + 16 * background + fill colour + 4096 * font colour (palette indexes).
std::string Style(std::uint8_t formatCode, std::uint8_t alignment, std::uint16_t colourWord,
                  std::uint8_t fontNumber);
std::string SheetStart();
std::string SheetEnd();
std::string Number(std::uint8_t column, std::uint16_t row, std::uint16_t styleWord, double value);
// Texts longer than 250 bytes are cut.
std::string Label(std::uint8_t column, std::uint16_t row, std::uint16_t styleWord, std::string_view text);

// Horizontal alignment byte of a style: attribute alignment 1 right, 2 centre, else left.
std::uint8_t StyleAlignment(std::uint8_t alignment);
// A colour index narrowed to the 16 palette entries: 16 and above become 0 (white).
int NarrowColorIndex(int index);
std::uint16_t ColourWord(int whiteIndex, int brushIndex, int fontIndex);

} // namespace qb::qpro
