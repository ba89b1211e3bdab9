#include "convert/FormatTable.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace qconv {

const std::vector<TFormatInfo>& FormatTable() {
  static const std::vector<TFormatInfo> table = {
      {TFormat::HTML, "Convert To &HTML", "ConvertToHTML", 0, 0, ".html", "html", {"htm"}, false},
      {TFormat::RTF, "Convert To &RTF", "ConvertToRTF", 1, 2, ".rtf", "rtf", {}, false},
      {TFormat::PDF, "Convert To &PDF", "ConvertToPDF", 2, 1, ".pdf", "pdf", {}, false},
      {TFormat::Lotus, "Convert To &Lotus", "ConvertToLotus", 3, 3, ".wk1", "wk1", {"lotus"}, false},
      {TFormat::Bitmap, "Convert To &Bitmap", "ConvertToBitmap", 4, 4, ".bmp", "bmp", {"bitmap"}, true},
      {TFormat::PNG, "Convert To &PNG", "ConvertToPNG", 5, 5, ".png", "png", {}, true},
      {TFormat::JPG, "Convert To &JPG", "ConvertToJPG", 6, 6, ".jpg", "jpg", {"jpeg"}, true},
      {TFormat::SVG, "Convert To &SVG", "ConvertToSVG", 7, 7, ".svg", "svg", {}, true},
      {TFormat::QuattroPro, "Convert To &QuattroPro", "ConvertToQuattroPro", 8, 8, ".wb1", "wb1", {"quattropro"}, false},
      {TFormat::Excel, "Convert To &Excel", "ConvertToExcel", 9, 9, ".xls", "xls", {"excel"}, false},
      // Our addition: page metafiles for pasting highlighted code into documents.
      {TFormat::EMF, "", "", -1, -1, ".emf", "emf", {}, true},
  };
  return table;
}

const TFormatInfo& FormatInfo(TFormat f) {
  for (const auto& i : FormatTable())
    if (i.format == f)
      return i;
  throw std::logic_error("format missing from the format table");
}

static bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<TFormat> FormatByCliName(std::string_view name) {
  for (const auto& i : FormatTable()) {
    if (equalNoCase(i.cliName, name))
      return i.format;
    for (auto a : i.cliAliases)
      if (equalNoCase(a, name))
        return i.format;
  }
  return std::nullopt;
}

std::optional<TFormat> FormatByBatchCode(int code) {
  for (const auto& i : FormatTable())
    if (i.batchCode == code && code >= 0)
      return i.format;
  return std::nullopt;
}

TFormat FormatByDefaultExportCode(int code) {
  for (const auto& i : FormatTable())
    if (i.defaultExportCode == code && code >= 0)
      return i.format;
  return TFormat::HTML;
}

} // namespace qconv
