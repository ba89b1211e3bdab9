#pragma once
// Records of a Lotus 1-2-3 worksheet (WK1), one function per record, each the whole record.
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::lotus {

constexpr std::uint16_t rtBOF = 0x0000, rtEOF = 0x0001, rtRange = 0x0006, rtBlank = 0x000C,
                        rtMargins = 0x0028, rtNumber = 0x000E, rtLabel = 0x000F;

// The rows and columns a WK1 worksheet can address.
constexpr int kMaxRows = 8192;
constexpr int kMaxColumns = 256;
// Longest label text whose record length still fits the 16-bit length field.
constexpr std::size_t kMaxLabelBytes = 0xFFFF - 7;

constexpr std::uint8_t kLabelPrefix = 0x1B;

std::string BOF();
std::string EOFRecord();
// The used range, first and last column and row; readers refuse a worksheet without it.
std::string Range(std::uint16_t firstColumn, std::uint16_t firstRow, std::uint16_t lastColumn,
                  std::uint16_t lastRow);
std::string Margins(std::uint16_t left, std::uint16_t right, std::uint16_t pageHeight, std::uint16_t top,
                    std::uint16_t bottom);
// A cell without content; an empty worksheet holds one, as readers want a cell.
std::string Blank(std::uint8_t format, std::uint16_t column, std::uint16_t row);
std::string Number(std::uint8_t format, std::uint16_t column, std::uint16_t row, double value);
std::string Label(std::uint8_t format, std::uint16_t column, std::uint16_t row, std::string_view text);

} // namespace qb::lotus
