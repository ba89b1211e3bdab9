#pragma once
// BIFF5 records of an Excel workbook, one function per record, each returning the whole record
// (identifier, body length, body).
#include "platform/base/Color.h"
#include "platform/base/GdiObjects.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::biff {

constexpr std::uint16_t idBOF = 0x0809, idEOF = 0x000A, idCodepage = 0x0042, idWindow1 = 0x003D,
                        idWindow2 = 0x023E, idFont = 0x0031, idXF = 0x00E0, idStyle = 0x0293,
                        idPalette = 0x0092, idBoundSheet = 0x0085, idColInfo = 0x007D, idDimensions = 0x0200,
                        idLeftMargin = 0x0026, idRightMargin = 0x0027, idTopMargin = 0x0028,
                        idBottomMargin = 0x0029, idPrintGridLines = 0x002B, idNumber = 0x0203,
                        idLabel = 0x0204, idObj = 0x005D, idCoordList = 0x00A9, idImData = 0x007F,
                        idContinue = 0x003C, idTxo = 0x01B6;

constexpr std::uint16_t bofWorkbookGlobals = 0x0005, bofWorksheet = 0x0010;

// The rows and columns a BIFF5 sheet can address.
constexpr int kMaxRows = 16384;
constexpr int kMaxColumns = 256;
// Palette numbers 8..63 are the colours a BIFF5 palette can hold.
constexpr int kMaxPaletteColors = 56;
// A LABEL holds at most 255 bytes of text.
constexpr std::size_t kMaxLabelBytes = 255;

std::string BOF(std::uint16_t version, std::uint16_t type);
std::string EOFRecord();
std::string Codepage(std::uint16_t codePage);
std::string Window1();
std::string Window2();
// colorNumber: palette number of the font colour (7 when it is not in the palette).
std::string Font(const TFont& font, std::uint16_t colorNumber);
std::string StyleXF();
struct TXFFill {
  std::uint16_t colorWord; // (white's palette number) * 128 + brush colour's palette number
  std::uint8_t pattern;
};
std::string CellXF(std::uint16_t font, std::uint16_t format, std::uint8_t alignment, bool wordWrap,
                   std::optional<TXFFill> fill);
std::string Style();
// Colours as RGB values ($00BBGGRR).
std::string Palette(const std::vector<TColor>& rgb);
std::string BoundSheet(std::uint32_t offset, std::string_view name);
std::string ColInfo(std::uint16_t column, double widthInChars);
std::string Dimensions();
std::string Margin(std::uint16_t id, double inches);
std::string PrintGridLines();
std::string Number(std::uint16_t row, std::uint16_t column, std::uint16_t xf, double value);
// Texts longer than 255 bytes are cut.
std::string Label(std::uint16_t row, std::uint16_t column, std::uint16_t xf, std::string_view text);

// Alignment byte of an XF: attribute alignment 1 right, 2 centre, 4 general, else left.
std::uint8_t HorizontalAlignment(std::uint8_t alignment);
// Fill pattern number of a brush style.
std::uint8_t FillPattern(TBrushStyle style);

} // namespace qb::biff
