// --to emf: the document path of the page formats, stopped at the page metafiles. The input goes
// through the RTF work file into the rich-text control, which lays it out page by page; each page
// is written as it is, one EMF file per page.
#include "convert/Converter.h"
#include "convert/TextConversion.h"
#include "export/TextBuffer.h"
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

// Removes a file when it goes out of scope unless released.
class TFileGuard {
public:
  explicit TFileGuard(fs::path p) : path_(std::move(p)) {}
  TFileGuard(const TFileGuard&) = delete;
  TFileGuard& operator=(const TFileGuard&) = delete;
  ~TFileGuard() {
    std::error_code ec;
    if (!path_.empty())
      fs::remove(path_, ec);
  }

private:
  fs::path path_;
};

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
    std::unique_ptr<qb::TTextBuffer> buffer = LoadInput(input, ctx).buffer;
    if (buffer->Empty()) {
      result.outcome = TOutcome::Skipped;
      result.message = input.string() + ": the file is empty, nothing to convert";
      return result;
    }

    const fs::path workDir = WorkFolder(ctx);
    std::error_code ec;
    fs::create_directories(workDir, ec);
    if (ec)
      throw std::runtime_error("Cannot create the work folder \"" + workDir.string() + "\": " + ec.message());
    const fs::path work = workDir / "print.rtf";
    qb::TRichEdit control;
    {
      TFileGuard workGuard(work);
      buffer->SaveAsRTF(work);
      buffer.reset();         // the control reads the document from here on
      control.OpenFile(work); // as the pages need it; still readable once deleted
    }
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
        mf.SaveToFile(name);
        if (next <= position)
          break; // nothing more fits: never loop on the same text
        position = next;
      } while (position < length);
    } catch (...) {
      // No half-converted document stays behind.
      control.FormatRange(nullptr, false);
      for (const fs::path& p : result.outputs)
        fs::remove(p, ec);
      throw;
    }
    control.FormatRange(nullptr, false);
    control.Clear();
    result.outcome = TOutcome::Converted;
    return result;
  }
};

const TConverterRegistration registration(TFormat::EMF, {}, [] { return std::make_unique<TEmfConverter>(); });

} // namespace

} // namespace qconv
