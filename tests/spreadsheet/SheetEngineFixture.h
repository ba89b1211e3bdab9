#pragma once
// Drives a spreadsheet engine the way the conversions do, with text placed directly in pixels.
#include "platform/gfx/Fonts.h"
#include "spreadsheet/gtCstSpdEng.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sheettest {

struct TSheetMetrics {
  double columnWidth;
  double rowHeight;
  int itemHeight; // of the engine's default font
};

inline TSheetMetrics Metrics() {
  qb::TFont arial;
  arial.Name = "Arial";
  arial.Size = 10;
  const qb::TSize a = qb::TextSize(arial, "a");
  return {a.cx * 8.43, double(a.cy), qb::TextSize(qb::TFont{}, "x").cy};
}

struct TText {
  std::wstring text;
  double x, y;
};

// One document: every inner vector is a page.
inline void RenderPages(qb::TgtCustomDocumentEngine& engine, const std::vector<std::vector<TText>>& pages,
                        const std::string& fileName = "") {
  engine.SetMeasurementUnit(qb::muPixels);
  engine.Preferences().SetShowSetupDialog(false);
  engine.Preferences().SetOpenAfterCreate(false);
  if (!fileName.empty())
    engine.SetFileName(fileName);
  engine.BeginDoc();
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0)
      engine.NewPage();
    for (const auto& t : pages[p])
      engine.TextOut(t.x, t.y, t.text);
  }
  engine.EndDoc();
}

// Records of a BIFF or WK1/WB1 stream: identifier, position and body.
struct TRecord {
  std::uint16_t id;
  std::size_t pos;
  std::string body;
};

inline std::vector<TRecord> SplitRecords(const std::string& s, std::size_t from = 0,
                                         std::size_t to = std::string::npos) {
  std::vector<TRecord> out;
  to = std::min(to, s.size());
  for (std::size_t p = from; p + 4 <= to;) {
    const std::uint16_t id = std::uint8_t(s[p]) | std::uint8_t(s[p + 1]) << 8;
    const std::uint16_t len = std::uint8_t(s[p + 2]) | std::uint8_t(s[p + 3]) << 8;
    if (p + 4 + len > to)
      break;
    out.push_back({id, p, s.substr(p + 4, len)});
    p += 4 + len;
  }
  return out;
}

inline std::uint16_t U16(const std::string& s, std::size_t pos) {
  return std::uint8_t(s[pos]) | std::uint8_t(s[pos + 1]) << 8;
}
inline std::uint32_t U32At(const std::string& s, std::size_t pos) {
  std::uint32_t v;
  std::memcpy(&v, s.data() + pos, 4);
  return v;
}
inline double F64(const std::string& s, std::size_t pos) {
  double v;
  std::memcpy(&v, s.data() + pos, 8);
  return v;
}

// The workbook stream of an .xls file as written here ("Book" starts at sector 0).
inline std::string BookStream(const std::string& file) {
  const std::uint32_t dirSector = U32At(file, 48);
  const std::size_t bookEntry = 512 + std::size_t(dirSector) * 512 + 128;
  const std::uint32_t size = U32At(file, bookEntry + 120);
  return file.substr(512, size);
}

} // namespace sheettest
