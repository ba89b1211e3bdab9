#include "convert/DocumentConversion.h"

#include "convert/PageSetup.h"
#include "convert/Settings.h"
#include "convert/TextConversion.h"
#include "platform/text/RichEdit.h"

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace qconv {

namespace {

// Removes the work file on every path out of the conversion.
class TWorkFile {
public:
  explicit TWorkFile(fs::path p) : path_(std::move(p)) {}
  TWorkFile(const TWorkFile&) = delete;
  TWorkFile& operator=(const TWorkFile&) = delete;
  ~TWorkFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// The writers report a failed create or write in their own words, without the system's reason;
// the output folder tells it: one that takes no files, or a full file system.
std::string OutputFolderProblem(const fs::path& output) {
  const fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return std::strerror(errno);
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) == 0 && st.f_bavail == 0)
    return std::strerror(ENOSPC);
  return {};
}

std::string WithOutputCause(std::string message, const fs::path& output) {
  const std::string cause = OutputFolderProblem(output);
  if (cause.empty() || message.find(cause) != std::string::npos)
    return message;
  if (message.find(output.parent_path().string()) == std::string::npos)
    message = output.string() + ": " + message;
  return message + (message.find('\n') != std::string::npos ? "\r\n\r\n" + cause : " (" + cause + ")");
}

} // namespace

void TDocumentConverter::Prepare(const TConversionContext& ctx) {
  if (prepared_)
    return;
  qb::TgtCustomDocumentEngine& engine = Engine();
  engine.SetMeasurementUnit(qb::muPixels);
  engine.Preferences().SetShowSetupDialog(ctx.run == TRunKind::Batch &&
                                          LoadOptions(ctx.dataDir).ShowSetupDialog);
  engine.Preferences().SetOpenAfterCreate(false);
  prepared_ = true;
}

void TDocumentConverter::ConfigureEngine(qb::TgtCustomDocumentEngine& engine, const TConversionContext& ctx) {
  engine.Preferences().SetCalculateVariables(false);
  // Each page goes to the writer when it is finished, so a long source never holds every page's
  // items at once; the files are the same either way.
  engine.Preferences().SetProcessAfterEachPage(true);
}

TFileResult TDocumentConverter::Convert(const fs::path& input, const fs::path& output,
                                        const TConversionContext& ctx) {
  TFileResult r;
  r.input = input;
  qb::TRichEdit control;
  try {
    // A bad page option is reported before anything is read or written.
    const TPageSetup page = PageSetupFor(ctx, true);
    TLoadedInput in = LoadInput(input, ctx);
    r.message = in.warning;
    if (in.buffer->Empty()) {
      r.outcome = TOutcome::Skipped;
      r.message = "empty file, nothing written";
      return r;
    }
    const fs::path workDir = WorkFolder(ctx);
    std::error_code ec;
    fs::create_directories(workDir, ec);
    if (ec)
      throw std::runtime_error("Cannot create the work folder \"" + workDir.string() + "\": " + ec.message());
    {
      TWorkFile work(workDir / "print.rtf");
      ApplyTextOptions(*in.buffer, page, true);
      in.buffer->SaveAsRTF(work.path());
      in.buffer.reset(); // the control reads the document from here on
      // A document whose pages are counted first is read once, whole; else as the pages need it
      // (still readable once the work file is deleted).
      if (page.NeedsPageCount())
        control.LoadFromFile(work.path());
      else
        control.OpenFile(work.path());
    }
    Prepare(ctx);
    qb::TgtCustomDocumentEngine& engine = Engine();
    engine.SetMeasurementUnit(qb::muPixels);
    engine.SetDialogProvider(&dialogs_);
    dialogs_.error = ctx.warn;
    ConfigureEngine(engine, ctx);
    const TPageFrame frame = PageFrameFor(page, RenderRight(ctx), RenderBottom(ctx));
    ApplyPageFrame(engine, frame);
    engine.SetFileName(output.string());
    const TPageBands bands(engine, control, page, frame, input, ctx);
    engine.BeginDoc();
    if (engine.DocState() == qb::dsCancelled) {
      r.outcome = TOutcome::Skipped;
      r.message = "cancelled in the setup dialog";
      return r;
    }
    engine.RenderDocument(control, 0, frame.areaLeft, frame.areaTop, frame.areaRight, frame.areaBottom, -1,
                          0xFFFFFF);
    engine.EndDoc();
    control.Clear();
    for (const std::string& f : engine.OutputFiles())
      r.outputs.emplace_back(f);
    r.outcome = TOutcome::Converted;
  } catch (const qb::EFileCreateError& e) {
    r.outcome = TOutcome::Failed;
    r.message = WithOutputCause((e.Path().empty() ? output.string() : e.Path()) + ": " + e.what(), output);
  } catch (const std::exception& e) {
    r.outcome = TOutcome::Failed;
    r.message = WithOutputCause(e.what(), output);
  }
  return r;
}

} // namespace qconv
