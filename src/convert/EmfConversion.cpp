// --to emf: the document path of the page formats, stopped at the page metafiles. The input goes
// through the RTF work file into the rich-text control, which lays it out page by page; each page
// is written as it is, one EMF file per page, the files filled on worker threads.
#include "convert/Converter.h"
#include "convert/DocumentConversion.h"
#include "convert/PageSetup.h"
#include "convert/TextConversion.h"
#include "export/TextBuffer.h"
#include "platform/base/AtomicOutput.h"
#include "platform/base/WorkPool.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"
#include "platform/text/RichEdit.h"

#include <cmath>
#include <memory>
#include <string>
#include <system_error>

namespace qconv {

namespace {

// The render rectangle of the page formats, in pixels, on an A4 page.
constexpr int kLeft = 25, kTop = 25, kRight = 600, kBottom = 800;
constexpr double kA4WidthMM = 210, kA4HeightMM = 297;

long long toTwips(int pixels, int ppi) {
  return static_cast<long long>(pixels) * 1440 / ppi;
}

fs::path pageName(const fs::path& output, int page) {
  fs::path name = output;
  name.replace_filename(output.stem().string() + std::to_string(page) + ".emf");
  return name;
}

class TEmfConverter : public TFormatConverter {
public:
  TFileResult Convert(const fs::path& input, const fs::path& output, const TConversionContext& ctx) override {
    TFileResult result;
    result.input = input;
    const TPageSetup setup = PageSetupFor(ctx, false);
    std::unique_ptr<qb::TTextBuffer> buffer = LoadInput(input, ctx).buffer;
    if (buffer->Empty()) {
      result.outcome = TOutcome::Skipped;
      result.message = input.string() + ": the file is empty, nothing to convert";
      return result;
    }

    qb::TRichEdit control;
    ApplyTextOptions(*buffer, setup, true);
    OpenThroughWorkFile(buffer, control, ctx);
    if (!control.LoadReport().Complete && ctx.warn)
      ctx.warn(input.string() + ": " + control.LoadReport().Message);

    const int ppi = qb::ScreenPPI();
    const int pageW = static_cast<int>(std::lround(kA4WidthMM / 25.4 * ppi));
    const int pageH = static_cast<int>(std::lround(kA4HeightMM / 25.4 * ppi));
    qb::TFormatRange fr;
    qb::TRect rect{static_cast<int>(toTwips(kLeft, ppi)), static_cast<int>(toTwips(kTop, ppi)),
                   static_cast<int>(toTwips(kRight - kLeft, ppi) + toTwips(kLeft, ppi)),
                   static_cast<int>(toTwips(kBottom - kTop, ppi) + toTwips(kTop, ppi))};
    fr.rcPage = rect;
    const int length = control.GetTextLength();

    int position = 0;
    int page = 0;
    // Every page takes its name once the last is written, as the engines' pages do.
    std::vector<std::unique_ptr<qb::TAtomicOutput>> pages;
    // After `pages`: its work ends before their files go. Two pages per thread, as the engines.
    const int threads = ctx.pageThreads > 0 ? ctx.pageThreads : qb::TWorkPool::ThreadsFor(1);
    qb::TWorkPool files(threads, 2 * threads);
    try {
      do {
        qb::TMetafileCanvas canvas(pageW, pageH, ppi);
        fr.hdc = fr.hdcTarget = &canvas;
        fr.rc = rect;
        fr.chrg = {position, -1};
        int next = control.FormatRange(&fr, true);
        qb::TMetafile mf = canvas.Close();
        fs::path name = pageName(output, ++page);
        result.outputs.push_back(name);
        pages.push_back(std::make_unique<qb::TAtomicOutput>(name));
        files.Submit([mf = std::move(mf), path = pages.back()->Path(), name] { mf.SaveToFile(path, name); });
        PageFinished(ctx, page);
        if (next <= position)
          break; // nothing more fits: never loop on the same text
        position = next;
      } while (position < length);
      files.Finish();
      ClaimOutputs(ctx, input, result.outputs);
      const qb::TCommitTogether together;
      for (auto& p : pages)
        p->Commit();
    } catch (const EConversionStopped&) {
      // Nothing of a stopped document stays: the pages not yet committed go with `pages`.
      files.Cancel();
      control.FormatRange(nullptr, false);
      result.outputs.clear();
      result.outcome = TOutcome::Skipped;
      result.stopped = true;
      result.message = "stopped, nothing written";
      return result;
    } catch (...) {
      // No half-converted document stays behind; the pages not yet committed go with `pages`.
      files.Cancel();
      control.FormatRange(nullptr, false);
      throw;
    }
    control.FormatRange(nullptr, false);
    control.Clear();
    result.outcome = TOutcome::Converted;
    WarnOfEarlierPages(
        input, result.outputs, [&](int n) { return pageName(output, n); }, ctx);
    return result;
  }
};

std::vector<TOptionSpec> emfOptions() {
  std::vector<TOptionSpec> o = TextOptionSpecs();
  o.push_back(FormFeedOptionSpec());
  return o;
}

const TConverterRegistration registration(TFormat::EMF, emfOptions(),
                                          [] { return std::make_unique<TEmfConverter>(); });

} // namespace

} // namespace qconv
