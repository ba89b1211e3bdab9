// --to xls, wk1, wb1: the document path into the spreadsheet engines, with the run's options for
// what their setup dialogs offer (cell formatting, spacings, scales, pages per sheet, margins and
// grid lines).
#include "convert/DocumentConversion.h"
#include "convert/TextConversion.h"
#include "convert/OptionValues.h"
#include "convert/PageSetup.h"
#include "spreadsheet/gtExXLSEng.h"
#include "spreadsheet/gtLotusEng.h"
#include "spreadsheet/gtQProEng.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qconv {

namespace {

// The value given for the option, if any.
std::optional<int> intOption(const TConversionContext& ctx, const std::string& name, long long lo,
                             long long hi, const std::string& expected) {
  // An absent option gives nullopt, which lets callers tell "not given" from a given 0.
  if (!HasOption(ctx, name))
    return std::nullopt;
  const std::string v = OptionText(ctx, name);
  long long n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole text has to be a number: "12x" stops early and is refused, as are "+3", a leading
  // space and an empty value. Parsing into long long lets 2147483648 arrive intact and fail the
  // range check. The final cast loses nothing as long as callers pass bounds that fit an int.
  if (ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi)
    BadOptionValue(name, v, expected);
  return static_cast<int>(n);
}

std::optional<float> scaleOption(const TConversionContext& ctx, const std::string& name) {
  if (!HasOption(ctx, name))
    return std::nullopt;
  const std::string v = OptionText(ctx, name);
  double d = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  // Written as !(d > 0) so that "nan", which from_chars accepts, is refused too: every comparison
  // with NaN is false. "inf" fails the finite check, and "1,5" fails because parsing stops at the
  // comma. The upper limit of 1000 is itself accepted.
  if (ec != std::errc() || end != v.data() + v.size() || !(d > 0) || !std::isfinite(d) || d > 1000)
    BadOptionValue(name, v, "a number above 0 such as 1.5");
  return static_cast<float>(d);
}

// Shared by all three formats. It must stay above the registrations at the end: objects at
// namespace scope in one source file are initialized in order of definition, and those copy this
// list while they are constructed.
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
  // Works on a copy, so the three additions below are offered for Excel only.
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

protected:
  TFileResult ConvertDocument(const TSource& source, const fs::path& output,
                              const TConversionContext& ctx) override {
    // The output keeps the extension it was given (the engines' own may differ in case).
    std::string ext = output.extension().string();
    // A name without an extension, such as "report", takes the format's own. This also protects
    // the substr(1) below, which would throw on an empty string.
    if (ext.empty())
      ext = std::string(FormatInfo(format_).extension);
    // Drops the dot: "report.XLS" passes "XLS" to the engine.
    Engine().SetFileExtension(ext.substr(1));
    // The sheet formats are single-byte: Unicode text is read into the code page, and what it
    // cannot hold is reported by line, as in the single-byte mode.
    TConversionContext singleByte = ctx;
    // Set on a copy because the caller's context is const, and it replaces an encoding the user
    // gave, even utf-8. UnicodeText looks at this option before the "Unicode" setting, so that
    // setting is overruled as well.
    singleByte.options[kEncodingOption] = "ansi";
    // The base class has to be named: a plain call would be virtual and enter this override again
    // without end.
    return TDocumentConverter::ConvertDocument(source, output, singleByte);
  }

  // The engine is created on first use and owned by the converter, so the reference is valid only
  // while the converter lives. Later calls return the same object with whatever preferences it has
  // gathered.
  qb::TgtCustomDocumentEngine& Engine() override {
    if (!engine_)
      engine_ = std::make_unique<E>();
    return *engine_;
  }

  // Sets the starting values that the option texts promise as defaults. The base runs first so
  // that the values here win. The cast relies on the argument being the object from Engine(),
  // which is always an E.
  void InitEngine(qb::TgtCustomDocumentEngine& engine) override {
    TDocumentConverter::InitEngine(engine);
    auto& e = static_cast<E&>(engine);
    e.Preferences().AutoFormatCells = false;
    auto& f = e.Formatting();
    f.SetColumnSpacing(-1);
    f.SetRowSpacing(-1);
    f.SetScaleX(1.0f);
    f.SetScaleY(1.0f);
    // Decided at compile time: for an engine not derived from TgtCustomExcelEngine the branch is
    // discarded, so its preferences need not have these members.
    if constexpr (std::is_base_of_v<qb::TgtCustomExcelEngine, E>) {
      e.Preferences().PagesPerWorksheet = 0;
      e.Preferences().PageMargins = false;
      e.Preferences().PrintGridLines = false;
    }
  }

  // Changes only what the run's options name; everything else stays as the engine already has it.
  // The flags are only ever switched on here, so their off state has to come from InitEngine or
  // another earlier setting.
  void ConfigureEngine(qb::TgtCustomDocumentEngine& engine, const TConversionContext& ctx) override {
    auto& e = static_cast<E&>(engine);
    auto& prefs = e.Preferences();
    if (HasOption(ctx, "auto-format-cells"))
      prefs.AutoFormatCells = true;
    auto& f = e.Formatting();
    // The condition tests whether the option was given, not its number, so 0 is applied: used
    // columns then stand side by side. Likewise a row-spacing of 2 puts each row 3 below the
    // previous.
    if (auto v = intOption(ctx, "column-spacing", -1, 256, "a whole number from -1 to 256"))
      f.SetColumnSpacing(*v);
    if (auto v = intOption(ctx, "row-spacing", -1, 65536, "a whole number from -1 to 65536"))
      f.SetRowSpacing(*v);
    if (auto v = scaleOption(ctx, "scale-x"))
      f.SetScaleX(*v);
    if (auto v = scaleOption(ctx, "scale-y"))
      f.SetScaleY(*v);
    if constexpr (std::is_base_of_v<qb::TgtCustomExcelEngine, E>) {
      // The upper bound is the largest 32-bit int, so the value still fits the cast in intOption.
      if (auto v = intOption(ctx, "pages-per-sheet", 0, 2147483647,
                             "a whole number of pages, 0 for all on one sheet"))
        prefs.PagesPerWorksheet = *v;
      if (HasOption(ctx, "page-margins"))
        prefs.PageMargins = true;
      if (HasOption(ctx, "print-grid-lines"))
        prefs.PrintGridLines = true;
    }
  }

private:
  TFormat format_;
  std::unique_ptr<E> engine_;
};

// Each registration names its format twice, and the two must agree: the first is what the
// converter is registered for, the second supplies the fallback extension. The function makes a
// new converter, with no engine yet, on each call.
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
