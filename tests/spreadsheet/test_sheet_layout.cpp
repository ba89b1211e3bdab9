// The cell layout: which row and column every text of a page lands in.
#include "SheetEngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace qb;
using namespace sheettest;

namespace {

struct TCell {
  int row, column;
  std::string text;
  friend bool operator==(const TCell&, const TCell&) = default;
  friend bool operator<(const TCell& a, const TCell& b) {
    return std::tie(a.row, a.column, a.text) < std::tie(b.row, b.column, b.text);
  }
};

std::ostream& operator<<(std::ostream& os, const TCell& c) {
  return os << "(" << c.row << "," << c.column << "," << c.text << ")";
}

// Records every cell a writer would emit, at its sheet row.
class TRecordingEngine : public TgtCustomSpreadSheetEngine {
public:
  std::vector<TCell> cells;
  void RenderText(TgtTextItem& item) override {
    TgtCustomSpreadSheetEngine::RenderText(item);
    auto* cell = dynamic_cast<TgtFmTextItem*>(&item);
    const std::string text = CellText(item);
    if (cell && !TrimText(text).empty())
      cells.push_back({cell->Row + RowOffset(), cell->Column, text});
  }
};

std::vector<TCell> Layout(const std::vector<std::vector<TText>>& pages, int rowSpacing = -1,
                          int columnSpacing = -1) {
  TRecordingEngine e;
  e.Formatting().SetRowSpacing(rowSpacing);
  e.Formatting().SetColumnSpacing(columnSpacing);
  RenderPages(e, pages);
  std::sort(e.cells.begin(), e.cells.end());
  return e.cells;
}

} // namespace

TEST(SheetLayout, ColumnsAndRowsFollowPositions) {
  const auto m = Metrics();
  const double cw = m.columnWidth, rh = m.rowHeight;
  // "b" starts exactly at the first column's bound; "y" lies within a column width of "x".
  EXPECT_EQ(
      Layout({{{L"a", 0, 0},
               {L"b", cw, 0},
               {L"c", 3 * cw + 1, 0},
               {L"d", 0, 2 * rh},
               {L"x", 0, 5 * rh},
               {L"y", cw / 2, 6 * rh}}}),
      (std::vector<TCell>{{0, 0, "a"}, {0, 1, "b"}, {0, 3, "c"}, {2, 0, "d"}, {5, 0, "x"}, {6, 0, "y"}}));
}

TEST(SheetLayout, RowsWithinOneBand) {
  const auto m = Metrics();
  const double half = m.itemHeight / 2.0;
  // Exactly at the reference's vertical middle: a new row (the test is strict).
  EXPECT_EQ(Layout({{{L"A", 0, 0}, {L"B", 0, half}}}), (std::vector<TCell>{{0, 0, "A"}, {1, 0, "B"}}));
  // "B" joins the row through "C" but lies below the middle of "A" in its own cell: one row lower.
  EXPECT_EQ(Layout({{{L"A", 0, 0}, {L"C", 3 * m.columnWidth, 2}, {L"B", 0, half + 1}}}),
            (std::vector<TCell>{{0, 0, "A"}, {0, 3, "C"}, {1, 0, "B"}}));
}

TEST(SheetLayout, TextStartingAfterItsNeighbourSplitsTheColumn) {
  const auto m = Metrics();
  const double w = TextSize(TFont{}, "ab").cx;
  ASSERT_LT(w + 2, m.columnWidth);
  EXPECT_EQ(Layout({{{L"ab", 0, 0}, {L"cd", w + 2, 0}, {L"ef", 0, 2 * m.rowHeight}}}),
            (std::vector<TCell>{{0, 0, "ab"}, {0, 1, "cd"}, {2, 0, "ef"}}));
}

TEST(SheetLayout, SpacingsPackOrSpreadCells) {
  const auto m = Metrics();
  const double cw = m.columnWidth, rh = m.rowHeight;
  const std::vector<std::vector<TText>> page = {
      {{L"p", 0, 0}, {L"q", 4 * cw, 0}, {L"r", 0, 5 * rh}, {L"s", 9 * cw, 9 * rh}}};
  EXPECT_EQ(Layout(page, 0, 0), (std::vector<TCell>{{0, 0, "p"}, {0, 1, "q"}, {1, 0, "r"}, {2, 2, "s"}}));
  EXPECT_EQ(Layout(page, 0, 2), (std::vector<TCell>{{0, 2, "p"}, {0, 5, "q"}, {1, 2, "r"}, {2, 8, "s"}}));
  // Text of spaces only takes a column number but is never emitted.
  auto withSpaces = page;
  withSpaces[0].push_back({L"   ", 6 * cw, 0});
  EXPECT_EQ(Layout(withSpaces, 0, 0),
            (std::vector<TCell>{{0, 0, "p"}, {0, 1, "q"}, {1, 0, "r"}, {2, 3, "s"}}));
  // Rows count from -1, so the first row with spacing k is k.
  EXPECT_EQ(Layout(page, 2, -1), (std::vector<TCell>{{2, 0, "p"}, {2, 4, "q"}, {5, 0, "r"}, {8, 9, "s"}}));
}

TEST(SheetLayout, PagesFollowOneAnotherDownTheSheet) {
  TRecordingEngine probe;
  const double pageHeight = probe.Page().PixelHeight();
  const int unscaled = static_cast<int>(Metrics().rowHeight);
  const int pageRows = RoundEven(RoundEven(pageHeight) / double(unscaled));
  // An empty page still occupies a page's rows plus one.
  EXPECT_EQ(Layout({{}, {{L"z", 0, 0}}}), (std::vector<TCell>{{pageRows + 1, 0, "z"}}));
  // A page whose text runs further down than the page's rows pushes the next page lower.
  const int k = pageRows + 5;
  const double rh = Metrics().rowHeight;
  EXPECT_EQ(Layout({{{L"a", 0, 0}, {L"b", 0, 2 * rh}}, {{L"c", 0, 0}}}, k),
            (std::vector<TCell>{{k, 0, "a"}, {2 * k + 1, 0, "b"}, {2 * k + 2 + k, 0, "c"}}));
}

TEST(SheetLayout, FontColourTableAndAttributes) {
  TRecordingEngine e;
  TFont white;
  white.Color = clWhite;
  TFont text;
  text.Color = clWindowText;
  // A window-coloured font is stored in the window-text colour, once.
  EXPECT_EQ(e.AddFont(white), 0);
  EXPECT_EQ(e.AddFont(white), 0);
  EXPECT_EQ(e.AddFont(text), 0);
  EXPECT_EQ(e.Fonts()[0].Color, clWindowText);
  TFont red = text;
  red.Color = clRed;
  EXPECT_EQ(e.AddFont(red), 1);
  EXPECT_EQ(e.Colors(), (std::vector<TColor>{clWindowText, clRed}));
  // A system colour and the RGB value it stands for are different entries.
  EXPECT_EQ(e.ColorIndex(ColorToRGB(clWindowText)), 2);

  const TBrush solid{clYellow, TBrushStyle::bsSolid};
  EXPECT_EQ(e.AddCellAttrib(5, 4, false, solid, 0), 0);
  EXPECT_EQ(e.AddCellAttrib(5, 4, false, solid, 0), 0);
  EXPECT_EQ(e.AddCellAttrib(5, 4, false, solid, 1), 1);
  EXPECT_EQ(e.AddCellAttrib(5, 4, false, TBrush{clYellow, TBrushStyle::bsClear}, 0), 2);
  EXPECT_EQ(e.ColorIndex(clYellow), 3);
}

TEST(SheetLayout, CellsPlacedByTheCallerKeepTheirRowAndColumn) {
  TRecordingEngine e;
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.BeginDoc();
  e.TextOut(0, 0, L"free");
  e.SheetTextOut(7, 4, 1, 0, L"placed");
  e.EndDoc();
  std::sort(e.cells.begin(), e.cells.end());
  EXPECT_EQ(e.cells, (std::vector<TCell>{{0, 0, "free"}, {7, 4, "placed"}}));
}
