/*
 * Builds each record's body field by field and has MakeRecord frame it with identifier and length.
 * The functions keep no state and check no order: font, format and palette numbers are positions
 * in the sequence the caller emits, so keeping them consistent is the caller's job. Names and
 * label texts are cut before their length is written, so the length field agrees with the bytes
 * that follow.
 */
#include "spreadsheet/gtCstXLSEngBiff.h"

#include "spreadsheet/gtCstSpdEngRecords.h"

#include <algorithm>
#include <cmath>

namespace qb::biff {

namespace {
constexpr std::uint16_t kBuild = 0x126B, kYear = 0x07CC;

// For records whose body is constant; the list's length becomes the body length.
std::string fixed(std::uint16_t id, std::initializer_list<std::uint8_t> body) {
  TRecordBytes b;
  for (auto v : body)
    b.u8(v);
  return MakeRecord(id, b);
}
} // namespace

std::string BOF(std::uint16_t version, std::uint16_t type) {
  return MakeRecord(idBOF, TRecordBytes().u16(version).u16(type).u16(kBuild).u16(kYear));
}

std::string EOFRecord() {
  return MakeRecord(idEOF, TRecordBytes());
}

std::string Codepage(std::uint16_t codePage) {
  return MakeRecord(idCodepage, TRecordBytes().u16(codePage));
}

std::string Window1() {
  return fixed(idWindow1, {0x00, 0x00, 0x69, 0x00, 0x9F, 0x33, 0x5D, 0x1B, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x01, 0x00, 0x58, 0x02});
}

std::string Window2() {
  return fixed(idWindow2, {0xB6, 0x02, 0, 0, 0, 0, 0, 0, 0, 0});
}

std::string Font(const TFont& font, std::uint16_t colorNumber) {
  // The name's length is stored in a single byte.
  std::string name = font.Name.substr(0, 255);
  std::uint16_t options = (font.italic() ? 0x0002 : 0) | (font.strikeOut() ? 0x0008 : 0);
  TRecordBytes b;
  // Heights are in twentieths of a point, so 10 points are stored as 200. Bold is not an option
  // bit but a weight, 700 against the normal 400.
  b.u16(static_cast<std::uint16_t>(font.Size * 20))
      .u16(options)
      .u16(colorNumber)
      .u16(font.bold() ? 700 : 400)
      .u16(0)
      .u8(font.underline() ? 1 : 0)
      .u8(0)
      .u8(font.Charset)
      .u8(0)
      .u8(static_cast<std::uint8_t>(name.size()))
      .bytes(name);
  return MakeRecord(idFont, b);
}

// Globals writes this fifteen times ahead of the cell formats, which therefore start at number 15.
std::string StyleXF() {
  return fixed(
      idXF, {0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0xF4, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}

// The result is the BIFF code: 0 general, 1 left, 2 centred, 3 right. Unlisted values end up left.
std::uint8_t HorizontalAlignment(std::uint8_t a) {
  switch (a) {
  case 1:
    return 3;
  case 2:
    return 2;
  case 4:
    return 0;
  default:
    return 1;
  }
}

std::uint8_t FillPattern(TBrushStyle style) {
  switch (style) {
  case TBrushStyle::bsSolid:
    return 1;
  case TBrushStyle::bsClear:
    return 0;
  case TBrushStyle::bsHorizontal:
    return 11;
  case TBrushStyle::bsVertical:
    return 12;
  case TBrushStyle::bsFDiagonal:
    return 7;
  case TBrushStyle::bsBDiagonal:
    return 8;
  case TBrushStyle::bsCross:
    return 15;
  case TBrushStyle::bsDiagCross:
    return 9;
  }
  // A value outside the enumeration gets no fill.
  return 0;
}

std::string CellXF(std::uint16_t font, std::uint16_t format, std::uint8_t alignment, bool wordWrap,
                   std::optional<TXFFill> fill) {
  TRecordBytes b;
  b.u16(font).u16(format).u16(0x0001);
  // Alignment takes the low three bits and 0x08 is the wrap flag: right-aligned wrapped text gives
  // 3 | 8 = 0x0B.
  b.u8(static_cast<std::uint8_t>(HorizontalAlignment(alignment) | (wordWrap ? 0x08 : 0))).u8(0);
  // Without a fill the word is 65 * 128 + 64 = 0x20C0, built like colorWord but from two numbers
  // beyond the palette's 8 to 63.
  b.u16(fill ? fill->colorWord : 0x20C0).u8(fill ? fill->pattern : 0).u8(0).u32(0);
  return MakeRecord(idXF, b);
}

std::string Style() {
  return fixed(idStyle, {0x00, 0x80, 0x00, 0xFF});
}

// The colour at position i answers to palette number i + 8, so the list must keep the order of the
// engine's Colors().
std::string Palette(const std::vector<TColor>& rgb) {
  TRecordBytes b;
  b.u16(static_cast<std::uint16_t>(rgb.size()));
  for (TColor c : rgb)
    b.u8(GetRValue(c)).u8(GetGValue(c)).u8(GetBValue(c)).u8(0);
  return MakeRecord(idPalette, b);
}

// The body is 7 bytes plus the name. Globals computes sheet offsets from that size, so a change
// here must be made there too.
std::string BoundSheet(std::uint32_t offset, std::string_view name) {
  name = name.substr(0, 255);
  TRecordBytes b;
  b.u32(offset).u16(0x0000).u8(static_cast<std::uint8_t>(name.size())).bytes(name);
  return MakeRecord(idBoundSheet, b);
}

std::string ColInfo(std::uint16_t column, double widthInChars) {
  TRecordBytes b;
  // First and last column are the same, giving one record per column. Widths are in 1/256 of a
  // character, so 8.5 becomes 2176, and 15 is the default cell format written by Globals.
  b.u16(column)
      .u16(column)
      .u16(static_cast<std::uint16_t>(std::lround(widthInChars * 256)))
      .u16(15)
      .u16(0)
      .u8(0);
  return MakeRecord(idColInfo, b);
}

std::string Dimensions() {
  return MakeRecord(idDimensions, TRecordBytes().u16(0).u16(1).u16(0).u16(1).u16(0));
}

// The four margins share this body; the identifier alone tells the side.
std::string Margin(std::uint16_t id, double inches) {
  return MakeRecord(id, TRecordBytes().f64(inches));
}

std::string PrintGridLines() {
  return MakeRecord(idPrintGridLines, TRecordBytes().u16(1).u16(0));
}

std::string Number(std::uint16_t row, std::uint16_t column, std::uint16_t xf, double value) {
  return MakeRecord(idNumber, TRecordBytes().u16(row).u16(column).u16(xf).f64(value));
}

std::string Label(std::uint16_t row, std::uint16_t column, std::uint16_t xf, std::string_view text) {
  // A text of 300 bytes is stored as 255, and the length below is taken after the cut.
  text = text.substr(0, std::min(text.size(), kMaxLabelBytes));
  TRecordBytes b;
  b.u16(row).u16(column).u16(xf).u16(static_cast<std::uint16_t>(text.size())).bytes(text);
  return MakeRecord(idLabel, b);
}

} // namespace qb::biff
