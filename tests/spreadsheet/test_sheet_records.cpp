// Record bytes of the three spreadsheet formats, the compound-file container, and hand-built files
// read back by the outside readers.
#include "SheetReaders.h"
#include "spreadsheet/gtCstXLSEngBiff.h"
#include "spreadsheet/gtCstXLSEngCfb.h"
#include "spreadsheet/gtExXLSEngObj.h"
#include "spreadsheet/gtLotusEngRecords.h"
#include "spreadsheet/gtQProEngRecords.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qb;
using sheettest::Hex;

namespace {

TFont Arial(int size = 10, TFontStyles style = 0) {
  TFont f;
  f.Name = "Arial";
  f.Size = size;
  f.Style = style;
  f.Charset = ANSI_CHARSET;
  return f;
}

// memcpy is used because the position need not be aligned for a 32-bit read. The bytes are taken
// in the machine's own order, so the expected values hold on a little-endian host. The caller must
// leave four bytes after pos.
std::uint32_t U32(const std::string& s, std::size_t pos) {
  std::uint32_t v;
  std::memcpy(&v, s.data() + pos, 4);
  return v;
}

struct RecordCase {
  const char* name;
  std::string bytes;
  const char* hex;
};

// EXPECT rather than ASSERT lets the rest of the table run after a mismatch, and the case name
// tells which record failed.
void ExpectRecords(const std::vector<RecordCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(Hex(c.bytes), c.hex) << c.name;
}

} // namespace

TEST(BiffRecords, FixedAndCellRecords) {
  const std::optional<biff::TXFFill> none;
  // A record is a 2-byte id, a 2-byte body length and the body, low byte first: code page 1252 is
  // 0x04E4, written E4 04. Font heights are in twentieths of a point, so size 10 is 200, C8 00,
  // and weights are 700 for bold and 400 for plain. A column width is in 256ths of a character:
  // 8.43 gives 2158, 6E 08. In the right-aligned wrapped XF, 0B is alignment 3 plus 8 for the
  // wrap.
  ExpectRecords({
      {"BOF globals", biff::BOF(0x0500, biff::bofWorkbookGlobals), "09 08 08 00 00 05 05 00 6B 12 CC 07"},
      {"BOF sheet", biff::BOF(0x0000, biff::bofWorksheet), "09 08 08 00 00 00 10 00 6B 12 CC 07"},
      {"EOF", biff::EOFRecord(), "0A 00 00 00"},
      {"CODEPAGE", biff::Codepage(1252), "42 00 02 00 E4 04"},
      {"WINDOW1", biff::Window1(), "3D 00 12 00 00 00 69 00 9F 33 5D 1B 38 00 00 00 00 00 01 00 58 02"},
      {"WINDOW2", biff::Window2(), "3E 02 0A 00 B6 02 00 00 00 00 00 00 00 00"},
      {"FONT bold italic underlined", biff::Font(Arial(10, fsBold | fsItalic | fsUnderline), 9),
       "31 00 14 00 C8 00 02 00 09 00 BC 02 00 00 01 00 00 00 05 41 72 69 61 6C"},
      {"FONT strike-out", biff::Font(Arial(12, fsStrikeOut), 7),
       "31 00 14 00 F0 00 08 00 07 00 90 01 00 00 00 00 00 00 05 41 72 69 61 6C"},
      {"style XF", biff::StyleXF(), "E0 00 10 00 00 00 00 00 F5 FF 20 F4 C0 00 00 00 00 00 00 00"},
      {"cell XF plain", biff::CellXF(0, 0, 4, false, none),
       "E0 00 10 00 00 00 00 00 01 00 00 00 C0 20 00 00 00 00 00 00"},
      {"cell XF right, wrap, solid fill", biff::CellXF(5, 19, 1, true, biff::TXFFill{10 * 128 + 12, 1}),
       "E0 00 10 00 05 00 13 00 01 00 0B 00 0C 05 01 00 00 00 00 00"},
      {"cell XF centred", biff::CellXF(6, 2, 2, false, none),
       "E0 00 10 00 06 00 02 00 01 00 02 00 C0 20 00 00 00 00 00 00"},
      {"cell XF left", biff::CellXF(6, 2, 0, false, none),
       "E0 00 10 00 06 00 02 00 01 00 01 00 C0 20 00 00 00 00 00 00"},
      {"STYLE", biff::Style(), "93 02 04 00 00 80 00 FF"},
      {"PALETTE", biff::Palette({RGBColor(1, 2, 3), clWhite}), "92 00 0A 00 02 00 01 02 03 00 FF FF FF 00"},
      {"BOUNDSHEET", biff::BoundSheet(0x1234, "Sheet1"),
       "85 00 0D 00 34 12 00 00 00 00 06 53 68 65 65 74 31"},
      {"COLINFO", biff::ColInfo(3, 8.43), "7D 00 0B 00 03 00 03 00 6E 08 0F 00 00 00 00"},
      {"DIMENSIONS", biff::Dimensions(), "00 02 0A 00 00 00 01 00 00 00 01 00 00 00"},
      {"LEFTMARGIN 1 inch", biff::Margin(biff::idLeftMargin, 1.0), "26 00 08 00 00 00 00 00 00 00 F0 3F"},
      {"PRINTGRIDLINES", biff::PrintGridLines(), "2B 00 04 00 01 00 00 00"},
      {"NUMBER", biff::Number(2, 1, 16, -12.0), "03 02 0E 00 02 00 01 00 10 00 00 00 00 00 00 00 28 C0"},
      {"LABEL", biff::Label(0, 3, 17, "ab"), "04 02 0A 00 00 00 03 00 11 00 02 00 61 62"},
  });
}

TEST(BiffRecords, LabelIsCutAt255Bytes) {
  const std::string label = biff::Label(0, 0, 16, std::string(300, 'x'));
  // The 8 bytes are row, column, XF and text length. Body length and text length must both reflect
  // the cut: 263 is 07 01 and 255 is FF 00.
  ASSERT_EQ(label.size(), 4u + 8 + 255);
  EXPECT_EQ(Hex(label.substr(0, 12)), "04 02 07 01 00 00 00 00 10 00 FF 00");
}

TEST(BiffRecords, FillPatternsAndAlignment) {
  const std::pair<TBrushStyle, int> patterns[] = {
      {TBrushStyle::bsSolid, 1},     {TBrushStyle::bsClear, 0},     {TBrushStyle::bsHorizontal, 11},
      {TBrushStyle::bsVertical, 12}, {TBrushStyle::bsFDiagonal, 7}, {TBrushStyle::bsBDiagonal, 8},
      {TBrushStyle::bsCross, 15},    {TBrushStyle::bsDiagCross, 9}};
  for (auto [style, number] : patterns)
    EXPECT_EQ(biff::FillPattern(style), number) << int(style);
  EXPECT_EQ(biff::HorizontalAlignment(1), 3);
  EXPECT_EQ(biff::HorizontalAlignment(2), 2);
  EXPECT_EQ(biff::HorizontalAlignment(4), 0);
  EXPECT_EQ(biff::HorizontalAlignment(0), 1);
  // Alignment 3 is treated like 0, left. Value 4 is the one that gives general alignment, where
  // the reader places numbers and text by type.
  EXPECT_EQ(biff::HorizontalAlignment(3), 1);
}

TEST(BiffObjects, ShapeAndPictureRecords) {
  // The anchor's values are nearly all different, so a field written in the wrong place shows up
  // in the bytes: column 1 plus 512, row 2 plus 128, then column 3 plus 0, row 4 plus 255.
  const biff::TObjAnchor a{1, 512, 2, 128, 3, 0, 4, 255};
  const std::string line = biff::LineObject(2, a, {8, 0, 1});
  EXPECT_EQ(Hex(line.substr(0, 4 + 37)),
            "5D 00 2C 00 02 00 00 00 01 00 02 00 04 06 01 00 00 02 02 00 80 00 03 00 00 "
            "00 04 00 FF 00 00 00 00 00 00 00 00 00 08 00 01");
  // The fill colour is passed by pointer so that a null pointer can mean no fill. The unfilled
  // ellipse below then has 0 for both the fill colour and the pattern.
  const std::uint8_t fill = 12;
  const std::string rect = biff::ShapeObject(0, biff::okRectangle, a, 9, &fill, 1, {8, 2, 3}, 4 * 5 + 1);
  ASSERT_EQ(rect.size(), 4u + 44);
  // The body has 44 bytes, so these ten are its end: colours and pattern, the three line values,
  // and the last argument, 4 * 5 + 1 = 21, as 15 00.
  EXPECT_EQ(Hex(rect.substr(4 + 34)), "09 0C 01 00 08 02 03 00 15 00");
  const std::string unfilled = biff::ShapeObject(0, biff::okEllipse, a, 9, nullptr, 0, {8, 0, 1});
  EXPECT_EQ(Hex(unfilled.substr(4 + 4, 2)), "03 00");
  EXPECT_EQ(Hex(unfilled.substr(4 + 34, 3)), "09 00 00");

  const std::string poly = biff::PolygonObject(0, a, 9, &fill, 1, {8, 0, 1}, true, 4);
  ASSERT_EQ(poly.size(), 4u + 66);
  EXPECT_EQ(uint8_t(poly[4 + 44]), 1);
  // The polygon object stores how many points there are, while the points themselves go into a
  // separate COORDLIST record, four bytes each: x, then y.
  EXPECT_EQ(Hex(poly.substr(4 + 56, 2)), "04 00");
  EXPECT_EQ(Hex(biff::CoordList({{0, 0}, {10, 5}})), "A9 00 08 00 00 00 00 00 0A 00 05 00");

  const std::string named = biff::PictureObject(0, a, false, "__BkgndObj");
  // The name is stored from byte 61 with a zero after it: 61 + 10 + 1 is the 72-byte body. Its
  // length appears twice, at bytes 30 and 60.
  ASSERT_EQ(named.size(), 4u + 62 + 10);
  EXPECT_EQ(uint8_t(named[4 + 30]), 10);
  EXPECT_EQ(uint8_t(named[4 + 44]), 9);
  EXPECT_EQ(uint8_t(named[4 + 49]), 0x3D);
  EXPECT_EQ(uint8_t(named[4 + 60]), 10);
  // The length 11 is given because the closing zero is part of the comparison. A string built from
  // the literal alone would stop before it.
  EXPECT_EQ(named.substr(4 + 61, 11), std::string("__BkgndObj\0", 11));
}

TEST(BiffObjects, PictureDataIsSplitIntoContinuations) {
  const std::string data(5000, 'p');
  const std::string rec = biff::PictureData(9, data);
  // 2068 bytes in the first record (2076-byte body), then 2068 and 864 in continuations.
  ASSERT_EQ(rec.size(), 4u + 2076 + 4 + 2068 + 4 + 864);
  // The first header states the length of the whole picture, 5000 or 88 13, not of the part in
  // this record. The record length 1C 08 is 2076, the 8-byte header and 2068 bytes of data.
  EXPECT_EQ(Hex(rec.substr(0, 12)), "7F 00 1C 08 09 00 01 00 88 13 00 00");
  // Continuations have no picture header, so their lengths are those of the data alone: 14 08 is
  // 2068 and 60 03 is 864.
  EXPECT_EQ(Hex(rec.substr(4 + 2076, 4)), "3C 00 14 08");
  EXPECT_EQ(Hex(rec.substr(4 + 2076 + 4 + 2068, 4)), "3C 00 60 03");
}

TEST(LotusRecords, Bytes) {
  // Cells put the format byte first, then column and row. The label has a prefix byte, 1B, before
  // its text and a zero after it, and both count in the body length of 9.
  ExpectRecords({
      {"BOF", lotus::BOF(), "00 00 02 00 04 04"},
      {"EOF", lotus::EOFRecord(), "01 00 00 00"},
      {"margins", lotus::Margins(25, 30, 800, 25, 20), "28 00 0A 00 19 00 1E 00 20 03 19 00 14 00"},
      {"number", lotus::Number(0x82, 1, 2, 3.25), "0E 00 0D 00 82 01 00 02 00 00 00 00 00 00 00 0A 40"},
      {"label", lotus::Label(0xF5, 0, 3, "ab"), "0F 00 09 00 F5 00 00 03 00 1B 61 62 00"},
  });
}

TEST(QuattroRecords, Bytes) {
  // Cells start with column and row here, and the style word comes after them: row 300 is 2C 01.
  // The colour word of the style is 0x1102, with the font colour 1 in the top four bits and the
  // fill colour 2 in the lowest four.
  ExpectRecords({
      {"BOF", qpro::BOF(), "00 00 02 00 01 10"},
      {"sheet start", qpro::SheetStart(), "CA 00 01 00 00"},
      {"sheet end", qpro::SheetEnd(), "CB 00 01 00 00"},
      {"style", qpro::Style(0x30, 1, qpro::ColourWord(0, 2, 1), 3),
       "CE 00 0C 00 30 03 02 11 03 00 FF 00 00 00 00 00"},
      {"number", qpro::Number(4, 300, 16, 1.0), "0E 00 0E 00 04 00 2C 01 10 00 00 00 00 00 00 00 F0 3F"},
      {"label", qpro::Label(1, 2, 8, "ab"), "0F 00 0A 00 01 00 02 00 08 00 00 61 62 00"},
  });
  const std::string font = qpro::Font(Arial(10, fsBold | fsItalic | fsUnderline | fsStrikeOut));
  // The body is always 36 bytes: size, style bits and a 32-byte name field. "Arial" ends at byte
  // 13 of the record, so 27 zeros must follow.
  ASSERT_EQ(font.size(), 4u + 36);
  EXPECT_EQ(Hex(font.substr(0, 13)), "CF 00 24 00 0A 00 27 00 41 72 69 61 6C");
  EXPECT_EQ(font.substr(13), std::string(27, '\0'));
  const std::string palette = qpro::Palette({clWhite, RGBColor(1, 2, 3)});
  // The palette has room for 16 colours of four bytes whether they are used or not. Two are given,
  // and the other 14 are zeros, 56 bytes.
  ASSERT_EQ(palette.size(), 4u + 64);
  EXPECT_EQ(Hex(palette.substr(4, 8)), "FF FF FF 00 01 02 03 00");
  EXPECT_EQ(palette.substr(12), std::string(56, '\0'));
}

TEST(QuattroRecords, LabelCutAt250AndColoursNarrowedTo16) {
  const std::string label = qpro::Label(0, 0, 8, std::string(400, 'y'));
  EXPECT_EQ(Hex(label.substr(0, 4)), "0F 00 02 01"); // body 258
  EXPECT_EQ(label.back(), '\0');
  EXPECT_EQ(qpro::NarrowColorIndex(17), 0);
  // 16 is the first index that no longer fits in four bits, so it is checked next to 15, the last
  // that does.
  EXPECT_EQ(qpro::NarrowColorIndex(16), 0);
  EXPECT_EQ(qpro::NarrowColorIndex(15), 15);
  // Fill colour 17 becomes white (0); the font colour keeps its index.
  EXPECT_EQ(qpro::ColourWord(0, 17, 3), 0x0100 + 4096 * 3);
}

TEST(CompoundFile, SmallWorkbookLayout) {
  const std::string book(100, 'b');
  const cfb::TLayout l = cfb::LayoutFor(book.size());
  // A hundred bytes would fit one sector, but the book is padded to 8 sectors, 4096 bytes. That is
  // the cutoff written at byte 56 of the header: a shorter stream would have to live in the mini
  // stream, and this file has none.
  EXPECT_EQ(l.bookSectors, 8u);
  EXPECT_EQ(l.fatSectors, 1u);
  EXPECT_EQ(l.masterSectors, 0u);
  const std::string file = cfb::WrapWorkbook(book);
  // One header and 26 sectors: 8 for the book, 8 for each of the two summary streams, one
  // allocation sector and the directory, 27 * 512 = 13824.
  ASSERT_EQ(file.size(), 13824u);
  EXPECT_EQ(Hex(file.substr(0, 8)), "D0 CF 11 E0 A1 B1 1A E1");
  EXPECT_EQ(Hex(file.substr(24, 16)), "3B 00 03 00 FE FF 09 00 06 00 00 00 00 00 00 00");
  EXPECT_EQ(U32(file, 44), 1u);          // allocation sectors
  EXPECT_EQ(U32(file, 48), 8u + 16 + 1); // directory sector
  EXPECT_EQ(U32(file, 56), 4096u);
  // 0xFFFFFFFE marks the end of a chain, so there is no mini allocation table and, below, no
  // master-table sector.
  EXPECT_EQ(U32(file, 60), 0xFFFFFFFEu);
  EXPECT_EQ(U32(file, 68), 0xFFFFFFFEu);
  EXPECT_EQ(U32(file, 76), 24u); // first master entry: sector B + 16
  EXPECT_EQ(U32(file, 80), 0xFFFFFFFFu);
  // Sector n starts at byte 512 + n * 512, so the book in sector 0 follows the header directly.
  EXPECT_EQ(file.substr(512, 100), book);
  EXPECT_EQ(file.substr(612, 8 * 512 - 100), std::string(8 * 512 - 100, '\0'));

  // The allocation table is sector 24, right after the three streams. Entry k holds the number of
  // the sector that follows sector k in its stream.
  const std::size_t fat = 512 + 24 * 512;
  auto entry = [&](std::size_t k) { return U32(file, fat + 4 * k); };
  // The streams cover sectors 0 to 7, 8 to 15 and 16 to 23. The first and last link of each chain
  // is checked here and its end mark in the next loop, so a chain that runs on into the next
  // stream is caught.
  for (std::size_t k : {0u, 6u, 8u, 14u, 16u, 22u})
    EXPECT_EQ(entry(k), k + 1) << k;
  for (std::size_t k : {7u, 15u, 23u})
    EXPECT_EQ(entry(k), 0xFFFFFFFEu) << k;
  // The allocation sector has a mark of its own, the directory is a chain of one sector, and the
  // entry after it is free.
  EXPECT_EQ(entry(24), 0xFFFFFFFDu);
  EXPECT_EQ(entry(25), 0xFFFFFFFEu);
  EXPECT_EQ(entry(26), 0xFFFFFFFFu);

  const std::size_t dir = 512 + 25 * 512;
  // Names are UTF-16 and directory entries are 128 bytes. The low byte of each character is enough
  // for these names, and two zero bytes together end the name.
  auto name = [&](int i) {
    std::string n;
    for (std::size_t p = dir + 128 * i; file[p] || file[p + 1]; p += 2)
      n += file[p];
    return n;
  };
  EXPECT_EQ(name(0), "Root Entry");
  EXPECT_EQ(name(1), "Book");
  EXPECT_EQ(name(2), "\x05SummaryInformation");
  // The literal is in two pieces because D is a hex digit: "\x05D" would be read as one character,
  // 0x5D.
  EXPECT_EQ(name(3), "\x05"
                     "DocumentSummaryInformation");
  // The name length is in bytes with the closing zero: (10 + 1) * 2 = 22, 0x16. Type 5 is the root
  // entry.
  EXPECT_EQ(Hex(file.substr(dir + 64, 4)), "16 00 05 01");
  EXPECT_EQ(U32(file, dir + 76), 2u); // root's child
  EXPECT_EQ(Hex(file.substr(dir + 80, 16)), "10 08 02 00 00 00 00 00 C0 00 00 00 00 00 00 46");
  // The size recorded is the padded one, not the 100 bytes given, which keeps the stream at the
  // cutoff and out of the mini stream.
  EXPECT_EQ(U32(file, dir + 128 + 120), 8u * 512); // Book size
  // The entries form a search tree in which shorter names come first. SummaryInformation lies
  // between Book and DocumentSummaryInformation in length, so it sits on top with the other two as
  // its children.
  EXPECT_EQ(U32(file, dir + 256 + 68), 1u);        // left
  EXPECT_EQ(U32(file, dir + 256 + 72), 3u);        // right
  EXPECT_EQ(U32(file, dir + 256 + 116), 8u);       // start sector B
  EXPECT_EQ(U32(file, dir + 384 + 116), 16u);      // start sector B + 8
}

TEST(CompoundFile, AllocationSectorCounts) {
  // The size is in bytes, and B, F and M are the book, allocation and master sectors expected. A
  // size that is an exact multiple of 512 still gets one more sector: 110 * 512 bytes need B =
  // 111. The 18 in the notes is 16 summary sectors, the directory and one allocation sector.
  struct Case {
    std::uint64_t size;
    std::uint32_t B, F, M;
  } cases[] = {
      {0, 8, 1, 0},
      {110 * 512 - 1, 110, 1, 0}, // B + 18 = 128 still fits one sector
      {110 * 512, 111, 2, 0},     // B = 111 needs two
      {200ull * 512, 201, 3, 0},
      {14600ull * 512, 14601, 116, 1}, // past 109 allocation sectors: a master-table sector
      {16500ull * 512, 16501, 131, 1}, // where the simple count would not cover its own sectors
  };
  for (const auto& c : cases) {
    const cfb::TLayout l = cfb::LayoutFor(c.size);
    EXPECT_EQ(l.bookSectors, c.B) << c.size;
    EXPECT_EQ(l.fatSectors, c.F) << c.size;
    EXPECT_EQ(l.masterSectors, c.M) << c.size;
    // An allocation sector describes 128 sectors, and the table must describe itself too. This is
    // a lower bound: for B = 201 two sectors would cover the 220 in use, yet F is 3.
    EXPECT_GE(std::uint64_t(l.fatSectors) * 128, l.totalSectors()) << c.size;
  }
}

namespace {

// A workbook made from the record functions alone: two fonts beyond the four defaults, cells of
// each kind, `sheets` sheets.
std::string HandBuiltWorkbook(const std::vector<std::string>& sheetBodies) {
  std::string g = biff::BOF(0x0500, biff::bofWorkbookGlobals) + biff::Codepage(1252) + biff::Window1();
  // BIFF leaves out font number 4, so the fifth font record is number 5. After these four, the
  // bold Arial is font 5 and the italic Courier New is font 6, as the cell XFs below have it.
  for (int i = 0; i < 4; ++i)
    g += biff::Font(Arial(), 8);
  g += biff::Font(Arial(12, fsBold), 9);
  g += biff::Font(TFont{"Courier New", 10, fsItalic}, 8);
  // Fifteen style XFs take the numbers 0 to 14. Adding or dropping one would shift the cell XFs,
  // which the tests use as 16, 17 and 18.
  for (int i = 0; i < 15; ++i)
    g += biff::StyleXF();
  g += biff::CellXF(0, 0, 4, false, std::nullopt);
  g += biff::CellXF(5, 1, 4, false, biff::TXFFill{10 * 128 + 10, 1}); // XF 16: bold, integer
  g += biff::CellXF(6, 0, 4, false, biff::TXFFill{10 * 128 + 10, 1}); // XF 17: italic, text
  g += biff::CellXF(6, 19, 4, false, std::nullopt);                   // XF 18: time format
  g += biff::Style() + biff::Palette({clBlack, clRed, clWhite});
  // The offsets in the BOUNDSHEET records count from the start of the globals, so the final length
  // of the globals must be known before the first of them is written. The 4 is the closing EOF.
  std::size_t size = g.size() + 4;
  // Header, fixed part and a name of six characters, "Sheet1" to "Sheet9". A tenth sheet would
  // have a longer name and break the sum.
  for (std::size_t s = 0; s < sheetBodies.size(); ++s)
    size += 4 + 7 + 6;
  std::string sheets;
  for (std::size_t s = 0; s < sheetBodies.size(); ++s) {
    // The sheet is added to sheets after its offset is taken, so the size at this point is where
    // it will start.
    g += biff::BoundSheet(static_cast<std::uint32_t>(size + sheets.size()), "Sheet" + std::to_string(s + 1));
    sheets += biff::BOF(0, biff::bofWorksheet) + biff::Dimensions() + (s == 0 ? biff::Window2() : "") +
              sheetBodies[s] + biff::EOFRecord();
  }
  g += biff::EOFRecord();
  // If the length worked out beforehand were wrong, every sheet offset would be wrong by the same
  // amount.
  EXPECT_EQ(g.size(), size);
  return g + sheets;
}

} // namespace

TEST(HandBuiltFiles, WorkbookReadByXlrdAndSsconvert) {
  QTEST_REQUIRE_TOOL("ssconvert", "gnumeric");
  qtest::TempDir dir;
  // XF 16 has font 5 and integer format 1, XF 17 font 6 and the general format, XF 18 font 6 and
  // format 19. The comma in the label is there to make the CSV output use quotes.
  const std::string cells = biff::Number(0, 0, 16, 42) + biff::Label(1, 2, 17, "hello, world") +
                            biff::Label(2, 0, 18, "12:30") + biff::Number(3, 1, 16, -1.5);
  qtest::writeFile(dir / "a.xls",
                   cfb::WrapWorkbook(HandBuiltWorkbook({cells, biff::Label(0, 0, 17, "two")})));
  const auto r = sheettest::ReadWithXlrd(dir / "a.xls");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "sheets 2\n"
                   "sheet Sheet1\n"
                   "cell 0 0 2 42.0 | font Arial 240 700 0 0 9 | format 1\n"
                   "cell 1 2 1 hello, world | font Courier New 200 400 1 0 8 | format 0\n"
                   "cell 2 0 1 12:30 | font Courier New 200 400 1 0 8 | format 19\n"
                   "cell 3 1 2 -1.5 | font Arial 240 700 0 0 9 | format 1\n"
                   "sheet Sheet2\n"
                   "cell 0 0 1 two | font Courier New 200 400 1 0 8 | format 0\n");
  const auto s = sheettest::ConvertWithSsconvert(dir / "a.xls", dir / "a.csv");
  ASSERT_EQ(s.exitCode, 0) << s.err;
  // The CSV has the first sheet alone, each row three fields wide because column 2 is the last one
  // used.
  EXPECT_EQ(qtest::readFile(dir / "a.csv"), "42,,\n,,\"hello, world\"\n12:30,,\n,-1.5,\n");
}

TEST(HandBuiltFiles, WorkbookWithMasterTableReadByXlrd) {
  // About 7.5 MB of labels: the allocation table needs more than the header's 109 sectors.
  std::string cells;
  const std::string text(255, 'w');
  // Four labels a row fill rows 0 to 6999. Each is 4 + 8 + 255 = 267 bytes, 7,476,000 in all, or
  // more than 14600 sectors.
  for (int i = 0; i < 28000; ++i)
    cells += biff::Label(static_cast<std::uint16_t>(i / 4), static_cast<std::uint16_t>(i % 4), 17, text);
  cells += biff::Label(7000, 0, 17, "last");
  const std::string book = HandBuiltWorkbook({cells});
  // Without this check the test could pass on a smaller book that never reaches the master table.
  ASSERT_GE(cfb::LayoutFor(book.size()).masterSectors, 1u);
  qtest::TempDir dir;
  qtest::writeFile(dir / "big.xls", cfb::WrapWorkbook(book));
  // The cells read back are the last long label and the one after it, which lie near the end of
  // the sector chain, so the reader has to follow the table through the master sector.
  static const char* script = R"PY(
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(sh.nrows, sh.ncols, len(sh.cell_value(6999, 3)), sh.cell_value(7000, 0))
)PY";
  const auto r = qtest::run({sheettest::kPython, "-c", script, (dir / "big.xls").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "7001 4 255 last\n");
}

TEST(HandBuiltFiles, LotusAndQuattroReadByWks2csv) {
  QTEST_REQUIRE_TOOL("wks2csv", "libwps-tools");
  qtest::TempDir dir;
  // Cell arguments go column first, so the label at 2, 1 appears in the second row, third field,
  // and the number at 1, 2 in the third row, second field.
  qtest::writeFile(dir / "a.wk1", lotus::BOF() + lotus::Margins(25, 0, 800, 25, 0) +
                                      lotus::Number(0x80, 0, 0, 42) +
                                      lotus::Label(0xF5, 2, 1, "hello, world") +
                                      lotus::Number(0x82, 1, 2, 3.25) + lotus::EOFRecord());
  const auto w = sheettest::ConvertWithWks2csv(dir / "a.wk1");
  ASSERT_EQ(w.exitCode, 0) << w.err;
  EXPECT_EQ(sheettest::Wks2csvGrid(w.out),
            (sheettest::TGrid{{"42", "", ""}, {"", "", "hello, world"}, {"", "3.25", ""}}));

  // The cells give 8 as their style, which is style 1 times 8, the one style in the file. Its font
  // colour 1 is the palette's second entry, black.
  qtest::writeFile(dir / "a.wb1", qpro::BOF() + qpro::Font(Arial()) + qpro::Palette({clWhite, clBlack}) +
                                      qpro::Style(2, 0, qpro::ColourWord(0, 0, 1), 1) + qpro::SheetStart() +
                                      qpro::Number(0, 0, 8, 42) + qpro::Label(2, 1, 8, "hello, world") +
                                      qpro::SheetEnd() + qpro::EOFRecord());
  const auto q = sheettest::ConvertWithWks2csv(dir / "a.wb1");
  ASSERT_EQ(q.exitCode, 0) << q.err;
  EXPECT_EQ(sheettest::Wks2csvGrid(q.out), (sheettest::TGrid{{"42", "", ""}, {"", "", "hello, world"}}));
}
