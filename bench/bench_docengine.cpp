// Throughput of the document engine's page path: RenderDocument laying rich text out into page
// metafiles and PlayMetafile turning them into items, with a writer that does nothing; and the
// memory the engine adds with ProcessAfterEachPage on; then the same document opened from a file
// and read as the pages need it, with the peak memory of the whole process.
//   bench_docengine [megabytes=5]
#include "docengine/gtCstDocEng.h"
#include "export/TextBuffer.h"
#include "platform/gfx/Emf.h"
#include "platform/text/RichEdit.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Stands in for a real output writer, so the timings hold only the engine's own work. The engine
// calls back into it for each page and text item; run() reads both totals once the document is
// ended.
class TNullWriter : public qb::TgtCustomDocumentEngine {
public:
  long texts = 0;
  double playSeconds = 0; // of which PlayMetafile
  void RenderText(qb::TgtTextItem&) override { ++texts; }
  void PlayMetafile(const qb::TMetafile& mf, double x, double y) override {
    auto t = std::chrono::steady_clock::now();
    // The base class does the playing. Item callbacks made during it, RenderText among them, fall
    // inside the measured time.
    qb::TgtCustomDocumentEngine::PlayMetafile(mf, x, y);
    playSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  }
};

// Cycles through eight sample lines until the text has at least the wanted size, so it ends on a
// whole line and overshoots by less than one. The longest is 81 characters plus CR LF, which the
// 128 spare bytes reserved cover without a reallocation. Zero bytes gives an empty string.
std::string SourceText(std::size_t bytes) {
  static const char* lines[] = {
      "static int parse_header(const unsigned char *buf, size_t len, struct header *out)",
      "{",
      "    if (len < HEADER_SIZE) return -1;   /* too short for a header */",
      "    out->magic = read_u32(buf); out->version = read_u16(buf + 4);",
      "    for (size_t i = 0; i < out->count; ++i) total += out->sizes[i] * 2;",
      "    return out->magic == MAGIC ? 0 : -2;",
      "}",
      "",
  };
  std::string s;
  s.reserve(bytes + 128);
  for (std::size_t i = 0; s.size() < bytes; ++i) {
    // The divisor must equal the number of entries in the array above.
    s += lines[i % 8];
    s += "\r\n";
  }
  return s;
}

long MaxRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Peak resident size since the last ResetPeakRss (VmHWM), so the peak of loading the input does
// not count as the engine's.
long PeakRssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  // The key is six characters long; atol skips the blanks after it and stops at the unit, so
  // "VmHWM:   5120 kB" gives 5120.
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6);
  // Reached when the status file cannot be read or has no such line.
  return MaxRssKb();
}

// Writing 5 here makes Linux set the peak back to the present resident size. The stream is flushed
// as it closes on return, so the reset is done before the caller goes on.
void ResetPeakRss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

// The second field of statm is the resident size in pages, counted here as 4 KB each: 2560 pages
// give 10240 KB. If the read fails the result is 0.
long CurrentRssKb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * 4;
}

} // namespace

int main(int argc, char** argv) {
  // Fractions work: 0.5 asks for 524288 bytes. An argument that is not a number reads as 0 and
  // gives an empty text.
  const double mb = argc > 1 ? std::atof(argv[1]) : 5.0;
  std::string text = SourceText(static_cast<std::size_t>(mb * 1024 * 1024));

  auto t0 = std::chrono::steady_clock::now();
  auto buffer = std::make_unique<qb::TTextBuffer>();
  buffer->SetText(text);
  std::string rtf = buffer->RTFText();
  qb::TRichEdit control;
  control.LoadFromString(rtf);
  auto t1 = std::chrono::steady_clock::now();
  // The process id keeps runs going on at the same time from sharing a file. It is written after
  // t1, so the disk does not count in the load time.
  const std::filesystem::path rtfFile =
      std::filesystem::temp_directory_path() / ("bench_docengine." + std::to_string(::getpid()) + ".rtf");
  {
    std::ofstream out(rtfFile, std::ios::binary);
    out.write(rtf.data(), static_cast<std::streamsize>(rtf.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", rtfFile.c_str());
      return 1;
    }
  }

  // Holds the figure of the latest run only, so it has to be printed before the next one.
  double play = 0;
  // Each call builds a new engine, so no pages or counts carry over between runs. The text count
  // is taken after EndDoc, to include items rendered while the document is being finished.
  auto run = [&](bool processAfterEachPage, long& pages, long& texts) {
    TNullWriter engine;
    engine.SetMeasurementUnit(qb::muPixels);
    engine.Preferences().SetShowSetupDialog(false);
    engine.Preferences().SetOpenAfterCreate(false);
    engine.Preferences().SetCalculateVariables(false);
    engine.Preferences().SetProcessAfterEachPage(processAfterEachPage);
    engine.BeginDoc();
    engine.RenderDocument(control, 0, 25, 25, 600, 800, -1, 0xFFFFFF);
    pages = engine.PageCount();
    engine.EndDoc();
    texts = engine.texts;
    play = engine.playSeconds;
  };

  // Free heap left from loading goes back to the system first. Otherwise the engine could fill it
  // without the resident size growing, and its memory would look too small.
  malloc_trim(0);
  ResetPeakRss();
  const long rssBefore = CurrentRssKb();
  long pages = 0, texts = 0;
  auto t2 = std::chrono::steady_clock::now();
  run(true, pages, texts);
  auto t3 = std::chrono::steady_clock::now();
  const long peakStreaming = PeakRssKb();

  const double load = std::chrono::duration<double>(t1 - t0).count();
  const double render = std::chrono::duration<double>(t3 - t2).count();
  const double inputMb = text.size() / (1024.0 * 1024.0);
  std::printf("input                 %.2f MB of source text, %zu bytes of RTF\n", inputMb, rtf.size());
  std::printf("RTF + control load    %.3f s\n", load);
  const qb::TRichText& doc = control.Text();
  // An empty document has length 0; max keeps the division defined.
  std::printf("document model        %.1f MB, %.2f bytes per character (%zu runs, %zu paragraphs)\n",
              doc.MemoryBytes() / 1048576.0,
              static_cast<double>(doc.MemoryBytes()) / std::max(1, doc.TextLength()), doc.RunCount(),
              doc.ParagraphCount());
  std::printf("RenderDocument+items  %.3f s  %.1f MB/s  (%ld pages, %ld text items)\n", render,
              inputMb / render, pages, texts);
  std::printf("  of which items      %.3f s  %.1f MB/s (PlayMetafile)\n", play, inputMb / play);
  std::printf(
      "engine memory         %.1f MB above the loaded control (ProcessAfterEachPage on; peak %.1f MB)\n",
      (peakStreaming - rssBefore) / 1024.0, peakStreaming / 1024.0);

  // The engine alone: the same laid-out page played again and again; with ProcessAfterEachPage
  // the memory in use must not grow with the page count.
  {
    qb::TMetafileCanvas canvas(794, 1123, 96);
    qb::TFormatRange fr;
    fr.hdc = fr.hdcTarget = &canvas;
    fr.rc = fr.rcPage = {375, 375, 9000, 12000};
    control.FormatRange(&fr, true);
    control.FormatRange(nullptr, false);
    // Laid out once and closed before the loop, so the loop repeats only the playing and no
    // layout.
    const qb::TMetafile page = canvas.Close();
    TNullWriter engine;
    engine.SetMeasurementUnit(qb::muPixels);
    engine.Preferences().SetShowSetupDialog(false);
    engine.Preferences().SetOpenAfterCreate(false);
    engine.Preferences().SetProcessAfterEachPage(true);
    engine.BeginDoc();
    std::size_t at100 = 0, atEnd = 0;
    const int total = 5000;
    for (int i = 1; i <= total; ++i) {
      engine.PlayMetafileOnPage(page);
      engine.NewPage();
      // The first 100 pages let one-time allocations settle; growth from here to the end is what
      // would show pages being kept. uordblks counts bytes in use on the heap, so freed blocks
      // drop out at once, unlike in the resident size.
      if (i == 100)
        at100 = mallinfo2().uordblks;
    }
    // Read before EndDoc, while the engine still holds whatever it keeps for the pages.
    atEnd = mallinfo2().uordblks;
    engine.EndDoc();
    std::printf("engine alone          %d pages: %.2f MB in use after 100 pages, %.2f MB after %d\n", total,
                at100 / 1048576.0, atEnd / 1048576.0, total);
  }

  auto t4 = std::chrono::steady_clock::now();
  // The peak is not reset before this run, so the one printed also covers the stages since the
  // first run began.
  run(false, pages, texts);
  auto t5 = std::chrono::steady_clock::now();
  std::printf("all pages kept        %.3f s, peak %.1f MB\n", std::chrono::duration<double>(t5 - t4).count(),
              MaxRssKb() / 1024.0);

  // Streaming: nothing of the document is held but the file; the control reads it page by page.
  const std::size_t rtfBytes = rtf.size();
  // Swapping with an empty temporary frees the buffer, where clear() would keep its capacity. The
  // sizes printed later were saved beforehand.
  std::string().swap(text);
  std::string().swap(rtf);
  buffer.reset();
  control.Clear();
  malloc_trim(0);
  auto t6 = std::chrono::steady_clock::now();
  control.OpenFile(rtfFile);
  std::filesystem::remove(rtfFile); // as the conversion does: the open file stays readable
  auto t7 = std::chrono::steady_clock::now();
  // The opening pass leaves free heap behind too; trimming and resetting again keeps it out of the
  // render's peak.
  malloc_trim(0);
  ResetPeakRss();
  const long streamBefore = CurrentRssKb();
  run(true, pages, texts);
  auto t8 = std::chrono::steady_clock::now();
  const long streamPeak = PeakRssKb();
  const double open = std::chrono::duration<double>(t7 - t6).count();
  const double streamRender = std::chrono::duration<double>(t8 - t7).count();
  std::printf("opened file           %zu bytes of RTF, counted in %.3f s (%.1f MB/s)\n", rtfBytes, open,
              inputMb / open);
  // The last figure spreads the input over both passes: 5 MB opened in 0.5 s and rendered in 2 s
  // is 2.5 MB/s for the render but 2.0 with the count.
  std::printf("streamed render+items %.3f s  %.1f MB/s  (%ld pages; %.1f MB/s with the count)\n",
              streamRender, inputMb / streamRender, pages, inputMb / (open + streamRender));
  std::printf("streamed memory       peak %.1f MB (%.1f MB before the render, ProcessAfterEachPage on)\n",
              streamPeak / 1024.0, streamBefore / 1024.0);
  return 0;
}
