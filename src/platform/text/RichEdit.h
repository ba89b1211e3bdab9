#pragma once
// The rich-edit control of the system: holds rich text read from RTF and lays it out page by page
// into a metafile canvas through the format-range request, in twips as the control does.
#include "platform/base/Geometry.h"
#include "platform/text/RichText.h"
#include "platform/text/RtfReader.h"

#include <filesystem>
#include <istream>
#include <memory>
#include <string_view>

namespace qb {

class TMetafileCanvas; // platform/gfx/Emf.h

struct TCharRange {
  int cpMin = 0;
  int cpMax = -1; // -1: to the end of the text
};

// The format-range request. rc is where the text goes and rcPage the whole page, both in twips
// from the canvas origin; the call writes back rc.bottom = rc.top + the height it used.
struct TFormatRange {
  TMetafileCanvas* hdc = nullptr;       // canvas drawn on
  TMetafileCanvas* hdcTarget = nullptr; // device measured for; nullptr: the same as hdc
  TRect rc;
  TRect rcPage;
  TCharRange chrg;
};

// One laid-out line, for callers that inspect a layout (twips, relative to the canvas origin).
struct TLaidOutLine {
  int cpFirst = 0;  // first character position on the line
  int cpLimit = 0;  // one past the last (the line's break or mark included)
  int top = 0;      // twips
  int height = 0;   // twips: ascent plus descent of the largest font on the line
  int baseline = 0; // twips from the top of the page rectangle
  int left = 0;     // twips, x of the first character
};

class TRichEditLayout; // RichEditLayout.h

class TRichEdit {
public:
  TRichEdit();
  ~TRichEdit();
  TRichEdit(const TRichEdit&) = delete;
  TRichEdit& operator=(const TRichEdit&) = delete;

  // Loading replaces the content and drops cached layout. A file that cannot be read throws
  // std::runtime_error naming it; malformed RTF loads what can be read (see LoadReport).
  void LoadFromFile(const std::filesystem::path& path);
  void LoadFromString(std::string_view rtf);
  void LoadFromStream(std::istream& in);
  // Opens an RTF file to be read as the pages are laid out: the control then holds only the
  // paragraphs from the one the last FormatRange started in up to what that request needed, and
  // the file's memory is given back as it is read. Text length, positions, paragraph indices and
  // the load report are those of LoadFromFile from the start. Pages are best asked for in order:
  // a request before the held paragraphs reads the file again from its start. The file may be
  // deleted once this returns. Plain text (not RTF) is loaded whole.
  void OpenFile(const std::filesystem::path& path);
  void Clear();

  // Code page for plain-text input and for RTF without \ansicpg; the system's ANSI code page
  // unless set.
  void SetDefaultCodePage(int codePage) { defaultCodePage_ = codePage; }
  int DefaultCodePage() const { return defaultCodePage_; }

  int GetTextLength() const;
  // The document held: all of it after a Load, the paragraphs the last requests needed after
  // OpenFile (Text().FirstParagraph() on).
  const TRichText& Text() const;
  // The paragraph holding cp (the last one for positions at or past the end), read if need be.
  TParagraph ParagraphAt(int cp);
  const TRtfReadReport& LoadReport() const { return report_; }

  // Lays out chrg from chrg.cpMin into fr->rc and, when render is set, draws it on fr->hdc.
  // Returns the position of the first character that did not fit, or the text length when all
  // did. fr == nullptr releases the cached layout and returns 0.
  int FormatRange(TFormatRange* fr, bool render);

  // The lines the last FormatRange call placed, in order.
  const std::vector<TLaidOutLine>& LastLines() const;

  // Pixels per inch to measure at when the request has no canvas; with one, its own is used.
  void SetPixelsPerInch(int ppi);
  int PixelsPerInch() const { return ppi_; }

private:
  struct TStream; // the opened file and its reader
  void Assign(TRtfReadResult&& r);
  // Index of the paragraph holding cp, reading on to it; a position before the held paragraphs
  // starts the file over. drop: forget the paragraphs before it.
  std::size_t paragraphFor(int cp, bool drop);
  // Whether paragraph p exists, reading on to it.
  bool haveParagraph(std::size_t p);
  bool readMore();
  void restartStream();
  // Drops the text of paragraph p before the first line the layout keeps of it.
  void clipTo(std::size_t p);
  TRichText text_;
  std::unique_ptr<TStream> stream_;
  int streamLength_ = 0;
  std::size_t clipped_ = SIZE_MAX; // the paragraph whose beginning the stream dropped
  TRtfReadReport report_;
  int defaultCodePage_;
  int ppi_ = 96;
  std::unique_ptr<TRichEditLayout> layout_;
  std::vector<TLaidOutLine> lastLines_;
};

} // namespace qb
