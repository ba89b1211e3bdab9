// Whole workbooks from the Excel writer, checked byte by byte where the layout is fixed and by
// xlrd and ssconvert for what a reader sees.
#include "SheetEngineFixture.h"
#include "SheetReaders.h"
#include "platform/gfx/Bitmap.h"
#include "spreadsheet/gtCstXLSEngBiff.h"
#include "spreadsheet/gtExXLSEng.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qb;
using namespace sheettest;

namespace {

// The engine adds the extension itself: the path goes in as "book" and the bytes are read back
// from "book.xls". The result is the whole compound file, so callers pass it through BookStream
// before they split it into records. The file stays in dir for the outside readers.
std::string Convert(TgtExcelEngine& e, const std::vector<std::vector<TText>>& pages,
                    const qtest::TempDir& dir, const std::string& name = "book") {
  RenderPages(e, pages, (dir / name).string());
  return qtest::readFile(dir / (name + ".xls"));
}

// In a BOUNDSHEET body the first four bytes are the sheet's offset and the name starts at byte 7,
// after its length byte. Offset 0x1234 with the name Sheet1 gives "Sheet1@4660".
std::vector<std::string> SheetNamesAndOffsets(const std::string& book) {
  std::vector<std::string> out;
  for (const auto& r : SplitRecords(book))
    if (r.id == biff::idBoundSheet)
      out.push_back(r.body.substr(7) + "@" + std::to_string(U32At(r.body, 0)));
  return out;
}

} // namespace

TEST(ExcelWriter, OnePageWorkbook) {
  qtest::TempDir dir;
  TgtExcelEngine e;
  const auto m = Metrics();
  // Each text is given with x, then y: "42" at three column widths and one row height must land in
  // row 1, column 3.
  const std::string file = Convert(
      e, {{{L"int main()", 0, 0}, {L"{", 0, m.rowHeight}, {L"42", 3 * m.columnWidth, m.rowHeight}}}, dir);
  // The container is a 512-byte header followed by 512-byte sectors, so a file that is not a
  // multiple of 512 was cut short or badly padded.
  ASSERT_EQ(file.size() % 512, 0u);
  const std::string book = BookStream(file);
  const auto records = SplitRecords(book);
  // The globals end with the first EOF; the one sheet's BOF follows at the BOUNDSHEET offset.
  std::size_t globalsEnd = 0;
  for (const auto& r : records)
    if (r.id == biff::idEOF) {
      // An EOF record is a 4-byte header without a body, so the next record starts 4 bytes on. The
      // loop must stop here, because the sheet closes with an EOF of its own.
      globalsEnd = r.pos + 4;
      break;
    }
  // The offset counts from the start of the book stream, not of the file, which is why it can be
  // compared with a record position.
  EXPECT_EQ(SheetNamesAndOffsets(book), std::vector<std::string>{"Sheet1@" + std::to_string(globalsEnd)});
  EXPECT_EQ(book.substr(globalsEnd, 8), biff::BOF(0x0000, biff::bofWorksheet).substr(0, 8));

  QTEST_REQUIRE_TOOL("ssconvert", "gnumeric");
  // A cell line gives row, column, xlrd's cell type (1 text, 2 number) and value, then the font
  // and the number format. Font heights are in twentieths of a point, so 160 is 8 points.
  const auto r = ReadWithXlrd(dir / "book.xls");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // AutoFormatCells is off: every cell is a label with the general format.
  EXPECT_EQ(r.out, "sheets 1\n"
                   "sheet Sheet1\n"
                   "cell 0 0 1 int main() | font MS Sans Serif 160 400 0 0 8 | format 0\n"
                   "cell 1 0 1 { | font MS Sans Serif 160 400 0 0 8 | format 0\n"
                   "cell 1 3 1 42 | font MS Sans Serif 160 400 0 0 8 | format 0\n");
  const auto s = ConvertWithSsconvert(dir / "book.xls", dir / "book.csv");
  ASSERT_EQ(s.exitCode, 0) << s.err;
  EXPECT_EQ(s.err, "");
  // Both rows come out four fields wide because column 3 is the last one used.
  EXPECT_EQ(ParseCsv(qtest::readFile(dir / "book.csv")),
            (TGrid{{"int main()", "", "", ""}, {"{", "", "", "42"}}));
}

TEST(ExcelWriter, AutoFormattedCells) {
  qtest::TempDir dir;
  TgtExcelEngine e;
  // The expected values depend on the decimal point, the thousands comma and the dollar sign, so
  // the locale is set here to the type's own defaults.
  e.Locale() = TgtSheetLocale{};
  e.Preferences().AutoFormatCells = true;
  const double rh = Metrics().rowHeight;
  const std::vector<std::wstring> texts = {L"(12)", L"1.5", L"12:30",   L"x1",
                                           L"123-", L"$12", L"(1,234)", std::wstring(300, L'w')};
  std::vector<TText> page;
  // Every text goes two row heights below the one before, so text i lands in row 2 * i and the odd
  // rows stay empty.
  for (std::size_t i = 0; i < texts.size(); ++i)
    page.push_back({texts[i], 0, i * 2 * rh});
  Convert(e, {page}, dir);
  const auto r = ReadWithXlrd(dir / "book.xls");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string font = " | font MS Sans Serif 160 400 0 0 8 | format ";
  // Parentheses and a trailing minus both make a negative number: "(12)" is -12 and "123-" is
  // -123. "$12" becomes the number 12 with format 5, while "12:30" stays a label and gets just the
  // time format 19. The 300-character text is cut to 255.
  EXPECT_EQ(r.out, "sheets 1\nsheet Sheet1\n"
                   "cell 0 0 2 -12.0" +
                       font +
                       "1\n"
                       "cell 2 0 2 1.5" +
                       font +
                       "2\n"
                       "cell 4 0 1 12:30" +
                       font +
                       "19\n"
                       "cell 6 0 1 x1" +
                       font +
                       "0\n"
                       "cell 8 0 2 -123.0" +
                       font +
                       "1\n"
                       "cell 10 0 2 12.0" +
                       font +
                       "5\n"
                       "cell 12 0 2 -1234.0" +
                       font +
                       "1\n"
                       "cell 14 0 1 " +
                       std::string(255, 'w') + font + "0\n");
}

TEST(ExcelWriter, PagesPerWorksheet) {
  qtest::TempDir dir;
  // With two pages to a sheet, five pages leave the last sheet half full and need (5 + 1) / 2 = 3
  // sheets. Four pages fill theirs exactly, (4 + 1) / 2 = 2, which would show up an empty sheet
  // added at the end.
  for (int pages : {5, 4}) {
    TgtExcelEngine e;
    e.Preferences().PagesPerWorksheet = 2;
    std::vector<std::vector<TText>> doc;
    for (int p = 1; p <= pages; ++p)
      doc.push_back({{L"page " + std::to_wstring(p), 0, 0}});
    const std::string book = BookStream(Convert(e, doc, dir, "p" + std::to_string(pages)));
    std::vector<std::string> names;
    int window2 = 0;
    std::vector<int> labelRows;
    for (const auto& r : SplitRecords(book)) {
      if (r.id == biff::idBoundSheet)
        names.push_back(r.body.substr(7));
      // The comparison adds 1 for a WINDOW2 record and 0 otherwise. One such record is expected in
      // the whole book, however many sheets there are.
      window2 += r.id == biff::idWindow2;
      if (r.id == biff::idLabel)
        labelRows.push_back(U16(r.body, 0));
    }
    ASSERT_EQ(names.size(), static_cast<std::size_t>((pages + 1) / 2)) << pages;
    EXPECT_EQ(names[0], "Sheet1");
    EXPECT_EQ(names.back(), "Sheet" + std::to_string(names.size()));
    EXPECT_EQ(window2, 1);
    // Rows restart on each sheet: the second page of a sheet sits one page of rows lower.
    ASSERT_EQ(labelRows.size(), static_cast<std::size_t>(pages));
    EXPECT_EQ(labelRows[0], 0);
    EXPECT_GT(labelRows[1], 0);
    // The third page opens the second sheet, so its row is 0 again. Both documents have at least
    // four labels, which the size check above secures before these indexes are used.
    EXPECT_EQ(labelRows[2], 0);
  }
  const auto r = ReadWithXlrd(dir / "p5.xls");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("sheet Sheet3\ncell 0 0 1 page 5"), std::string::npos) << r.out;
}

TEST(ExcelWriter, SheetNamesFromTheEventMustBeUnique) {
  qtest::TempDir dir;
  TgtExcelEngine e;
  e.Preferences().PagesPerWorksheet = 1;
  // The second sheet is offered "Code" although the first already has it, and must fall back to
  // its numbered name. For numbers from 3 up the handler leaves the name as it came.
  e.OnNeedSheetName = [](TgtCustomDocumentEngine&, std::string& name, int number) {
    if (number < 3)
      name = "Code";
  };
  const std::string book = BookStream(Convert(e, {{{L"a", 0, 0}}, {{L"b", 0, 0}}, {{L"c", 0, 0}}}, dir));
  std::vector<std::string> names;
  for (const auto& n : SheetNamesAndOffsets(book))
    names.push_back(n.substr(0, n.find('@')));
  EXPECT_EQ(names, (std::vector<std::string>{"Code", "Sheet2", "Sheet3"}));
}

TEST(ExcelWriter, WindowColouredFontIsWrittenInWindowText) {
  qtest::TempDir dir;
  TgtExcelEngine e;
  e.Font().Color = clWhite;
  Convert(e, {{{L"white", 0, 0}}}, dir);
  // The script follows the cell to its XF, the XF to its font and the font to its colour. Without
  // formatting_info=True xlrd does not keep the XF and font data this needs.
  static const char* script = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
cell = book.sheet_by_index(0).cell(0, 0)
f = book.font_list[book.xf_list[cell.xf_index].font_index]
print(f.colour_index, book.colour_map[f.colour_index])
)PY";
  const auto r = qtest::run({kPython, "-c", script, (dir / "book.xls").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Index 8 is the first entry of the workbook's palette, and that entry must be black here
  // although the font was set to white.
  EXPECT_EQ(r.out, "8 (0, 0, 0)\n");
}

TEST(ExcelWriter, PageMarginsAndGridLines) {
  qtest::TempDir dir;
  TgtExcelEngine e;
  e.Preferences().PageMargins = true;
  e.Preferences().PrintGridLines = true;
  e.SetMeasurementUnit(muPixels);
  // With pixels as the unit, a margin of ScreenPPI() pixels is one inch, and the margin record
  // holds inches: hence exactly 1.0 below, whatever the screen resolution.
  e.Page().SetLeftMargin(ScreenPPI());
  const std::string book = BookStream(Convert(e, {{{L"m", 0, 0}}}, dir));
  std::vector<std::uint16_t> ids;
  double left = 0;
  for (const auto& r : SplitRecords(book)) {
    // The range runs from 0x26 to 0x2B, so a record 0x2A would be collected as well. The expected
    // list has none: four margins, then the grid line record.
    if (r.id >= biff::idLeftMargin && r.id <= biff::idPrintGridLines)
      ids.push_back(r.id);
    if (r.id == biff::idLeftMargin)
      left = F64(r.body, 0);
  }
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{0x26, 0x27, 0x28, 0x29, 0x2B}));
  EXPECT_DOUBLE_EQ(left, 1.0);
}

TEST(ExcelWriter, LimitsStopWithAClearErrorAndNoFile) {
  qtest::TempDir dir;
  {
    TgtExcelEngine e;
    // The first column used has the number of the spacing itself, counted from 0, so 256 puts the
    // text one past the last of 256 columns. The message counts from 1 and says 257.
    e.Formatting().SetColumnSpacing(256);
    // EXPECT_THROW looks at the type alone. The inner handler checks the message and throws again,
    // so that the outer check still sees the exception.
    EXPECT_THROW(
        {
          try {
            Convert(e, {{{L"far right", 0, 0}}}, dir, "cols");
          } catch (const ESheetLimitError& err) {
            EXPECT_NE(std::string(err.what()).find("column 257"), std::string::npos) << err.what();
            throw;
          }
        },
        ESheetLimitError);
    EXPECT_FALSE(std::filesystem::exists(dir / "cols.xls"));
  }
  {
    TgtExcelEngine e;
    e.SetMeasurementUnit(muPixels);
    e.Preferences().SetShowSetupDialog(false);
    e.Preferences().SetOpenAfterCreate(false);
    e.SetFileName((dir / "colours").string());
    e.BeginDoc();
    // Sixty different font colours are more than the 56 a workbook palette can hold. The texts
    // must all be accepted, as the error is expected from EndDoc and an exception here would fail
    // the test.
    for (int i = 0; i < 60; ++i) {
      e.Font().Color = RGBColor(static_cast<std::uint8_t>(i), 0, 0);
      e.TextOut(0, i * Metrics().rowHeight, L"c");
    }
    EXPECT_THROW(e.EndDoc(), ESheetLimitError);
    EXPECT_FALSE(std::filesystem::exists(dir / "colours.xls"));
  }
}

TEST(ExcelWriter, RowsPastTheSheetContinueOnANewSheet) {
  qtest::TempDir dir;
  TgtExcelEngine e;
  const int pageRows = RoundEven(RoundEven(e.Page().PixelHeight()) / Metrics().rowHeight) + 1;
  // The division rounds down, so adding 2 makes the last page start beyond kMaxRows. For example,
  // with kMaxRows 1000 and 300 rows to a page there are 5 pages, and the last would start at row
  // 1200.
  const int pages = biff::kMaxRows / pageRows + 2;
  std::vector<std::vector<TText>> doc(pages, std::vector<TText>{{L"p", 0, 0}});
  const std::string book = BookStream(Convert(e, doc, dir));
  EXPECT_EQ(SheetNamesAndOffsets(book).size(), 2u);
  const auto r = ReadWithXlrd(dir / "book.xls");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Text that no longer fits is not an error here, unlike a column too many: it goes on at row 0
  // of Sheet2.
  const auto second = r.out.find("sheet Sheet2\ncell 0 0 1 p");
  EXPECT_NE(second, std::string::npos);
}

TEST(ExcelWriter, ObjectAnchorInCellsAndOffsets) {
  qtest::TempDir dir;
  TgtExcelEngine e;
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetFileName((dir / "anchor").string());
  e.BeginDoc();
  // An anchor gives column, offset, row, offset for the top-left corner and again for the
  // bottom-right one. Offsets are in 1024ths of a column and 256ths of a row: 2.5 columns is
  // column 2 plus 512, and 1.5 rows is row 1 plus 128. A quarter gives 256 and 64.
  const double col = RoundEven(Metrics().columnWidth), rh = Metrics().rowHeight;
  // From the top-left corner to half-way into the third column, and from half a row down to half
  // a row into the next.
  EXPECT_EQ(e.Anchor({0, rh / 2, 2.5 * col, 1.5 * rh}), (biff::TObjAnchor{0, 0, 0, 128, 2, 512, 1, 128}));
  // A rectangle inside one row ends in that row.
  EXPECT_EQ(e.Anchor({0, 0, col / 4, rh / 4}), (biff::TObjAnchor{0, 0, 0, 0, 0, 256, 0, 64}));
  e.EndDoc();
}

namespace {
// Starts a book with one text cell; returns the 40 x 30 blue picture the tests place.
TgtGraphic BeginObjectsBook(TgtExcelEngine& e, const qtest::TempDir& dir, const std::string& name,
                            int items) {
  // The flags select which kinds of item are rendered, and they are set before BeginDoc together
  // with the file name and the two switches that keep the run free of dialogs and viewers.
  e.SetItemsToRender(items);
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetFileName((dir / name).string());
  e.BeginDoc();
  e.TextOut(0, 0, L"text");
  return TgtGraphic::FromBitmap(TBitmap(40, 30, TPixelFormat::pf24bit, clBlue));
}
} // namespace

TEST(ExcelWriter, DrawingObjects) {
  qtest::TempDir dir;
  TgtExcelEngine e;
  e.SetBackgroundImage(
      std::make_shared<TgtGraphic>(TgtGraphic::FromBitmap(TBitmap(100, 50, TPixelFormat::pf24bit, clRed))));
  const TgtGraphic picture = BeginObjectsBook(e, dir, "objects", irText | irImage | irShape);
  e.DrawImage(10, 40, picture);
  e.DrawImage(10, 100, picture);
  e.Line(0, 200, 100, 250);
  e.Rectangle(0, 300, 50, 350, true);
  e.Polygon({{0, 400}, {40, 400}, {20, 440}}, true);
  e.TextBox({0, 500, 100, 540}, L"note", 0, 0);
  e.EndDoc();
  const std::string book = BookStream(qtest::readFile(dir / "objects.xls"));
  std::vector<std::string> objects;
  std::size_t firstLabel = 0, background = 0;
  int continuations = 0;
  // The objects are collected in stream order as "kind:number". Kinds 8, 1, 2, 9 and 6 are
  // picture, line, rectangle, polygon and text box. Shapes carry the number of pictures placed so
  // far, so all four drawn after the second picture have 2.
  for (const auto& r : SplitRecords(book)) {
    if (r.id == biff::idLabel && !firstLabel)
      firstLabel = r.pos;
    if (r.id == biff::idContinue)
      ++continuations;
    if (r.id == biff::idImData) {
      EXPECT_EQ(r.body.size(), 2076u); // 40 x 30 and 100 x 50 bitmaps are both past 2068 bytes
    }
    if (r.id != biff::idObj)
      continue;
    const int kind = U16(r.body, 4);
    // The object's name starts at byte 61 of a picture body. The size is tested first because
    // substr throws when the position lies past the end, and a line's body has just 44 bytes.
    if (r.body.size() > 61 && r.body.substr(61, 10) == "__BkgndObj") {
      background = r.pos;
      EXPECT_EQ(U16(r.body, 10), 0); // column 0
      EXPECT_EQ(U16(r.body, 14), 0); // row 0
    }
    objects.push_back(std::to_string(kind) + ":" + std::to_string(U32At(r.body, 0)));
    // A text box body is 86 bytes plus the text. The text length is at byte 44 and the text itself
    // at byte 70, with the remaining 16 bytes after it.
    if (kind == 6) {
      EXPECT_EQ(r.body.size(), 86u + 4);
      EXPECT_EQ(U16(r.body, 44), 4);
      EXPECT_EQ(r.body.substr(70, 4), "note");
    }
  }
  // Pictures count from 1; the background is written with the sheet, after both pictures.
  EXPECT_EQ(objects, (std::vector<std::string>{"8:2", "8:1", "8:2", "1:2", "2:2", "9:2", "6:2"}));
  // The background has to come before the cells in the stream, although its number shows that it
  // was counted last.
  EXPECT_GT(firstLabel, background);
  // Each of the three pictures is too long for one record and so adds at least one continuation.
  EXPECT_GE(continuations, 3);

  QTEST_REQUIRE_TOOL("ssconvert", "gnumeric");
  const auto s = ConvertWithSsconvert(dir / "objects.xls", dir / "objects.csv");
  ASSERT_EQ(s.exitCode, 0) << s.err;
  // gnumeric warns about bitmaps in continuation records and about shape bodies shorter than it
  // expects, and reads the cells all the same; the text box's font must be one it knows.
  EXPECT_EQ(s.err.find("font"), std::string::npos) << s.err;
  EXPECT_EQ(TrimGrid(ParseCsv(qtest::readFile(dir / "objects.csv"))), (TGrid{{"text"}}));
  const auto r = ReadWithXlrd(dir / "objects.xls");
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

namespace {
// The data of every picture, its format and bytes, continuation records joined.
std::vector<std::pair<int, std::string>> PictureDatas(const std::string& book) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& r : SplitRecords(book)) {
    // The first 8 bytes are the record's own header, with the format in its first word. A CONTINUE
    // record is added to the latest picture, which is right as long as nothing but pictures is
    // continued in the book.
    if (r.id == biff::idImData)
      out.emplace_back(U16(r.body, 0), r.body.substr(8));
    else if (r.id == biff::idContinue && !out.empty())
      out.back().second += r.body;
  }
  return out;
}
} // namespace

// By default a picture is metafile data: a Windows metafile in mapping mode 8 that stretches the
// picture over its frame; bitmap data only for a bitmap asked for as one.
TEST(ExcelWriter, PicturesAreMetafileDataUnlessABitmapIsAsked) {
  qtest::TempDir dir;
  TgtExcelEngine e;
  const TgtGraphic picture = BeginObjectsBook(e, dir, "pictures", irText | irImage);
  e.DrawImage(10, 40, picture);
  // The format is switched between the two calls, so one book holds a metafile picture and a
  // bitmap picture.
  e.ImageSettings().SetOutputImageFormat(ifBMP);
  e.DrawImage(10, 100, picture);
  e.EndDoc();
  const std::string book = BookStream(qtest::readFile(dir / "pictures.xls"));
  std::vector<int> objectFormats;
  for (const auto& r : SplitRecords(book))
    if (r.id == biff::idObj && U16(r.body, 4) == 8)
      objectFormats.push_back(std::uint8_t(r.body[44]));
  EXPECT_EQ(objectFormats, (std::vector<int>{2, 9}));
  const auto datas = PictureDatas(book);
  ASSERT_EQ(datas.size(), 2u);
  EXPECT_EQ(datas[1].first, 9);
  ASSERT_EQ(datas[0].first, 2);
  const std::string& d = datas[0].second;
  // 26 is the 8-byte picture header plus the 18-byte metafile header. The frame words are for the
  // 40 x 30 picture: 40 * 2540 / 96 rounds to 1058, 0x0422, and 30 * 2540 / 96 to 794, 0x031A.
  ASSERT_GT(d.size(), 26u);
  // Picture header: mapping mode, the frame in 0.01 mm at 96 pixels an inch, 0.
  EXPECT_EQ(Hex(d.substr(0, 8)), "08 00 22 04 1A 03 00 00");
  const std::string wmf = d.substr(8);
  EXPECT_EQ(Hex(wmf.substr(0, 6)), "01 00 09 00 00 03");
  // The metafile states its size in 16-bit words, hence the factor 2.
  EXPECT_EQ(U32At(wmf, 6) * 2, wmf.size());
  std::vector<int> functions;
  for (std::size_t at = 18; at + 6 <= wmf.size();) {
    const std::size_t size = U32At(wmf, at) * 2;
    // The smallest record is three words, its size and its function. A size of 0 would keep the
    // loop at the same place for good.
    ASSERT_GE(size, 6u);
    functions.push_back(U16(wmf, at + 4));
    // This is the record that stretches the bitmap. Its parameters run backwards, height before
    // width, and the DIB starts at byte 28 with a 40-byte header before the pixels.
    if (functions.back() == 0x0F43) {
      EXPECT_EQ(Hex(wmf.substr(at + 10, 2)), "00 00");         // colours of the DIB
      EXPECT_EQ(Hex(wmf.substr(at + 20, 4)), "1E 00 28 00");   // 30 x 40 on the page
      EXPECT_EQ(Hex(wmf.substr(at + 28 + 40, 3)), "FF 00 00"); // blue, as DIB bytes go
    }
    at += size;
  }
  EXPECT_EQ(functions, (std::vector<int>{0x0103, 0x020B, 0x020C, 0x0F43, 0x0000}));

  // LibreOffice draws the metafile: blue all over.
  QTEST_REQUIRE_TOOL("soffice", "libreoffice-draw-nogui");
  qtest::writeFile(dir / "picture.wmf", wmf);
  // A profile inside the temporary folder keeps this run apart from the user's own LibreOffice
  // settings and from an instance already open.
  qtest::RunResult r =
      qtest::run({"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                  "--convert-to", "bmp", "--outdir", (dir / "lo").string(), (dir / "picture.wmf").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TBitmap drawn = LoadBMP(dir / "lo" / "picture.bmp");
  ASSERT_FALSE(drawn.Empty()) << r.out << r.err;
  EXPECT_EQ(ColorToRGB(drawn.Pixel(drawn.Width() / 2, drawn.Height() / 2)), ColorToRGB(clBlue));
}
