// --to xls, wk1, wb1: the document path into the spreadsheet engines, with the run's options for
// what their setup dialogs offer (cell formatting, spacings, scales, pages per sheet, margins and
// grid lines).
#include "convert/DocumentConversion.h"
#include "convert/OptionValues.h"
#include "convert/PageSetup.h"
#include "spreadsheet/gtExXLSEng.h"
#include "spreadsheet/gtLotusEng.h"
#include "spreadsheet/gtQProEng.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace qconv {

namespace {

int intOption(const TConversionContext& ctx, const std::string& name, int fallback, long long lo,
              long long hi, const std::string& expected) {
  if (!HasOption(ctx, name))
    return fallback;
  const std::string v = OptionText(ctx, name);
  long long n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi)
    BadOptionValue(name, v, expected);
  return static_cast<int>(n);
}

float scaleOption(const TConversionContext& ctx, const std::string& name) {
  if (!HasOption(ctx, name))
    return 1.0f;
  const std::string v = OptionText(ctx, name);
  double d = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || end != v.data() + v.size() || !(d > 0) || !std::isfinite(d) || d > 1000)
    BadOptionValue(name, v, "a number above 0 such as 1.5");
  return static_cast<float>(d);
}

const std::vector<TOptionSpec> kSheetOptions = {
    {"auto-format-cells", "", "write numbers, currency amounts and times as such, not as text"},
    {"column-spacing", "N",
     "-1: columns follow the text's position (default); N: used columns with N empty ones between"},
    {"row-spacing", "N",
     "-1: rows follow the text's position (default); N: each row N + 1 below the previous"},
    {"scale-x", "F", "factor on the column width (default 1)"},
    {"scale-y", "F", "factor on the row height (default 1)"},
};

std::vector<TOptionSpec> excelOptions() {
  std::vector<TOptionSpec> o = kSheetOptions;
  o.push_back({"pages-per-sheet", "N", "pages on each worksheet (default 0: all on one)"});
  o.push_back({"page-margins", "", "give the sheets the document's page margins"});
  o.push_back({"print-grid-lines", "", "print the sheets' grid lines"});
  return o;
}

// One converter class for the three formats: E is the engine class.
template <class E> class TSheetConverter : public TDocumentConverter {
public:
  explicit TSheetConverter(TFormat format) : format_(format) {}

  TFileResult Convert(const fs::path& input, const fs::path& output, const TConversionContext& ctx) override {
    // The output keeps the extension it was given (the engines' own may differ in case).
    std::string ext = output.extension().string();
    if (ext.empty())
      ext = std::string(FormatInfo(format_).extension);
    Engine().SetFileExtension(ext.substr(1));
    return TDocumentConverter::Convert(input, output, ctx);
  }

protected:
  qb::TgtCustomDocumentEngine& Engine() override {
    if (!engine_)
      engine_ = std::make_unique<E>();
    return *engine_;
  }

  void ConfigureEngine(qb::TgtCustomDocumentEngine& engine, const TConversionContext& ctx) override {
    TDocumentConverter::ConfigureEngine(engine, ctx);
    auto& e = static_cast<E&>(engine);
    auto& prefs = e.Preferences();
    prefs.AutoFormatCells = HasOption(ctx, "auto-format-cells");
    auto& f = e.Formatting();
    f.SetColumnSpacing(intOption(ctx, "column-spacing", -1, -1, 256, "a whole number from -1 to 256"));
    f.SetRowSpacing(intOption(ctx, "row-spacing", -1, -1, 65536, "a whole number from -1 to 65536"));
    f.SetScaleX(scaleOption(ctx, "scale-x"));
    f.SetScaleY(scaleOption(ctx, "scale-y"));
    if constexpr (std::is_base_of_v<qb::TgtCustomExcelEngine, E>) {
      prefs.PagesPerWorksheet = intOption(ctx, "pages-per-sheet", 0, 0, 2147483647,
                                          "a whole number of pages, 0 for all on one sheet");
      prefs.PageMargins = HasOption(ctx, "page-margins");
      prefs.PrintGridLines = HasOption(ctx, "print-grid-lines");
    }
  }

private:
  TFormat format_;
  std::unique_ptr<E> engine_;
};

const TConverterRegistration excel(TFormat::Excel, WithPageOptions(excelOptions()), [] {
  return std::make_unique<TSheetConverter<qb::TgtExcelEngine>>(TFormat::Excel);
});
const TConverterRegistration lotus(TFormat::Lotus, WithPageOptions(kSheetOptions), [] {
  return std::make_unique<TSheetConverter<qb::TgtLotusEngine>>(TFormat::Lotus);
});
const TConverterRegistration quattro(TFormat::QuattroPro, WithPageOptions(kSheetOptions), [] {
  return std::make_unique<TSheetConverter<qb::TgtQuattroProEngine>>(TFormat::QuattroPro);
});

} // namespace

} // namespace qconv
