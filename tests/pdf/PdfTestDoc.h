#pragma once
// A small document on a PDF engine for the writer's tests: a 600 x 800 pixel page, fixed date.
#include "pdf/gtExPDFEng.h"
#include "platform/gfx/Fonts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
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

// Object numbers in the order their headers appear in the file.
inline std::vector<int> objectOrder(const std::string& pdf) {
  std::vector<int> order;
  std::regex header("(?:^|\\n)(\\d+) 0 obj\\r\\n");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), header); it != std::sregex_iterator(); ++it)
    order.push_back(std::stoi((*it)[1]));
  return order;
}

} // namespace pdftest
