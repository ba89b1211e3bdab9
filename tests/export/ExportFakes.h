/*
 * Replaces both ends of an export, so that a driver can run without an editor and its calls can be
 * compared as plain strings. The source serves lines with their attributes and resolves attribute
 * bytes through a table, falling back to the editor's own look. The exporter turns the output
 * calls it receives into log entries in call order, and its overrides write nothing to the stream.
 * A test fills the public fields first, runs the export and then reads the log.
 */
#pragma once
// A scripted editor and a recording exporter for the driver and writer tests.
#include "export/dcexport.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qtest {

// The look of one attribute byte. A back of -1 means that it has no background of its own.
struct TFakePaint {
  qb::TFont font;
  qb::TColor back = -1;
};

inline qb::TFont MakeFont(const std::string& name, int size, qb::TColor color, qb::TFontStyles style = 0) {
  qb::TFont f;
  f.Name = name;
  f.Size = size;
  f.Color = color;
  f.Style = style;
  return f;
}

// Lines with attribute strings given directly; attribute bytes resolve through a table.
class TFakeSource : public qb::TDCExportSource {
public:
  // Parallel lists: entry i of attrs holds one byte for each byte of line i. Add does not check
  // the lengths, so a test must pass strings that match.
  std::vector<std::string> lines, attrs;
  // Lookups come from a single byte, so a key outside 0 to 255 is never found.
  std::map<int, TFakePaint> paints;
  qb::TFont font = MakeFont("Courier New", 10, qb::clBlack);
  qb::TColor back = qb::clWhite;
  // Columns counted from zero: a tab at the start of a line becomes nine spaces.
  qb::TTabStops stops = {9, 17};
  bool highlighting = true;
  std::string title = "t.txt";
  // Shared by all expanding GetLine calls, each of which overwrites the result of the one before.
  std::string text_, attrs_;

  void Add(const std::string& text, const std::string& attr) {
    lines.push_back(text);
    attrs.push_back(attr);
  }

  int LineCount() override { return int(lines.size()); }
  bool IsLineEmpty(int i) override { return lines.at(size_t(i)).empty(); }
  // Without expansion the stored strings are served as they are, tabs included. With it, the real
  // ExpandTabs does the work, so driver tests cover that function too. An index out of range
  // throws from at().
  TLineView GetLine(int i, bool expand) override {
    if (!expand)
      return {lines.at(size_t(i)), attrs.at(size_t(i))};
    qb::ExpandTabs(lines.at(size_t(i)), attrs.at(size_t(i)), stops, text_, attrs_);
    return {text_, attrs_};
  }
  // A byte without an entry, such as 5 in a test that never defines it, gets the editor's font.
  qb::TFont AttrFont(std::uint8_t a) override {
    auto it = paints.find(a);
    return it == paints.end() ? font : it->second.font;
  }
  qb::TColor AttrBackColor(std::uint8_t a) override {
    auto it = paints.find(a);
    return it == paints.end() ? -1 : it->second.back;
  }
  qb::TFont EditorFont() override { return font; }
  qb::TColor EditorBackColor() override { return back; }
  bool ColorHighlighting() override { return highlighting; }
  std::string DocumentTitle() override { return title; }
};

// Records the driver's calls by name; text calls carry their text. Can fail on a chosen text.
class TRecorder : public qb::TDCExporter {
public:
  explicit TRecorder(std::ostream& s, bool keepsTabs = false) : TDCExporter(s), keeps(keepsTabs) {}
  std::vector<std::string> log;
  bool keeps;
  // The whole text has to match, and the throw comes before the entry is logged, so a failed write
  // leaves no trace. Empty turns this off, which means that a write of empty text cannot be made
  // to fail.
  std::string failOn; // WriteStr of this text throws

// For operations without arguments. The entry is made from the method's own name, so the two
// cannot drift apart, and override stops the build if the base class has no such method.
#define QREC0(op)                                                                                            \
  void op() override {                                                                                       \
    log.push_back(#op);                                                                                      \
  }
  void WriteStr(std::string_view t) override {
    if (!failOn.empty() && t == failOn)
      throw std::runtime_error("write failed");
    log.push_back("Write(" + std::string(t) + ")");
  }
  // Returns the text unchanged and logs nothing, so expected entries can hold the source text
  // without any escaping.
  std::string ConvertStr(std::string_view t) override {
    return std::string(t);
  }
  // The argument is dropped here, as it is for links, tables, cells, pages, spaces and images: a
  // test can see that the call was made, but not with what.
  void BeginParagraph(int) override {
    log.push_back("BeginParagraph");
  }
  QREC0(EndParagraph)
  QREC0(BeginDefParagraph)
  QREC0(EndDefParagraph)
  QREC0(NewLine)
  void BeginFontName(std::string_view n) override {
    log.push_back("BeginFontName(" + std::string(n) + ")");
  }
  void BeginFontNameCharset(std::string_view n, qb::TFontCharset) override {
    log.push_back("BeginFontNameCharset(" + std::string(n) + ")");
  }
  QREC0(EndFontName)
  QREC0(BeginBig)
  QREC0(EndBig)
  QREC0(BeginSmall)
  QREC0(EndSmall)
  void BeginFontSize(int p) override {
    log.push_back("BeginFontSize(" + std::to_string(p) + ")");
  }
  QREC0(EndFontSize)
  QREC0(BeginItalic)
  QREC0(EndItalic)
  QREC0(BeginBold)
  QREC0(EndBold)
  QREC0(BeginUnderline)
  QREC0(EndUnderline)
  QREC0(BeginStrikeOut)
  QREC0(EndStrikeOut)
  QREC0(BeginNumberedList)
  QREC0(EndNumberedList)
  QREC0(BeginBulletList)
  QREC0(EndBulletList)
  QREC0(BeginBulletItem)
  QREC0(EndBulletItem)
  QREC0(BeginNumberedItem)
  QREC0(EndNumberedItem)
  QREC0(BeginIndent)
  QREC0(EndIndent)
  QREC0(BeginSubscript)
  QREC0(EndSubscript)
  QREC0(BeginSuperscript)
  QREC0(EndSuperscript)
  void BeginFontColor(qb::TColor c) override {
    // Colours are logged as decimal numbers, so clRed reads 255 and clYellow 65535.
    log.push_back("BeginFontColor(" + std::to_string(c) + ")");
  }
  QREC0(EndFontColor)
  void SetBackgroundColor(qb::TColor c) override {
    log.push_back("SetBackgroundColor(" + std::to_string(c) + ")");
  }
  QREC0(EndBackground)
  void BeginHighlight(qb::TColor c) override {
    log.push_back("BeginHighlight(" + std::to_string(c) + ")");
  }
  QREC0(EndHighlight)
  void BeginLink(std::string_view, int) override {
    log.push_back("BeginLink");
  }
  QREC0(EndLink)
  void BeginTable(const qb::TDCTableParams&) override {
    log.push_back("BeginTable");
  }
  QREC0(EndTable)
  QREC0(BeginRow)
  QREC0(EndRow)
  void BeginCell(int) override {
    log.push_back("BeginCell");
  }
  QREC0(EndCell)
  void BeginDocument(std::string_view t) override {
    log.push_back("BeginDocument(" + std::string(t) + ")");
  }
  QREC0(EndDocument)
  void BeginPage(std::string_view) override {
    log.push_back("BeginPage");
  }
  QREC0(EndPage)
  void WriteSpaces(int) override {
    log.push_back("WriteSpaces");
  }
  void WriteImage(std::string_view, int, int) override {
    log.push_back("WriteImage");
  }
  bool KeepsTabs() override {
    return keeps;
  }
  QREC0(PageBreak)
  QREC0(WriteRule)
  void WriteFileLink(std::string_view, std::string_view) override {
    log.push_back("WriteFileLink");
  }
#undef QREC0
};

} // namespace qtest
