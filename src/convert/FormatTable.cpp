/*
 * Holds one row per output format and answers every lookup by scanning those rows in order, so the
 * first match wins. The lookups by enum value, command-line name, batch code and default export
 * code differ in how they treat a miss: an exception, an empty optional or HTML. The filter parser
 * stands apart from the table and works on any string in the save-dialog form.
 */
#include "convert/FormatTable.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace qconv {

const std::vector<TFormatInfo>& FormatTable() {
  // Built on the first call and kept until the program ends, so references to its rows stay valid.
  // The two numbers in a row are separate code sets: RTF is batch code 1 and export code 2, PDF
  // the reverse.
  static const std::vector<TFormatInfo> table = {
      {TFormat::HTML,
       "Convert To &HTML",
       "ConvertToHTML",
       0,
       0,
       ".html",
       "html",
       {"htm"},
       false,
       kSaveOutputHtmlFilter},
      {TFormat::RTF,
       "Convert To &RTF",
       "ConvertToRTF",
       1,
       2,
       ".rtf",
       "rtf",
       {},
       false,
       "Word Documents (*.doc; *.rtf)|*.doc; *.rtf|All Files (*.*)|*.*"},
      {TFormat::PDF,
       "Convert To &PDF",
       "ConvertToPDF",
       2,
       1,
       ".pdf",
       "pdf",
       {},
       false,
       "PDF Documents (*.pdf)|*.pdf|All Files (*.*)|*.*"},
      {TFormat::Lotus,
       "Convert To &Lotus",
       "ConvertToLotus",
       3,
       3,
       ".wk1",
       "wk1",
       {"lotus"},
       false,
       "Lotus Documents (*.wk1)|*.wk1|All Files (*.*)|*.*"},
      {TFormat::Bitmap,
       "Convert To &Bitmap",
       "ConvertToBitmap",
       4,
       4,
       ".bmp",
       "bmp",
       {"bitmap"},
       true,
       "Bitmaps (*.bmp)|*.bmp|All Files (*.*)|*.*"},
      {TFormat::PNG,
       "Convert To &PNG",
       "ConvertToPNG",
       5,
       5,
       ".png",
       "png",
       {},
       true,
       "PNG Images (*.png)|*.png|All Files (*.*)|*.*"},
      {TFormat::JPG,
       "Convert To &JPG",
       "ConvertToJPG",
       6,
       6,
       ".jpg",
       "jpg",
       {"jpeg"},
       true,
       "JPG Images (*.jpg;*.jpeg)|*.jpg;*.jpeg|All Files (*.*)|*.*"},
      {TFormat::SVG,
       "Convert To &SVG",
       "ConvertToSVG",
       7,
       7,
       ".svg",
       "svg",
       {},
       true,
       "SVG Documents (*.svg)|*.svg|All Files (*.*)|*.*"},
      {TFormat::QuattroPro,
       "Convert To &QuattroPro",
       "ConvertToQuattroPro",
       8,
       8,
       ".wb1",
       "wb1",
       {"quattropro"},
       false,
       "QuattroPro Documents (*.wb1)|*.wb1|All Files (*.*)|*.*"},
      {TFormat::Excel,
       "Convert To &Excel",
       "ConvertToExcel",
       9,
       9,
       ".xls",
       "xls",
       {"excel"},
       false,
       "Excel Documents (*.xls)|*.xls|All Files (*.*)|*.*"},
      // Our addition: page metafiles for pasting highlighted code into documents.
      {TFormat::EMF,
       "",
       "",
       -1,
       -1,
       ".emf",
       "emf",
       {},
       true,
       "Enhanced Metafiles (*.emf)|*.emf|All Files (*.*)|*.*"},
  };
  return table;
}

const TFormatInfo& FormatInfo(TFormat f) {
  for (const auto& i : FormatTable())
    if (i.format == f)
      return i;
  // Reached only when an enum value has no row, so a new format needs its row here too.
  throw std::logic_error("format missing from the format table");
}

std::optional<TFormat> FormatByCliName(std::string_view name) {
  for (const auto& i : FormatTable()) {
    if (qb::SameText(i.cliName, name))
      return i.format;
    for (auto a : i.cliAliases)
      if (qb::SameText(a, name))
        return i.format;
  }
  return std::nullopt;
}

// For "Text Files|*.txt;*.ini;|All Files (*.*)|*.*" the second and fourth parts are patterns, and
// the result is {"txt", "ini"}. A wildcard inside an extension stays: "*.htm*" gives "htm*".
std::vector<std::string> FilterExtensions(std::string_view filter) {
  std::vector<std::string> exts;
  bool pattern = false; // descriptions and patterns alternate
  while (true) {
    const std::size_t bar = filter.find('|');
    std::string_view part = filter.substr(0, bar);
    if (pattern) {
      while (!part.empty()) {
        const std::size_t semi = part.find(';');
        std::string_view p = part.substr(0, semi);
        while (!p.empty() && p.front() == ' ')
          p.remove_prefix(1);
        if (p.size() > 2 && p.substr(0, 2) == "*." && p != "*.*")
          exts.emplace_back(p.substr(2));
        // Must come before the step past the semicolon: npos + 1 wraps to 0, which would remove
        // nothing and repeat the same pattern forever.
        if (semi == std::string_view::npos)
          break;
        part.remove_prefix(semi + 1);
      }
    }
    pattern = !pattern;
    if (bar == std::string_view::npos)
      break;
    filter.remove_prefix(bar + 1);
  }
  return exts;
}

// Without the check for a negative code, -1 would match the EMF row, whose -1 means that it has no
// code.
std::optional<TFormat> FormatByBatchCode(int code) {
  for (const auto& i : FormatTable())
    if (i.batchCode == code && code >= 0)
      return i.format;
  return std::nullopt;
}

// Code 1 gives PDF here but RTF as a batch code; -1 and 10 both fall through to HTML.
TFormat FormatByDefaultExportCode(int code) {
  for (const auto& i : FormatTable())
    if (i.defaultExportCode == code && code >= 0)
      return i.format;
  return TFormat::HTML;
}

} // namespace qconv
