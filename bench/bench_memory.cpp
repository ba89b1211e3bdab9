// One input through one page engine as the converter drives it, with or without handing each page
// to the writer as soon as the next starts; prints the peak memory of the rendering alone, and
// bench_memory.sh measures the whole run's.
//   bench_memory FORMAT INPUT OUTPUT [--each-page]     FORMAT: pdf xls wk1 wb1 bmp png jpg svg
#include "convert/TextConversion.h"
#include "image/gtBMPEng.h"
#include "image/gtJPEGEng.h"
#include "image/gtPNGEng.h"
#include "image/gtSVGEng.h"
#include "pdf/gtExPDFEng.h"
#include "platform/text/RichEdit.h"
#include "spreadsheet/gtExXLSEng.h"
#include "spreadsheet/gtLotusEng.h"
#include "spreadsheet/gtQProEng.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>

namespace fs = std::filesystem;

// Peak resident size since the last reset (VmHWM).
static long PeakRssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return -1;
}

static std::unique_ptr<qb::TgtCustomDocumentEngine> MakeEngine(const std::string& format) {
  if (format == "pdf")
    return std::make_unique<qb::TgtPDFEngine>();
  if (format == "xls")
    return std::make_unique<qb::TgtExcelEngine>();
  if (format == "wk1")
    return std::make_unique<qb::TgtLotusEngine>();
  if (format == "wb1")
    return std::make_unique<qb::TgtQuattroProEngine>();
  if (format == "bmp")
    return std::make_unique<qb::TgtBMPEngine>();
  if (format == "png")
    return std::make_unique<qb::TgtPNGEngine>();
  if (format == "jpg")
    return std::make_unique<qb::TgtJPEGEngine>();
  if (format == "svg")
    return std::make_unique<qb::TgtSVGEngine>();
  return nullptr;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FORMAT INPUT OUTPUT [--each-page]\n", argv[0]);
    return 2;
  }
  auto engine = MakeEngine(argv[1]);
  if (!engine) {
    std::fprintf(stderr, "no page engine for %s\n", argv[1]);
    return 2;
  }
  const bool eachPage = argc > 4 && std::string(argv[4]) == "--each-page";
  const fs::path input = argv[2], output = argv[3];
  try {
    qconv::TConversionContext ctx;
    qconv::TLoadedInput in = qconv::LoadInput(input, ctx);
    const fs::path work = output.string() + ".work.rtf";
    in.buffer->SaveAsRTF(work);
    in.buffer.reset();
    qb::TRichEdit control;
    control.OpenFile(work); // read as the pages need it, as the converter does
    fs::remove(work);
    // From here on the peak is the page engine's: the export before it is the same for every
    // format and grows with the input.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    engine->SetMeasurementUnit(qb::muPixels);
    engine->Preferences().SetShowSetupDialog(false);
    engine->Preferences().SetOpenAfterCreate(false);
    engine->Preferences().SetCalculateVariables(false);
    engine->Preferences().SetProcessAfterEachPage(eachPage);
    engine->SetFileName(output.string());
    engine->BeginDoc();
    engine->RenderDocument(control, 0, 25, 25, 600, 800, -1, 0xFFFFFF);
    engine->EndDoc();
    std::printf("%zu files, render peak %ld KB\n", engine->OutputFiles().size(), PeakRssKb());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), e.what());
    std::printf("failed, render peak %ld KB\n", PeakRssKb());
    return 1;
  }
  return 0;
}
