// Metafile bytes through the metafile processor and the page output of an engine whose writer
// rasterises every shape, as a writer without shape hooks does.
#include "docengine/gtCstDocEng.h"
#include "docengine/gtMetafileProcessor.h"
#include "platform/gfx/Emf.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class TFuzzWriter : public qb::TgtCustomDocumentEngine {
public:
  void RenderImage(qb::TgtImageItem& item) override {
    if (auto bmp = PrepareImageBitmap(item))
      bytes += bmp->Width();
  }
  std::size_t bytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qb::TMetafile mf;
  try {
    mf = qb::TMetafile(std::vector<std::uint8_t>(data, data + size));
  } catch (const std::exception&) {
    return 0; // not a metafile: refused before any record is read
  }
  TFuzzWriter engine;
  engine.SetMeasurementUnit(qb::muPixels);
  engine.Preferences().SetShowSetupDialog(false);
  engine.Preferences().SetOpenAfterCreate(false);
  engine.BeginDoc();
  engine.PlayMetafileOnPage(mf);
  try {
    engine.EndDoc();
  } catch (const std::exception&) {
    // A picture too large to prepare is reported, not drawn; the engine has released the document.
  }
  return 0;
}
