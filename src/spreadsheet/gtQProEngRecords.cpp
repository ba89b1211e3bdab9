/*
 * Builds the notebook's records as byte strings, each body packed in file order and wrapped by
 * MakeRecord. The small helpers turn alignments and colour indexes into the values a style record
 * holds. Nothing is kept between calls; cells refer to styles, and styles to fonts and colours,
 * purely by number.
 */
#include "spreadsheet/gtQProEngRecords.h"

#include "spreadsheet/gtCstSpdEngRecords.h"

#include <algorithm>

namespace qb::qpro {

std::string BOF() {
  return MakeRecord(rtBOF, TRecordBytes().u16(0x1001));
}

std::string EOFRecord() {
  return MakeRecord(rtEOF, TRecordBytes());
}

std::string Font(const TFont& font) {
  std::uint16_t flags = (font.bold() ? 0x0001 : 0) | (font.italic() ? 0x0002 : 0) |
                        (font.underline() ? 0x0004 : 0) | (font.strikeOut() ? 0x0020 : 0);
  // Kept one byte short of the field so the name stays zero-terminated.
  std::string name = font.Name.substr(0, 31);
  TRecordBytes b;
  // The name and its zeros fill 32 bytes together: "Arial" is followed by 27 zeros.
  b.u16(static_cast<std::uint16_t>(font.Size)).u16(flags).bytes(name).zeros(32 - name.size());
  return MakeRecord(rtFont, b);
}

std::string Palette(const std::vector<TColor>& rgb) {
  TRecordBytes b;
  for (int i = 0; i < kPaletteColors; ++i) {
    // The record has 16 entries of four bytes whatever the list's length; colours past the
    // sixteenth are left out.
    TColor c = i < static_cast<int>(rgb.size()) ? rgb[i] : 0;
    b.u8(GetRValue(c)).u8(GetGValue(c)).u8(GetBValue(c)).u8(0);
  }
  return MakeRecord(rtPalette, b);
}

std::uint8_t StyleAlignment(std::uint8_t a) {
  return a == 1 ? 3 : a == 2 ? 2 : 1;
}

int NarrowColorIndex(int index) {
  return index >= kPaletteColors || index < 0 ? 0 : index;
}

std::uint16_t ColourWord(int whiteIndex, int brushIndex, int fontIndex) {
  // Narrowing keeps each index within its own four bits, so the sum never carries: white 0, fill 3
  // and font 2 give 0x2103.
  return static_cast<std::uint16_t>(0x0100 + 16 * NarrowColorIndex(whiteIndex) +
                                    NarrowColorIndex(brushIndex) + 4096 * NarrowColorIndex(fontIndex));
}

std::string Style(std::uint8_t formatCode, std::uint8_t alignment, std::uint16_t colourWord,
                  std::uint8_t fontNumber) {
  TRecordBytes b;
  b.u8(formatCode).u8(StyleAlignment(alignment)).u16(colourWord).u8(fontNumber).u8(0).u8(0xFF).zeros(5);
  return MakeRecord(rtStyle, b);
}

std::string SheetStart() {
  return MakeRecord(rtSheetStart, TRecordBytes().u8(0));
}
std::string SheetEnd() {
  return MakeRecord(rtSheetEnd, TRecordBytes().u8(0));
}

std::string Number(std::uint8_t column, std::uint16_t row, std::uint16_t styleWord, double value) {
  // Column, a zero byte, row and style word come first, the same six bytes that open a label.
  return MakeRecord(rtNumber, TRecordBytes().u8(column).u8(0).u16(row).u16(styleWord).f64(value));
}

std::string Label(std::uint8_t column, std::uint16_t row, std::uint16_t styleWord, std::string_view text) {
  // The cut counts bytes and leaves out the closing zero, so a full label has 250 text bytes in a
  // 258-byte body.
  text = text.substr(0, std::min(text.size(), kMaxLabelBytes));
  return MakeRecord(rtLabel, TRecordBytes().u8(column).u8(0).u16(row).u16(styleWord).u8(0).bytes(text).u8(0));
}

} // namespace qb::qpro
