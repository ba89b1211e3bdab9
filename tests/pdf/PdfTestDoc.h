#pragma once
// A small document on a PDF engine for the writer's tests: a 600 x 800 pixel page, fixed date.
#include "pdf/gtExPDFEng.h"
#include "platform/gfx/Fonts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace pdftest {

inline qb::TFont courier(int size = 10, qb::TColor color = qb::clBlue, qb::TFontStyles style = 0) {
  qb::TFont f;
  f.Name = "Courier New";
  f.Size = size;
  f.Color = color;
  f.Style = style;
  f.Charset = qb::ANSI_CHARSET;
  return f;
}

// A text item as the metafile processor makes it, with advances equal to the screen widths.
inline std::unique_ptr<qb::TgtTextItem> metaText(const std::wstring& text, double x, double y,
                                                 const qb::TFont& font = courier()) {
  auto item = std::make_unique<qb::TgtTextItem>();
  item->X = x;
  item->Y = y;
  item->Lines = {text};
  item->Font = font;
  item->Brush.Style = qb::TBrushStyle::bsClear;
  item->FromMetafile = true;
  qb::TFontFacePtr face = qb::GetFontFace(font);
  for (wchar_t c : text)
    item->CharWidths.push_back(face->CharWidth(static_cast<unsigned char>(c)));
  return item;
}

struct Doc {
  qtest::TempDir dir{"pdf"};
  qb::TgtPDFEngine engine;
  Doc() {
    engine.SetMeasurementUnit(qb::muPixels);
    engine.Preferences().SetShowSetupDialog(false);
    engine.Preferences().SetOpenAfterCreate(false);
    engine.Page().SetPaperSize(qb::Custom);
    engine.Page().SetWidth(600);
    engine.Page().SetHeight(800);
    engine.DocumentDate = 1700000000;
    engine.Compression.Enabled = false; // content stays readable; tests of compression turn it on
    engine.SetFileName((dir.path() / "out").string());
  }
  std::string path() const { return (dir.path() / "out.pdf").string(); }
  void begin() { engine.BeginDoc(); }
  void add(std::unique_ptr<qb::TgtTextItem> item) { engine.AddTextItem(std::move(item)); }
  std::string end() {
    engine.EndDoc();
    return qtest::readFile(path());
  }
  // One page with the given text items.
  std::string write(std::vector<std::unique_ptr<qb::TgtTextItem>> items) {
    begin();
    for (auto& i : items)
      add(std::move(i));
    return end();
  }
};

// qpdf --check passes with no warnings.
inline void expectQpdfClean(const std::string& path, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {"qpdf"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("--check");
  argv.push_back(path);
  qtest::RunResult r = qtest::run(argv);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "") << r.out;
  EXPECT_NE(r.out.find("No syntax or stream encoding errors found"), std::string::npos) << r.out;
}

inline std::string pdftotext(const std::string& path, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {"pdftotext"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(path);
  argv.push_back("-");
  qtest::RunResult r = qtest::run(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// The box around the ink (grey below 128) of the first page drawn by pdftoppm at 96 dpi, in pixels
// from the top left; maxX is -1 on a blank page.
struct InkBox {
  int width = 0, height = 0;
  int minX = 0, maxX = -1, minY = 0, maxY = -1;
};
inline InkBox pageInk(const std::string& path, const std::filesystem::path& dir) {
  InkBox box;
  qtest::RunResult r = qtest::run(
      {"pdftoppm", "-r", "96", "-gray", "-singlefile", "-f", "1", "-l", "1", path, (dir / "page").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string pgm = qtest::readFile(dir / "page.pgm");
  std::istringstream head(pgm);
  std::string magic;
  int maxValue = 0;
  head >> magic >> box.width >> box.height >> maxValue;
  EXPECT_EQ(magic, "P5");
  const std::size_t data = static_cast<std::size_t>(head.tellg()) + 1;
  if (magic != "P5" || pgm.size() < data + std::size_t(box.width) * box.height)
    return box;
  box.minX = box.width, box.minY = box.height;
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < box.width; ++x)
      if (static_cast<unsigned char>(pgm[data + std::size_t(y) * box.width + x]) < 128) {
        box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
      }
  return box;
}

// Object numbers in the order their headers appear in the file.
inline std::vector<int> objectOrder(const std::string& pdf) {
  std::vector<int> order;
  std::regex header("(?:^|\\n)(\\d+) 0 obj\\r\\n");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), header); it != std::sregex_iterator(); ++it)
    order.push_back(std::stoi((*it)[1]));
  return order;
}

} // namespace pdftest
