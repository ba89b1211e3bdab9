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

// The context's page events on the engine for one document, after the handler assigned before:
// progress, the event pump, and the stop flag, which ends the document by raising.
class TPageEvents {
public:
  TPageEvents(qb::TgtCustomDocumentEngine& engine, const TConversionContext& ctx)
      : engine_(engine), saved_(engine.OnAfterEndPage) {
    if (!ctx.pageDone && !ctx.pump && !ctx.stop)
      return;
    engine.OnAfterEndPage = [this, &ctx](qb::TgtCustomDocumentEngine& sender) {
      if (saved_)
        saved_(sender);
      PageFinished(ctx, ++pages_);
    };
  }
  ~TPageEvents() { engine_.OnAfterEndPage = saved_; }
  TPageEvents(const TPageEvents&) = delete;
  TPageEvents& operator=(const TPageEvents&) = delete;

private:
  qb::TgtCustomDocumentEngine& engine_;
  qb::TgtNotifyEvent saved_;
  int pages_ = 0;
};

// The dialog provider answers for this context while the document is made.
class TContextScope {
public:
  TContextScope(TContextDialogProvider& p, const TConversionContext& ctx) : p_(p) { p_.ctx = &ctx; }
  ~TContextScope() { p_.ctx = nullptr; }
  TContextScope(const TContextScope&) = delete;
  TContextScope& operator=(const TContextScope&) = delete;

private:
  TContextDialogProvider& p_;
};

bool StopRequested(const TConversionContext& ctx) {
  return ctx.stop && ctx.stop->load();
}

} // namespace

void PageFinished(const TConversionContext& ctx, int pages) {
  if (ctx.pageDone)
    ctx.pageDone(pages);
  if (ctx.pump)
    ctx.pump();
  if (ctx.stop && ctx.stop->load())
    throw EConversionStopped();
}

int TContextDialogProvider::ShowSetupDialog(qb::TgtCustomDocumentEngine& engine) {
  return ctx && ctx->dialogs ? ctx->dialogs->ShowSetupDialog(engine) : qb::mrOk;
}

void TContextDialogProvider::ShowErrorBox(const std::string& message) {
  if (!ctx)
    return;
  if (ctx->error)
    ctx->error(message);
  else if (ctx->dialogs)
    ctx->dialogs->ShowErrorBox(message);
  else if (ctx->warn)
    ctx->warn(message);
}

void OpenThroughWorkFile(std::unique_ptr<qb::TTextBuffer>& buffer, qb::TRichEdit& control,
                         const TConversionContext& ctx, bool whole) {
  const fs::path workDir = WorkFolder(ctx);
  std::error_code ec;
  fs::create_directories(workDir, ec);
  if (ec)
    throw std::runtime_error("Cannot create the work folder \"" + workDir.string() + "\": " + ec.message());
  TWorkFile work(workDir / "print.rtf");
  buffer->SaveAsRTF(work.path());
  // The input's text is the user's: the work file is theirs alone.
  fs::permissions(work.path(), fs::perms::owner_read | fs::perms::owner_write, ec);
  buffer.reset(); // the control reads the document from here on
  if (ctx.pump)
    ctx.pump(); // a long text takes a while to write: the window gets a turn before it is read
  if (whole)
    control.LoadFromFile(work.path());
  else
    control.OpenFile(work.path()); // as the pages need it; still readable once the work file is deleted
}

void WarnOfEarlierPages(const fs::path& input, const std::vector<fs::path>& outputs,
                        const std::function<fs::path(int page)>& pageName, const TConversionContext& ctx) {
  if (outputs.empty() || !ctx.warn || outputs.front() != pageName(1))
    return;
  int pages = 0;
  for (const fs::path& o : outputs)
    pages += o.extension() == outputs.front().extension();
  std::error_code ec;
  int last = pages;
  while (fs::exists(pageName(last + 1), ec))
    ++last;
  if (last == pages)
    return;
  const std::string range = pageName(pages + 1).filename().string() +
                            (last > pages + 1 ? " ... " + pageName(last).filename().string() : "");
  ctx.warn(input.string() + ": " + range + " of an earlier conversion " + (last > pages + 1 ? "are" : "is") +
           " still in " + (outputs.front().has_parent_path() ? outputs.front().parent_path().string() : ".") +
           "; this document has " + std::to_string(pages) + " page" + (pages == 1 ? "" : "s"));
}

void TDocumentConverter::Prepare(const TConversionContext& ctx) {
  if (prepared_)
    return;
  qb::TgtCustomDocumentEngine& engine = Engine();
  engine.SetMeasurementUnit(qb::muPixels);
  engine.Preferences().SetShowSetupDialog(ctx.run == TRunKind::Batch &&
                                          LoadOptions(ctx.dataDir).ShowSetupDialog);
  engine.Preferences().SetOpenAfterCreate(false);
  engine.SetDialogProvider(&dialogs_);
  InitEngine(engine);
  prepared_ = true;
}

void TDocumentConverter::CheckOptions(const TConversionContext& ctx) {
  PageSetupFor(ctx, true);
  Prepare(ctx);
  ConfigureEngine(Engine(), ctx);
}

void TDocumentConverter::InitEngine(qb::TgtCustomDocumentEngine& engine) {
  engine.Preferences().SetCalculateVariables(false);
  // Each page goes to the writer when it is finished, so a long source never holds every page's
  // items at once; the files are the same either way.
  engine.Preferences().SetProcessAfterEachPage(true);
}

TFileResult TDocumentConverter::Convert(const fs::path& input, const fs::path& output,
                                        const TConversionContext& ctx) {
  return ConvertDocument(TSource{&input, nullptr}, output, ctx);
}

TFileResult TDocumentConverter::ConvertText(const TTextInput& input, const fs::path& output,
                                            const TConversionContext& ctx) {
  return ConvertDocument(TSource{nullptr, &input}, output, ctx);
}

TFileResult TDocumentConverter::ConvertDocument(const TSource& source, const fs::path& output,
                                                const TConversionContext& ctx) {
  TFileResult r;
  const fs::path input = source.Name();
  r.input = input;
  qb::TRichEdit control;
  try {
    // A bad page option is reported before anything is read or written.
    const TPageSetup setup = PageSetupFor(ctx, true);
    // The steps before the first page are long for a long text: the window gets a turn between them.
    auto pump = [&ctx] {
      if (ctx.pump)
        ctx.pump();
    };
    TLoadedInput in = LoadInput(source, ctx);
    pump();
    r.message = in.warning;
    if (in.buffer->Empty()) {
      r.outcome = TOutcome::Skipped;
      r.message = "empty file, nothing written";
      return r;
    }
    ApplyTextOptions(*in.buffer, setup, true);
    // A document whose pages are counted first is read once, whole.
    OpenThroughWorkFile(in.buffer, control, ctx, setup.NeedsPageCount());
    pump();
    Prepare(ctx);
    qb::TgtCustomDocumentEngine& engine = Engine();
    engine.SetMeasurementUnit(qb::muPixels);
    const TContextScope scope(dialogs_, ctx);
    ConfigureEngine(engine, ctx);
    const TPageFrame frame = PageFrameFor(setup, RenderRight(ctx), RenderBottom(ctx));
    ApplyPageFrame(engine, frame);
    engine.OnCommitOutputs = [&](const std::vector<std::string>& files) {
      ClaimOutputs(ctx, input, std::vector<fs::path>(files.begin(), files.end()));
    };
    // The check belongs to this conversion only: the engine outlives it.
    struct TClearClaim {
      qb::TgtCustomDocumentEngine& e;
      ~TClearClaim() { e.OnCommitOutputs = nullptr; }
    } clearClaim{engine};
    engine.SetFileName(output.string());
    engine.SetWorkerThreads(ctx.pageThreads);
    if (StopRequested(ctx))
      throw EConversionStopped();
    const TPageEvents events(engine, ctx);
    const TPageBands bands(engine, control, setup, frame, input, ctx);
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
    WarnOfEarlierPages(
        input, r.outputs, [&](int page) { return fs::path(engine.PageFileName(page)); }, ctx);
  } catch (const EConversionStopped&) {
    r.outcome = TOutcome::Skipped;
    r.stopped = true;
    r.message = "stopped, nothing written";
  } catch (const qb::EFileCreateError& e) {
    r.outcome = TOutcome::Failed;
    const std::string file = (e.Path().empty() ? output.string() : e.Path()) + ": " + e.what();
    // The system's reason, when the engine got one, is the cause; else the folder may tell it.
    r.message = e.Cause().empty() ? WithOutputCause(file, output) : file + "\r\n\r\n" + e.Cause();
  } catch (const std::exception& e) {
    r.outcome = TOutcome::Failed;
    r.message = WithOutputCause(e.what(), output);
  }
  return r;
}

} // namespace qconv
