#pragma once
// Highlighted-text export: the exporter operations, the HTML and RTF writers, and the driver that
// walks an editor's lines with their attribute strings and calls an exporter.
#include "platform/base/Color.h"
#include "platform/base/GdiObjects.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qb {

// Frame: 0..8 void, above, below, hsides, lhs, rhs, vsides, box, border.
// Rules: 0..4 none, groups, rows, cols, all.
struct TDCTableParams {
  int Width = 0;
  int Border = 0;
  int Frame = 0;
  int Rules = 0;
  int CellSpacing = 0;
  int CellPadding = 0;
};

// The abstract exporter. Operations are declared in their slot order; this class is also the
// interface through which callers reach them.
class TDCExporter {
public:
  explicit TDCExporter(std::ostream& stream) : FStream(stream) {}
  virtual ~TDCExporter() = default;
  TDCExporter(const TDCExporter&) = delete;
  TDCExporter& operator=(const TDCExporter&) = delete;

  virtual void WriteStr(std::string_view text) = 0;
  virtual std::string ConvertStr(std::string_view text) = 0;
  virtual void BeginParagraph(int alignment) = 0; // 0 left, 1 centre, 2 right, 3 justify
  virtual void EndParagraph() = 0;
  virtual void BeginDefParagraph() = 0;
  virtual void EndDefParagraph() = 0;
  virtual void NewLine() = 0;
  virtual void BeginFontName(std::string_view name) = 0;
  virtual void BeginFontNameCharset(std::string_view name, TFontCharset charset) = 0;
  virtual void EndFontName() = 0;
  virtual void BeginBig() = 0;
  virtual void EndBig() = 0;
  virtual void BeginSmall() = 0;
  virtual void EndSmall() = 0;
  virtual void BeginFontSize(int points) = 0;
  virtual void EndFontSize() = 0;
  virtual void BeginItalic() = 0;
  virtual void EndItalic() = 0;
  virtual void BeginBold() = 0;
  virtual void EndBold() = 0;
  virtual void BeginUnderline() = 0;
  virtual void EndUnderline() = 0;
  virtual void BeginStrikeOut() = 0;
  virtual void EndStrikeOut() = 0;
  virtual void BeginNumberedList() = 0;
  virtual void EndNumberedList() = 0;
  virtual void BeginBulletList() = 0;
  virtual void EndBulletList() = 0;
  virtual void BeginBulletItem() = 0;
  virtual void EndBulletItem() = 0;
  virtual void BeginNumberedItem() = 0;
  virtual void EndNumberedItem() = 0;
  virtual void BeginIndent() = 0;
  virtual void EndIndent() = 0;
  virtual void BeginSubscript() = 0;
  virtual void EndSubscript() = 0;
  virtual void BeginSuperscript() = 0;
  virtual void EndSuperscript() = 0;
  virtual void BeginFontColor(TColor color) = 0;
  virtual void EndFontColor() = 0;
  virtual void SetBackgroundColor(TColor color) = 0;
  virtual void EndBackground() = 0;
  virtual void BeginHighlight(TColor color) = 0;
  virtual void EndHighlight() = 0;
  virtual void BeginLink(std::string_view reference, int style) = 0;
  virtual void EndLink() = 0;
  virtual void BeginTable(const TDCTableParams& params) = 0;
  virtual void EndTable() = 0;
  virtual void BeginRow() = 0;
  virtual void EndRow() = 0;
  virtual void BeginCell(int width) = 0;
  virtual void EndCell() = 0;
  virtual void BeginDocument(std::string_view title) = 0;
  virtual void EndDocument() = 0;
  virtual void BeginPage(std::string_view name) = 0;
  virtual void EndPage() = 0;
  virtual void WriteSpaces(int count) = 0;
  virtual void WriteImage(std::string_view file, int width, int height) = 0;
  virtual bool KeepsTabs() = 0;
  virtual void WriteRule() = 0;
  virtual void WriteFileLink(std::string_view text, std::string_view file) = 0;
  // Document text: WriteStr(ConvertStr(text)); writers override it to escape straight into their
  // output without a string per run.
  virtual void WriteText(std::string_view text) { WriteStr(ConvertStr(text)); }
  // A form feed's page break, in place of the line break before the line it starts; writers of
  // text without pages write nothing.
  virtual void PageBreak() {}

  std::ostream& Stream() const { return FStream; }

  int ParSpaceBefore = 0;
  int ParSpaceAfter = 0;
  // ANSI code page of the text handed to the exporter; writers declare it when it is not 1252.
  int CodePage = 1252;
  // Twips of the number column that starts every line (0: none). A writer that lays out
  // paragraphs makes each line one, whose text and wrapped continuation lines start there.
  int NumberColumn = 0;
  // Tabs follow the column (the number's separator or the text's own): their stops then count
  // from the column.
  bool NumberColumnTabs = false;

protected:
  std::ostream& FStream;
};

// "#RRGGBB" after resolving system colours.
std::string HtmlColor(TColor color);
// HTML font size step (1..7) of a point size.
int HtmlSizeStep(int points);

class TDCHTMLExporter : public TDCExporter {
public:
  explicit TDCHTMLExporter(std::ostream& stream) : TDCExporter(stream) {}

  void WriteStr(std::string_view text) override;
  std::string ConvertStr(std::string_view text) override;
  void BeginParagraph(int alignment) override;
  void EndParagraph() override;
  void BeginDefParagraph() override;
  void EndDefParagraph() override;
  void NewLine() override;
  void BeginFontName(std::string_view name) override;
  void BeginFontNameCharset(std::string_view name, TFontCharset charset) override;
  void EndFontName() override;
  void BeginBig() override;
  void EndBig() override;
  void BeginSmall() override;
  void EndSmall() override;
  void BeginFontSize(int points) override;
  void EndFontSize() override;
  void BeginItalic() override;
  void EndItalic() override;
  void BeginBold() override;
  void EndBold() override;
  void BeginUnderline() override;
  void EndUnderline() override;
  void BeginStrikeOut() override;
  void EndStrikeOut() override;
  void BeginNumberedList() override;
  void EndNumberedList() override;
  void BeginBulletList() override;
  void EndBulletList() override;
  void BeginBulletItem() override;
  void EndBulletItem() override;
  void BeginNumberedItem() override;
  void EndNumberedItem() override;
  void BeginIndent() override;
  void EndIndent() override;
  void BeginSubscript() override;
  void EndSubscript() override;
  void BeginSuperscript() override;
  void EndSuperscript() override;
  void BeginFontColor(TColor color) override;
  void EndFontColor() override;
  void SetBackgroundColor(TColor color) override;
  void EndBackground() override;
  void BeginHighlight(TColor color) override;
  void EndHighlight() override;
  void BeginLink(std::string_view reference, int style) override;
  void EndLink() override;
  void BeginTable(const TDCTableParams& params) override;
  void EndTable() override;
  void BeginRow() override;
  void EndRow() override;
  void BeginCell(int width) override;
  void EndCell() override;
  void BeginDocument(std::string_view title) override;
  void EndDocument() override;
  void BeginPage(std::string_view name) override;
  void EndPage() override;
  void WriteSpaces(int count) override;
  void WriteImage(std::string_view file, int width, int height) override;
  bool KeepsTabs() override { return false; }
  void WriteRule() override;
  void WriteFileLink(std::string_view text, std::string_view file) override;
  void WriteText(std::string_view text) override;

private:
  using TAttr = std::pair<std::string_view, std::string_view>;
  void Open(std::string_view name);
  void Close(std::string_view name);
  void CloseFont();
  struct TTagCache {
    std::string value, tag, lineTag;
    bool keyed = false; // tag is that of key (a size step or a colour)
    std::int64_t key = 0;
  };
  void FontTag(TTagCache& cache, std::string_view attr, std::string_view value);
  void WriteFontTag(const TTagCache& cache);
  void AttrTag(std::string_view name, std::initializer_list<TAttr> attrs = {});

  std::string FLastTag;
  bool FLastFont = false; // FLastTag is "font"
  std::string FTag;       // reused for every tag
  std::string FText;      // reused for every run of text
  TTagCache FFaceTag, FSizeTag;
  std::vector<TTagCache> FColorTags; // highlighted text takes turns among a few colours
};

// The RTF writer collects its output in a writer list and writes it at EndDocument, because the
// font and colour tables must precede the text but are complete only at the end.
class TDCRTFExporter : public TDCExporter {
public:
  explicit TDCRTFExporter(std::ostream& stream);
  ~TDCRTFExporter() override;

  void WriteStr(std::string_view text) override;
  std::string ConvertStr(std::string_view text) override;
  void BeginParagraph(int alignment) override;
  void EndParagraph() override;
  void BeginDefParagraph() override;
  void EndDefParagraph() override;
  void NewLine() override;
  void BeginFontName(std::string_view name) override;
  void BeginFontNameCharset(std::string_view name, TFontCharset charset) override;
  void EndFontName() override;
  void BeginBig() override;
  void EndBig() override;
  void BeginSmall() override;
  void EndSmall() override;
  void BeginFontSize(int points) override;
  void EndFontSize() override;
  void BeginItalic() override;
  void EndItalic() override;
  void BeginBold() override;
  void EndBold() override;
  void BeginUnderline() override;
  void EndUnderline() override;
  void BeginStrikeOut() override;
  void EndStrikeOut() override;
  void BeginNumberedList() override;
  void EndNumberedList() override;
  void BeginBulletList() override;
  void EndBulletList() override;
  void BeginBulletItem() override;
  void EndBulletItem() override;
  void BeginNumberedItem() override;
  void EndNumberedItem() override;
  void BeginIndent() override;
  void EndIndent() override;
  void BeginSubscript() override;
  void EndSubscript() override;
  void BeginSuperscript() override;
  void EndSuperscript() override;
  void BeginFontColor(TColor color) override;
  void EndFontColor() override;
  void SetBackgroundColor(TColor color) override;
  void EndBackground() override;
  void BeginHighlight(TColor color) override;
  void EndHighlight() override;
  void BeginLink(std::string_view reference, int style) override;
  void EndLink() override;
  void BeginTable(const TDCTableParams& params) override;
  void EndTable() override;
  void BeginRow() override;
  void EndRow() override;
  void BeginCell(int width) override;
  void EndCell() override;
  void BeginDocument(std::string_view title) override;
  void EndDocument() override;
  void BeginPage(std::string_view name) override;
  void EndPage() override;
  void WriteSpaces(int count) override;
  void WriteImage(std::string_view file, int width, int height) override;
  bool KeepsTabs() override { return true; }
  void WriteRule() override;
  void WriteFileLink(std::string_view text, std::string_view file) override;
  void WriteText(std::string_view text) override;
  void PageBreak() override;

  // Font and colour numbers as the tables give them (appending on first use).
  int FontIndex(std::string_view name, TFontCharset charset);
  int ColorIndex(TColor color);

private:
  class TWriterList;
  void OpenGroup(std::string_view word);
  void CloseGroup(std::string_view word = {});
  void ClosedGroup(std::string_view text);
  void FontCommand(std::string_view name, TFontCharset charset);
  void ColorCommand(std::string_view word, TColor color);
  int DocumentCodePage() const;
  std::string_view EscapeUnicode(std::string_view utf8);

  std::unique_ptr<TWriterList> FList;
  // UTF-8 text: the document code page's byte of each character it holds, built on first use.
  std::unordered_map<char32_t, unsigned char> FFallbackBytes;
  char32_t FFallbackMax = 0; // past it no character has a code-page byte (CJK, most symbols)
  int FFontSize = 24;        // half-points, for BeginBig and BeginSmall
  std::string FLinkRef;
  int FLinkStyle = 0;
  std::string FScratch; // reused for every control word
  std::string FText;    // reused for every run of text
  struct TCommandCache {
    int key = 0;
    std::string text;
  };
  TCommandCache FFontCmd, FColorCmd, FHighlightCmd, FSizeWord;
};

// What the driver reads from an editor.
class TDCExportSource {
public:
  virtual ~TDCExportSource() = default;
  virtual int LineCount() = 0;
  virtual bool IsLineEmpty(int index) = 0;
  struct TLineView {
    std::string_view text, attrs; // valid until the next GetLine
  };
  // Line text and its attribute string; with expandTabs, tabs become spaces to the tab stops and
  // the tab's attribute byte is repeated for each of them.
  virtual TLineView GetLine(int index, bool expandTabs) = 0;
  virtual TFont AttrFont(std::uint8_t attr) = 0;
  // Background of an attribute; -1 stands for the editor's background.
  virtual TColor AttrBackColor(std::uint8_t attr) = 0;
  virtual TFont EditorFont() = 0;
  virtual TColor EditorBackColor() = 0;
  virtual bool ColorHighlighting() = 0;
  virtual std::string DocumentTitle() = 0;
  // The name of the text style an attribute paints with ("Comment"); empty when it has none.
  virtual std::string AttrStyleName(std::uint8_t attr) { return {}; }
};

// What a conversion adds to the text as it is written; the defaults add nothing.
struct TExportOptions {
  // A right-aligned number before every line, in this font, and the separator after it (a tab
  // reaches the number column of a writer that lays out paragraphs exactly, whatever the face);
  // wrapped continuation lines have none.
  bool LineNumbers = false;
  TFont LineNumberFont;
  char NumberSeparator = ' ';
  // A form feed ends the page: the writer's page break instead of the character. A line of
  // form feeds only takes no line of its own; form feeds before the first text or after the last
  // start no page.
  bool FormFeedPages = false;
  // Tabs become spaces to the tab stops for every writer, also for those that keep tabs.
  bool ExpandTabs = false;
};

// Walks every line of the source and drives the exporter, from BeginDocument to EndDocument;
// EndDocument runs also when an error interrupts the walk, and the error then goes on.
void ExportText(TDCExportSource& source, TDCExporter& exporter, const TExportOptions& options = {});
// Digits of the number of the last of `lines` lines (at least 1).
int LineNumberDigits(int lines);

// How HTML marks up the runs: font tags (the writer above) or one style sheet of classes.
enum class THtmlStyle { Font, CSS };

// HTML5 for the style-sheet form: one class per look the text uses (named after its text style),
// each run a span, the lines in one pre element with the editor's tab stops expanded. The text is in
// codePage, which the document declares.
void ExportTextCSS(TDCExportSource& source, std::ostream& out, int codePage);

// Tab stops as the editor lists them ("9,17"), 0-based columns.
using TTabStops = std::vector<int>;
TTabStops ParseTabStops(std::string_view list);
// Replaces each tab at column c by (next stop - c) spaces, repeating the tab's attribute byte.
// byCharacter: the text is UTF-8 and a column is one character, not one byte.
void ExpandTabs(std::string_view text, std::string_view attrs, const TTabStops& stops, std::string& outText,
                std::string& outAttrs, bool byCharacter = false);

} // namespace qb
