#pragma once
// The headless model of the code editor: lines of single-byte text with their attribute strings
// and line states under a syntax parser, the look the exports read (font, background, tab stops),
// the document title, and the two entry points save as HTML and save as RTF.
#include "export/dcexport.h"
#include "syntax/dcSyntax.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// Writing an export failed: what() names the file and the system's reason.
class EExportError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What loading a file found out about its encoding.
struct TLoadReport {
  bool decodedUtf8 = false;         // the file was UTF-8 and was converted to the code page
  std::vector<int> unmappableLines; // 1-based lines holding characters the code page lacks
  int unmappableCount = 0;          // such characters in all, each written as '?'
  int invalidUtf8Line = 0; // UTF-8 with a byte that is not: the first bad line, read as the code page
};

// Splits text at CR LF, LF or a lone CR; a final line break starts no line. Offsets and lengths
// of the lines in the text.
struct TLineSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};
std::vector<TLineSpan> SplitLineSpans(std::string_view text);

class TTextBuffer : public TDCExportSource, public TParserListener {
public:
  // With its own parser (the empty scheme: one "Default" block).
  TTextBuffer();
  // With a parser the caller owns and keeps alive (or that tells the buffer when it is freed).
  explicit TTextBuffer(TSyntaxParser& parser);
  ~TTextBuffer() override;
  TTextBuffer(const TTextBuffer&) = delete;
  TTextBuffer& operator=(const TTextBuffer&) = delete;

  // Replaces the text with the file's. Bytes are text in the ANSI code page; a file that is valid
  // UTF-8 holding non-ASCII bytes is converted to it. The file name becomes the document title.
  // Throws EFileError naming the file and the reason.
  TLoadReport LoadFromFile(const std::filesystem::path& fileName);
  // Every line followed by CR LF. The file name becomes the document title. Throws EExportError.
  void SaveToFile(const std::filesystem::path& fileName);

  // Text in the ANSI code page, lines split as LoadFromFile splits them.
  void SetText(std::string_view text);
  // Every line followed by CR LF; empty when there are no lines.
  std::string Text() const;
  bool Empty() const { return FLines.empty(); }
  void Clear();

  int LineCount() override { return static_cast<int>(FLines.size()); }
  int Count() const { return static_cast<int>(FLines.size()); }
  std::string_view Line(int index) const;
  void SetLine(int index, std::string_view text);
  void InsertLine(int index, std::string_view text);
  void DeleteLine(int index);

  // The line's attribute string, parsing what the line depends on when needed.
  std::string_view Attributes(int index);
  TLineState StateAfter(int index);
  // Lines given to the parser so far (a changed line and the lines its state reaches).
  std::uint64_t ParsedLines() const { return FParseCount; }

  TSyntaxParser* Parser() const { return FParser; }
  // Another parser, or none (then every character paints in the editor's font).
  void SetParser(TSyntaxParser* parser);

  // The look the exports read.
  TFont Font = DefaultFont();
  TColor Color = clWindow;
  TTabStops TabStops = {9, 17};
  bool ColorSyntax = true;
  std::string Name = "DCMemo";
  int CodePage = 0; // 0: the process's ANSI code page

  // What a conversion asks of the exports beyond the editor's look; the defaults change nothing.
  // The face and size (points) of the text the global style paints; empty and 0 keep the style's.
  std::string TextFontName;
  int TextFontSize = 0;
  // Line numbers, form feeds as page breaks, tabs expanded for every writer (TExportOptions);
  // the numbers' font is LineNumberFont().
  bool LineNumbers = false;
  bool FormFeedPages = false;
  bool ExpandAllTabs = false;
  // The global style "Line numbers" in the text's face when there is one, else plain text's paint.
  TFont LineNumberFont();

  static TFont DefaultFont();

  // The file name last loaded or saved, as given; empty when none.
  const std::string& FileName() const { return FFileName; }

  // Create the file (replacing it), write the whole text through the writer, close it. On an error
  // the partial file is removed and the error passes on.
  void SaveAsHTML(const std::filesystem::path& fileName);
  void SaveAsRTF(const std::filesystem::path& fileName);
  void ExportTo(TDCExporter& exporter);
  std::string RTFText();

  // TDCExportSource
  bool IsLineEmpty(int index) override { return Line(index).empty(); }
  TLineView GetLine(int index, bool expandTabs) override;
  TFont AttrFont(std::uint8_t attr) override;
  TColor AttrBackColor(std::uint8_t attr) override;
  TFont EditorFont() override { return Font; }
  TColor EditorBackColor() override { return Color; }
  bool ColorHighlighting() override { return FParser != nullptr && ColorSyntax; }
  std::string DocumentTitle() override { return FFileName.empty() ? Name : FFileName; }

  // TParserListener
  void ParserChanged(TSimpleParser& parser) override;
  void ParserFreed(TSimpleParser& parser) override;

private:
  struct TLine {
    std::size_t offset = 0; // into FText and FAttrs alike
    std::size_t length = 0;
    TLineState before = 0;
    TLineState after = 0;
    bool parsed = false;
  };
  void AssignText(std::string&& text);
  void Store(TLine& line, std::string_view text);
  void Compact();
  void Invalidate(int fromLine);
  void InvalidateAll();
  void ParseUpTo(int index);
  void Export(const std::filesystem::path& fileName, bool html);
  int EffectiveCodePage() const;

  std::unique_ptr<TSyntaxParser> FOwnParser;
  TSyntaxParser* FParser = nullptr;
  std::string FText;  // line texts; bytes between them are unused
  std::string FAttrs; // attribute bytes at the same offsets
  std::vector<TLine> FLines;
  std::size_t FUnused = 0; // bytes of FText no line refers to
  int FCheckedUpTo = 0;    // lines before this have current attributes
  std::uint64_t FParseCount = 0;
  std::string FFileName;
  std::string FScratch;
  std::string FExpandedText, FExpandedAttrs;
};

} // namespace qb
