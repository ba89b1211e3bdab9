#pragma once
// Per-document state of the PDF writer, shared by its source files.
#include "pdf/gtCstPDFEng.h"
#include "pdf/gtPDFFallbackFont.h"

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qb {

struct TgtPDFImageSettings {
  int ObjectNumber = 0;
  int Width = 0, Height = 0;             // pixels written
  int SourceWidth = 0, SourceHeight = 0; // of the picture
  TgtOutputImageFormat Format = ifBMP;
  int JPEGQuality = 100;
  bool Stretch = false, NaturalSize = false, Transparent = false;
};

enum : int { psNone = 0, psOpen = 1, psEnded = 2 };

struct TgtCustomPDFEngine::TDocument {
  std::unique_ptr<std::ostream> file;
  std::ostream* out = nullptr;
  std::unique_ptr<TgtPDFObjectWriter> w;
  std::vector<TgtPageInfo> pages; // index page - 1; ObjectNumber 0 for pages not rendered
  std::vector<std::unique_ptr<TgtPDFFont>> fonts;
  // Faces drawing what the chosen fonts lack (resources FB n), and characters no face holds.
  std::vector<std::unique_ptr<TgtPDFFallbackFont>> fallbackFonts;
  std::u32string missingChars;
  std::string mixedText;
  std::vector<std::pair<std::string, int>> patterns;
  // Pictures in order of first use, each with its variants.
  std::vector<std::pair<int, std::vector<TgtPDFImageSettings>>> images;
  int backgroundImage = -1;
  bool backgroundWritten = false;
  double bgX = 0, bgY = 0; // where the background pattern starts
  std::string date;
  std::unique_ptr<TgtPDFEncryption> crypt;
  bool catalogWritten = false;
  int pageIndex = 0;
  int contentNumber = 0, lengthNumber = 0;
  std::string content;
  TgtDeflater deflater; // page streams, one after another
  // Text items: the last font resolved, and scratch text kept between items.
  TFont lastRequestedFont, lastResolvedFont;
  int lastFontIndex = -1;
  bool lastFontExcluded = false;
  std::u32string wideText;
  std::string ansiText;
  std::string pageObjects;
  std::vector<std::pair<std::uint64_t, int>> pageObjectOffsets;
  std::string annots;

  // Shape state, reset at each page.
  bool clipActive = false;
  int clipSaves = 0; // graphics states opened by clips and not yet closed
  int pathState = psNone;
  bool figureClosed = false;
  bool firstPoint = false;
  std::string path;
  bool pathClip = false;
  double pathStartX = 0, pathStartY = 0;

  void ResetPageState() {
    content.clear();
    pageObjects.clear();
    pageObjectOffsets.clear();
    annots.clear();
    clipActive = false;
    clipSaves = 0;
    pathState = psNone;
    figureClosed = false;
    firstPoint = false;
    path.clear();
    pathClip = false;
  }
  // Closes every graphics state the clips opened: a Q more would pop the page's own state.
  void CloseClipStates() {
    for (; clipSaves > 0; --clipSaves)
      content += " Q ";
  }
  const TgtPageInfo* Page() const {
    return pageIndex >= 1 && pageIndex <= static_cast<int>(pages.size()) ? &pages[pageIndex - 1] : nullptr;
  }
};

} // namespace qb
