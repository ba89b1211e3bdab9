#pragma once
// What an open document holds beside the engine's published state (private to the engine's units).
#include "docengine/gtCstDocEng.h"
#include "platform/gfx/Emf.h"

#include <memory>
#include <vector>

namespace qb {

struct TEngineInternals {
  std::vector<std::unique_ptr<TgtPageItem>> pages; // index page - 1; null once handed to the writer
  std::unique_ptr<TgtBandItem> bands[5];           // 1 header, 2 footer, 3 underlay, 4 overlay
  std::unique_ptr<TMetafileCanvas> canvas;         // the current page's drawing canvas
  int canvasWidth = 0, canvasHeight = 0;
  std::size_t lastPageBytes = 0; // the last page's recording: the next one's first guess
  std::vector<TgtGraphic> images;
  std::vector<TgtEngineState> states;
  int baseState = -1;
  std::unique_ptr<TgtParagraphItem> paragraph; // open paragraph
  double paragraphY = 0;                       // pixels used so far
  std::unique_ptr<TgtTableItem> table;         // open table (added to the page when it ends)
  int depth = 0;                               // nesting of document operations
  bool releasePending = false;                 // a file could not be created inside an operation

  TgtPageItem* Page(int number) const {
    return number >= 1 && number <= static_cast<int>(pages.size()) ? pages[number - 1].get() : nullptr;
  }
};

// A document operation: an exception escaping the outermost one releases the document and
// deletes the outputs written so far (a file-creation failure has deleted them already).
template <class F> inline void TgtCustomDocumentEngine::Guarded(F&& body) {
  if (!in_)
    return;
  ++in_->depth;
  try {
    body();
  } catch (...) {
    if (in_ && --in_->depth == 0) {
      if (docState_ != dsFileError)
        DeleteOutputs();
      ReleaseDocument();
    }
    throw;
  }
  if (in_)
    --in_->depth;
}

} // namespace qb
