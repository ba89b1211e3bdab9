#pragma once
// The outside readers every spreadsheet file is checked with: xlrd (through the Debian Python),
// gnumeric's ssconvert and libwps's wks2csv.
#include "support/TestSupport.h"

#include <filesystem>
#include <string>

namespace sheettest {

inline const char* kPython = "/usr/bin/python3";

// Dumps a workbook as xlrd reads it, one line per item:
//   sheet NAME
//   cell ROW COL TYPE VALUE | font NAME HEIGHT WEIGHT ITALIC UNDERLINE COLOUR | format FORMATKEY
inline qtest::RunResult ReadWithXlrd(const std::filesystem::path& xls) {
  static const char* script = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
print("sheets", book.nsheets)
for sh in book.sheets():
    print("sheet", sh.name)
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            xf = book.xf_list[cell.xf_index]
            f = book.font_list[xf.font_index]
            v = cell.value if cell.ctype != xlrd.XL_CELL_NUMBER else repr(cell.value)
            print("cell %d %d %d %s | font %s %d %d %d %d %d | format %d" % (r, c, cell.ctype, v, f.name, f.height,
                  f.weight, f.italic, f.underline_type, f.colour_index, xf.format_key))
)PY";
  return qtest::run({kPython, "-c", script, xls.string()});
}

// CSV of the first sheet through ssconvert.
inline qtest::RunResult ConvertWithSsconvert(const std::filesystem::path& in,
                                             const std::filesystem::path& csv) {
  return qtest::run({"ssconvert", "--export-type=Gnumeric_stf:stf_csv", in.string(), csv.string()});
}

inline qtest::RunResult ConvertWithWks2csv(const std::filesystem::path& in) {
  return qtest::run({"wks2csv", "-e", "CP1252", in.string()});
}

} // namespace sheettest

namespace sheettest {

// Bytes as spaced upper-case hex ("09 08 08 00").
inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty())
      out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

} // namespace sheettest

#include <vector>

namespace sheettest {

using TGrid = std::vector<std::vector<std::string>>;

// Rows of a CSV text (double-quoted fields, "" inside quotes); trailing empty lines dropped.
inline TGrid ParseCsv(const std::string& text) {
  TGrid rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
        field += '"', ++i;
      else if (c == '"')
        quoted = false;
      else
        field += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(field), field.clear(), any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      row.push_back(field), field.clear();
      rows.push_back(row), row.clear();
      any = false;
    } else {
      field += c, any = true;
    }
  }
  if (any || !field.empty())
    row.push_back(field), rows.push_back(row);
  while (!rows.empty() && rows.back().size() == 1 && rows.back()[0].empty())
    rows.pop_back();
  return rows;
}

// Without empty trailing cells and rows (drawing objects widen what a reader exports).
inline TGrid TrimGrid(TGrid g) {
  for (auto& row : g)
    while (!row.empty() && row.back().empty())
      row.pop_back();
  while (!g.empty() && g.back().empty())
    g.pop_back();
  return g;
}

// The cells wks2csv sees, without its "Col1,Col2,..." header line.
inline TGrid Wks2csvGrid(const std::string& out) {
  TGrid g = ParseCsv(out);
  if (!g.empty() && !g[0].empty() && g[0][0] == "Col1")
    g.erase(g.begin());
  return g;
}

} // namespace sheettest
