/*
 * Builds worksheet records as byte strings: each function packs its arguments into a TRecordBytes
 * body in file order and passes it to MakeRecord with the record type. Nothing is kept between
 * calls, so record order is up to the caller.
 */
#include "spreadsheet/gtLotusEngRecords.h"

#include "spreadsheet/gtCstSpdEngRecords.h"

#include <algorithm>

namespace qb::lotus {

std::string BOF() {
  return MakeRecord(rtBOF, TRecordBytes().u16(0x0404));
}

std::string EOFRecord() {
  return MakeRecord(rtEOF, TRecordBytes());
}

std::string Range(std::uint16_t firstColumn, std::uint16_t firstRow, std::uint16_t lastColumn,
                  std::uint16_t lastRow) {
  return MakeRecord(rtRange, TRecordBytes().u16(firstColumn).u16(firstRow).u16(lastColumn).u16(lastRow));
}

std::string Margins(std::uint16_t left, std::uint16_t right, std::uint16_t pageHeight, std::uint16_t top,
                    std::uint16_t bottom) {
  return MakeRecord(rtMargins, TRecordBytes().u16(left).u16(right).u16(pageHeight).u16(top).u16(bottom));
}

std::string Blank(std::uint8_t format, std::uint16_t column, std::uint16_t row) {
  return MakeRecord(rtBlank, TRecordBytes().u8(format).u16(column).u16(row));
}

std::string Number(std::uint8_t format, std::uint16_t column, std::uint16_t row, double value) {
  return MakeRecord(rtNumber, TRecordBytes().u8(format).u16(column).u16(row).f64(value));
}

std::string Label(std::uint8_t format, std::uint16_t column, std::uint16_t row, std::string_view text) {
  // Format, column, row, prefix and closing zero take seven body bytes, so the longest text kept,
  // 65528 bytes, makes a body of exactly 65535.
  text = text.substr(0, std::min(text.size(), kMaxLabelBytes));
  return MakeRecord(rtLabel,
                    TRecordBytes().u8(format).u16(column).u16(row).u8(kLabelPrefix).bytes(text).u8(0));
}

} // namespace qb::lotus
