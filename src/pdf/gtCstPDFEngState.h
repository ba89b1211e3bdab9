#pragma once
// Per-document state of the PDF writer, shared by its source files.
#include "pdf/gtCstPDFEng.h"
#include "pdf/gtPDFFallbackFont.h"
#include "platform/base/WorkPool.h"

#include <array>
#include <atomic>
#include <exception>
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

struct TgtCustomPDFEngine::TResolvedFont {
  TFont requested, resolved;
  int index = -1;
  bool excluded = false; // listed among the fonts never subset
  std::shared_ptr<const TFontFace> face;
};

// A finished page whose objects are not written yet.
struct TgtPendingPage {
  std::string entries; // the page object's body
  int pageNumber = 0, contentNumber = 0, lengthNumber = 0;
  std::string content; // the page's operators
  std::string data;    // the stream as written: deflated, then encrypted
  std::string pageObjects;
  std::vector<std::pair<std::uint64_t, int>> pageObjectOffsets;
};

// Finished pages whose streams are deflated together, on a worker or by whoever needs them first;
// the buffers stay from batch to batch.
struct TgtPageBatch {
  static constexpr std::size_t kPages = 16;
  std::array<TgtPendingPage, kPages> pages;
  std::size_t count = 0;
  TgtDeflater deflater;
  enum : int { sFilling, sQueued, sTaken, sMade };
  std::atomic<int> state{sMade};
  std::exception_ptr failure;
};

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
  // Text items: each font asked for, resolved once (highlighted text switches between a handful
  // of fonts and colours item after item), and scratch text kept between items.
  std::vector<TResolvedFont> resolvedFonts;
  std::size_t lastResolved = 0;
  std::u32string wideText;
  std::string ansiText;
  std::string pageObjects;
  std::vector<std::pair<std::uint64_t, int>> pageObjectOffsets;
  std::string annots;
  // Ended pages not yet written, in order: the batch handed to the stream worker, then the one
  // being filled. They go to the file before anything written after them.
  std::array<TgtPageBatch, 2> batches;
  TgtPageBatch* sent = &batches[0];
  TgtPageBatch* filling = &batches[1];
  // Deflates the streams of one batch while the pages of the next are drawn; goes after the
  // batches, which its work writes to.
  std::unique_ptr<TWorkPool> streams;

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
