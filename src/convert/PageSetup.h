#pragma once
// The page options of a conversion (our addition): paper, orientation and margins, the text's
// font and tab size, line numbers, a header and a footer, and form feeds as page breaks. The
// section "Page" of Options.ini holds them for the desktop program's "Page" page; the command
// line's flags go over them. With none of them set every format is written as it always was.
#include "convert/Converter.h"
#include "docengine/gtCstDocEng.h"
#include "export/TextBuffer.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qconv {

inline constexpr std::string_view kPageSection = "Page";

// As Options.ini keeps them (section "Page"); an empty text or 0 is not set.
struct TPageOptions {
  std::string Paper;        // "Paper": a name of the engine's paper table ("A4", "Letter", ...)
  bool Landscape = false;   // "Landscape"
  std::string Margins;      // "Margins": "MM" or "LEFT,TOP,RIGHT,BOTTOM", millimetres
  std::string Font;         // "Font": the face of the text
  int FontSize = 0;         // "Font Size": points
  int TabSize = 0;          // "Tab Size": columns between tab stops
  bool LineNumbers = false; // "Line Numbers"
  std::string Header;       // "Header": LEFT|CENTRE|RIGHT with the engine's variables
  std::string Footer;       // "Footer"
  bool FancyHeader = false; // "Fancy Header": file name, date and "Page n of m" over a rule
  bool FormFeed = true;     // "Form Feed": a form feed in the text starts a new page
  friend bool operator==(const TPageOptions&, const TPageOptions&) = default;
};

// Missing file or keys give the defaults; the file is not created.
TPageOptions LoadPageOptions(const fs::path& dataDir);
// Writes every key of the section. Throws qb::EIniFileError.
void SavePageOptions(const fs::path& dataDir, const TPageOptions& options);

// The command-line options: those of the text go to every format, the form feeds' to the formats
// with pages, those of the page to the formats the document engine writes (WithPageOptions adds
// all three).
const std::vector<TOptionSpec>& TextOptionSpecs();
const TOptionSpec& FormFeedOptionSpec();
const std::vector<TOptionSpec>& PageOptionSpecs();
std::vector<TOptionSpec> WithPageOptions(std::vector<TOptionSpec> formatOptions);

// The page options of one conversion, read and checked.
struct TPageSetup {
  bool paperLayout = false; // paper, orientation or margins asked for
  qb::TgtPaperSize paper = qb::A4;
  bool landscape = false;
  bool marginsGiven = false;
  std::array<double, 4> marginsMM{}; // left, top, right, bottom
  std::string font;                  // empty: the global style's face
  int fontSize = 0;                  // 0: the global style's size
  int tabSize = 0;                   // 0: each format's own tab stops
  bool lineNumbers = false;
  std::array<std::wstring, 3> header, footer; // left, centre, right
  bool fancyHeader = false;
  bool formFeed = true;

  bool HasHeader() const;
  bool HasFooter() const;
  // A band shows the page count, which is then counted before the first page goes out.
  bool NeedsPageCount() const;
};

// Options.ini's section "Page" with the run's flags over it: the text's options, and those of the
// engine's pages when asked for (the formats without them leave them unread). A bad value, or a
// face that is not installed, throws std::runtime_error naming the option (or key) and the value.
TPageSetup PageSetupFor(const TConversionContext& ctx, bool enginePages);

// The text's part of the setup: face, size, line numbers and tabs; form feeds become page breaks
// when the buffer is written for pages.
void ApplyTextOptions(qb::TTextBuffer& buffer, const TPageSetup& setup, bool forPages);

// Where the text goes on the engine's pages, in pixels.
struct TPageFrame {
  // The engine's page: paper, orientation, margins and band heights. Unset: the usual page
  // (A4 portrait without margins) with the text area the format gives.
  bool enginePage = false;
  qb::TgtPaperSize paper = qb::A4;
  bool landscape = false;
  double left = 0, top = 0, right = 0, bottom = 0; // margins
  double header = 0, footer = 0;                   // band heights
  // The text area handed to RenderDocument (relative to the page body when enginePage).
  double areaLeft = 25, areaTop = 25, areaRight = 600, areaBottom = 800;
};

// The frame for a format whose usual text area ends at (right, bottom). Throws when the
// margins and bands leave no room for the text.
TPageFrame PageFrameFor(const TPageSetup& setup, double right, double bottom);
// Sets the engine's page to the frame's (every document: the engine is kept between files).
void ApplyPageFrame(qb::TgtCustomDocumentEngine& engine, const TPageFrame& frame);

// Draws the header and footer into the engine's bands before each page goes out, with the page's
// variables replaced: "<%Title%>" is the input's file name, "<%PgCnt%>" the document's page count
// (counted before the first page when a band asks for it). Lives from before BeginDoc to after
// EndDoc; the engine's page event and variables are put back when it goes.
class TPageBands {
public:
  TPageBands(qb::TgtCustomDocumentEngine& engine, qb::TRichEdit& control, const TPageSetup& setup,
             const TPageFrame& frame, const fs::path& input, const TConversionContext& ctx);
  ~TPageBands();
  TPageBands(const TPageBands&) = delete;
  TPageBands& operator=(const TPageBands&) = delete;

private:
  void Draw();
  void DrawBand(const std::array<std::wstring, 3>& parts, const qb::TFont& font, double y, bool rule);
  std::wstring Substituted(const std::wstring& text);

  qb::TgtCustomDocumentEngine& engine_;
  const TPageSetup& setup_;
  const TPageFrame& frame_;
  std::wstring title_;
  qb::TFont headerFont_, footerFont_;
  qb::TgtNotifyEvent oldEvent_;
};

} // namespace qconv
