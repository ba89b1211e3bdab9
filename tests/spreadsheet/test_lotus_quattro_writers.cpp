// Whole WK1 and WB1 files from the Lotus and Quattro Pro writers.
#include "SheetEngineFixture.h"
#include "SheetReaders.h"
#include "spreadsheet/gtLotusEng.h"
#include "spreadsheet/gtLotusEngRecords.h"
#include "spreadsheet/gtQProEng.h"
#include "spreadsheet/gtQProEngRecords.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qb;
using namespace sheettest;

namespace {

// The extension comes from the engine, in the engine's own letter case: the tests below open
// "empty.WK1" but "book.wb1".
std::string Render(TgtCustomSpreadSheetEngine& e, const std::vector<std::vector<TText>>& pages,
                   const qtest::TempDir& dir, const std::string& name) {
  RenderPages(e, pages, (dir / name).string());
  return qtest::readFile(dir / (name + "." + e.FileExtension()));
}

// Cell records as "TYPE ROW COL FORMAT VALUE".
std::vector<std::string> LotusCells(const std::string& file) {
  std::vector<std::string> out;
  for (const auto& r : SplitRecords(file)) {
    // The format byte is read before the record type is known, so records without a body, such as
    // the end record, must be allowed for.
    const int format = std::uint8_t(r.body.empty() ? 0 : r.body[0]);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", format);
    // The file stores the column before the row, and the text built here turns them round.
    // std::to_string writes six decimals, so 3.25 appears as 3.250000.
    if (r.id == lotus::rtNumber)
      out.push_back("N " + std::to_string(U16(r.body, 3)) + " " + std::to_string(U16(r.body, 1)) + " " + hex +
                    " " + std::to_string(F64(r.body, 5)));
    // Five bytes of format, column and row and one prefix byte come before the text, and a zero
    // byte ends it. For "ab" the body has 9 bytes, and 9 - 7 leaves 2.
    if (r.id == lotus::rtLabel)
      out.push_back("L " + std::to_string(U16(r.body, 3)) + " " + std::to_string(U16(r.body, 1)) + " " + hex +
                    " " + r.body.substr(6, r.body.size() - 7));
  }
  return out;
}

} // namespace

// Readers want the used range and at least one cell: an empty sheet has a blank first cell.
TEST(LotusWriter, EmptyDocumentIsBeginningRangeMarginsBlankCellAndEnd) {
  qtest::TempDir dir;
  TgtLotusEngine e;
  e.SetMeasurementUnit(muPixels);
  // Left and top margin differ so that a mix-up of the two would show in the margins record, where
  // they are the first and the fourth value.
  e.Page().SetLeftMargin(25);
  e.Page().SetTopMargin(30);
  const std::string file = Render(e, {{}}, dir, "empty");
  const int height = RoundEven(e.Page().PixelHeight());
  // The comparison covers the entire file, so the order of the records counts as well as their
  // content. The blank cell has the same format byte, 0xF5, as a label.
  EXPECT_EQ(file, lotus::BOF() + lotus::Range(0, 0, 0, 0) +
                      lotus::Margins(25, 0, static_cast<std::uint16_t>(height), 30, 0) +
                      lotus::Blank(0xF5, 0, 0) + lotus::EOFRecord());
  QTEST_REQUIRE_TOOL("wks2csv", "libwps-tools");
  const auto w = ConvertWithWks2csv(dir / "empty.WK1");
  EXPECT_EQ(w.exitCode, 0) << w.err;
}

TEST(LotusWriter, CellsWithAndWithoutAutoFormat) {
  qtest::TempDir dir;
  const double rh = Metrics().rowHeight, cw = Metrics().columnWidth;
  const std::vector<std::vector<TText>> doc = {
      {{L"3.25", 0, 0}, {L"$12", 2 * cw, 0}, {L"7", 0, 2 * rh}, {L"  label text", 0, 4 * rh}}};
  {
    TgtLotusEngine e;
    e.Locale() = TgtSheetLocale{};
    e.Preferences().AutoFormatCells = true;
    const std::string file = Render(e, doc, dir, "auto");
    // The format byte depends on the text: 0x82 for two decimals, 0x80 for a whole number, 0xA0
    // for currency. "$12" is stored as the number 12, and the label keeps its two leading spaces.
    EXPECT_EQ(LotusCells(file), (std::vector<std::string>{"N 0 0 82 3.250000", "N 0 2 A0 12.000000",
                                                          "N 2 0 80 7.000000", "L 4 0 F5   label text"}));
    const auto records = SplitRecords(file);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[1].id, lotus::rtRange);
    EXPECT_EQ(Hex(records[1].body), "00 00 00 00 02 00 04 00"); // columns A..C, rows 1..5
    QTEST_REQUIRE_TOOL("wks2csv", "libwps-tools");
    const auto w = ConvertWithWks2csv(dir / "auto.WK1");
    ASSERT_EQ(w.exitCode, 0) << w.err;
    // The texts sit on every second row, so empty rows stand between them in the grid.
    EXPECT_EQ(TrimGrid(Wks2csvGrid(w.out)), (TGrid{{"3.25", "", "12"}, {}, {"7"}, {}, {"  label text"}}));
  }
  {
    // AutoFormatCells keeps its default here, and the same texts all become labels with format
    // 0xF5, even "3.25" and "7".
    TgtLotusEngine e;
    const std::string file = Render(e, doc, dir, "plain");
    EXPECT_EQ(LotusCells(file), (std::vector<std::string>{"L 0 0 F5 3.25", "L 0 2 F5 $12", "L 2 0 F5 7",
                                                          "L 4 0 F5   label text"}));
  }
}

TEST(LotusWriter, PagesFollowOneAnotherAndRowsPastTheSheetStop) {
  qtest::TempDir dir;
  TgtLotusEngine e;
  const std::string file = Render(e, {{{L"one", 0, 0}}, {{L"two", 0, 0}}}, dir, "two");
  // A page takes its height in rows plus one, so the text at the top of the second page lands in
  // row pageRows, counted from 0.
  const int pageRows = RoundEven(RoundEven(e.Page().PixelHeight()) / Metrics().rowHeight) + 1;
  EXPECT_EQ(LotusCells(file),
            (std::vector<std::string>{"L 0 0 F5 one", "L " + std::to_string(pageRows) + " 0 F5 two"}));

  TgtLotusEngine tall;
  // The spacing puts the first text in row 9000, past the 8192 rows of a WK1 sheet. This writer
  // has no second sheet to go on to, so it must throw and leave no file.
  tall.Formatting().SetRowSpacing(9000);
  EXPECT_THROW(Render(tall, {{{L"a", 0, 0}}}, dir, "tall"), ESheetLimitError);
  EXPECT_FALSE(std::filesystem::exists(dir / "tall.WK1"));
}

TEST(QuattroWriter, FileLayoutStylesAndReader) {
  qtest::TempDir dir;
  TgtQuattroProEngine e;
  e.Locale() = TgtSheetLocale{};
  e.Preferences().AutoFormatCells = true;
  const double rh = Metrics().rowHeight;
  const std::string file =
      Render(e, {{{L"42", 0, 0}, {L"$12", 0, 2 * rh}, {std::wstring(300, L'q'), 0, 4 * rh}}}, dir, "book");
  // The positions used below follow the list of ids: the styles are records 3 to 5, the cells
  // records 7 to 9.
  const auto records = SplitRecords(file);
  std::vector<std::uint16_t> ids;
  for (const auto& r : records)
    ids.push_back(r.id);
  // Beginning, one font (the engine's and the cells' are the same), palette, default and two cell
  // styles, sheet start, three cells, sheet end, end.
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{0x00, 0xCF, 0xE8, 0xCE, 0xCE, 0xCE, 0xCA, 0x0E, 0x0F, 0x0F, 0xCB,
                                             0x01}));
  EXPECT_EQ(records[3].body[0], 2);    // default attribute: text format
  EXPECT_EQ(records[4].body[0], 0);    // integer
  EXPECT_EQ(records[5].body[0], 0x30); // currency stays a label with the currency format
  // A cell refers to its style by number times 8, and styles count from 1. The default style is 1,
  // so the integer cell with the first cell style holds 2 * 8 = 16.
  EXPECT_EQ(U16(records[7].body, 4), 2 * 8);
  // The text of 300 characters is cut to 250: 7 bytes of column, row, style and prefix, 250 of
  // text and the closing zero make 258.
  EXPECT_EQ(records[9].body.size(), 258u);
  EXPECT_EQ(records[9].body.back(), '\0');

  QTEST_REQUIRE_TOOL("wks2csv", "libwps-tools");
  const auto w = ConvertWithWks2csv(dir / "book.wb1");
  ASSERT_EQ(w.exitCode, 0) << w.err;
  EXPECT_EQ(TrimGrid(Wks2csvGrid(w.out)), (TGrid{{"42"}, {}, {"$12"}, {}, {std::string(250, 'q')}}));
}

TEST(QuattroWriter, ColoursPastTheSixteenthBecomeWhite) {
  qtest::TempDir dir;
  TgtQuattroProEngine e;
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetFileName((dir / "colours").string());
  e.BeginDoc();
  const double rh = Metrics().rowHeight;
  // White and the default font's colour come first, then 16 font colours (2 to 17).
  for (int i = 0; i < 16; ++i) {
    e.Font().Color = RGBColor(static_cast<std::uint8_t>(10 + i), 0, 0);
    e.TextOut(0, i * 2 * rh, L"c");
  }
  e.Brush().Color = RGBColor(0, 0, 200); // colour 18
  // Row 40 lies clear of the other texts, which end at row 30. The font still has colour 17 here,
  // so this one cell has both a font and a fill colour out of range.
  e.TextOut(0, 40 * rh, L"filled");
  e.EndDoc();
  const auto records = SplitRecords(qtest::readFile(dir / "colours.wb1"));
  std::vector<std::string> styles;
  for (const auto& r : records)
    if (r.id == qpro::rtStyle)
      styles.push_back(r.body);
  // One default style, sixteen for the font colours and one for the filled cell.
  ASSERT_EQ(styles.size(), 18u);
  // Colour 15 is the last the palette holds; the font colours 16 and 17 and the fill colour 18
  // become 0, white.
  EXPECT_EQ(U16(styles[14], 2), 0x0100 + 4096 * 15);
  // After the default style, styles[k] has font colour k + 1, so styles[15] is the one with colour
  // 16. The font index fills the top four bits of the colour word, and 0x0100 alone means font and
  // fill are both 0.
  EXPECT_EQ(U16(styles[15], 2), 0x0100);
  EXPECT_EQ(U16(styles[16], 2), 0x0100);
  EXPECT_EQ(U16(styles[17], 2), 0x0100);
}
