#pragma once
// The one table of output formats: names, batch type codes, "Default Export Format" codes,
// extensions. Every part of the program that names a format goes through it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qconv {

enum class TFormat { HTML, RTF, PDF, Lotus, Bitmap, PNG, JPG, SVG, QuattroPro, Excel, EMF };

struct TFormatInfo {
  TFormat format;
  std::string_view command;     // the convert command's caption
  std::string_view commandName; // key in HotKeys.ini
  int batchCode;                // type code of the batch run; -1: not a batch format
  int defaultExportCode;        // code in "Default Export Format"; -1: not selectable there
  std::string_view extension;   // of the outputs, with the dot, lower case
  std::string_view cliName;     // --to NAME
  std::vector<std::string_view> cliAliases;
  bool pageFiles;          // one output file per page (name + page number + extension)
  std::string_view filter; // the save dialog's filter ("description|pattern|...")
};

// Filters of the open dialog and of the output pane's save commands.
inline constexpr std::string_view kTextFilesFilter =
    "Text Files (*.txt;*.ini;)|*.txt;*.ini;|All Files (*.*)|*.*";
inline constexpr std::string_view kSaveOutputHtmlFilter =
    "HTML Documents (*.htm*;*.php;*.asp*;*.shtm*)|*.htm*;*.php;*.asp*;*.shtm*|All Files (*.*)|*.*";
inline constexpr std::string_view kSaveOutputTextFilter =
    "Text Documents (*.txt;*.ini;)|*.txt;*.ini;|All Files (*.*)|*.*";

// The extensions a save-dialog filter offers, in order, without "*." and without the "All Files"
// pattern ("PDF Documents (*.pdf)|*.pdf|All Files (*.*)|*.*" gives {"pdf"}).
std::vector<std::string> FilterExtensions(std::string_view filter);

const std::vector<TFormatInfo>& FormatTable();
const TFormatInfo& FormatInfo(TFormat f);
// --to name or alias, without regard to case.
std::optional<TFormat> FormatByCliName(std::string_view name);
std::optional<TFormat> FormatByBatchCode(int code);
// "Default Export Format": any value outside the table means HTML.
TFormat FormatByDefaultExportCode(int code);

} // namespace qconv
