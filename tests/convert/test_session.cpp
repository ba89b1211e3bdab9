// The session as the desktop program uses it: an editor's text in memory, the engines behind the
// converters with settings that stay between documents, the context's dialogs, error sink, event
// pump, page progress and stop flag, and the preferences each creating command gives an engine.
#include "convert/Session.h"
#include "convert/Settings.h"
#include "docengine/gtCstDocEng.h"
#include "image/gtSVGEng.h"
#include "pdf/gtCstPDFEng.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

using namespace qconv;
using qtest::readFile;
using qtest::TempDir;
using qtest::writeFile;

namespace {

// Drives one TConversionSession through a series of documents, as an editor would, and checks what
// stays and what does not. Engines are created by the first conversion to a format and keep their
// settings and preferences afterwards, while options, callbacks and dialogs come with the context
// of each call. Several tests therefore depend on the order of their conversions. Byte comparisons
// are possible because Fixture fixes the document date, and the generated source contains
// characters that HTML and SVG have to escape.
std::string source(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i)
    text += "int value_" + std::to_string(i) + " = " + std::to_string(i * 7) + "; /* <note> & \"q\" */\r\n";
  return text;
}

// The data folder lies below the temporary folder, apart from inputs and outputs, so tests can
// list the latter without meeting settings or work files.
struct Fixture {
  TempDir dir{"session"};
  TConversionSession session;
  std::vector<std::string> warnings;

  Fixture() { fs::create_directories(dir / "data"); }
  // Returns a new context to which a test adds its own callbacks. The warn callback points at the
  // fixture, which must outlive the context.
  TConversionContext Context() {
    TConversionContext ctx;
    ctx.dataDir = dir / "data";
    ctx.workDir = ctx.dataDir / "Printer";
    ctx.documentDate = 1700000000;
    ctx.warn = [this](const std::string& w) { warnings.push_back(w); };
    return ctx;
  }
  // Replaces the whole file, so a key left out of a later call is gone and reads as its default.
  void Options(const std::string& general) {
    writeFile(dir / "data" / "Options.ini", "[General]\r\n" + general);
  }
};

// Answers the setup dialog as told and records what it was asked.
class TRecordingDialogs : public qb::TgtDialogProvider {
public:
  int answer = qb::mrOk;
  // Borrowed pointers to the session's engines, kept to count the dialogs and to tell which engine
  // asked; they are valid as long as the session is.
  std::vector<qb::TgtCustomDocumentEngine*> asked;
  // Runs while the dialog counts as open, so a test can change the engine as a user would, before
  // the answer goes back.
  std::function<void(qb::TgtCustomDocumentEngine&)> during;
  std::vector<std::string> errors;
  int ShowSetupDialog(qb::TgtCustomDocumentEngine& engine) override {
    asked.push_back(&engine);
    if (during)
      during(engine);
    return answer;
  }
  void ShowErrorBox(const std::string& message) override { errors.push_back(message); }
};

// Gives -1 when no page count is found.
int pdfPages(const fs::path& pdf) {
  qtest::RunResult r = qtest::run({"pdfinfo", pdf.string()});
  std::smatch m;
  return std::regex_search(r.out, m, std::regex("Pages: +(\\d+)")) ? std::stoi(m[1]) : -1;
}

// rfind with position 0 can match only at the start of the name, so this tests for a prefix.
bool anyFileLike(const fs::path& dir, const std::string& stem) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(stem, 0) == 0)
      return true;
  return false;
}

} // namespace

TEST(Session, AnEditorsTextGivesTheBytesOfItsFile) {
  Fixture f;
  const fs::path file = f.dir / "code.c";
  writeFile(file, source(90));
  // The text comes with the name of its file, which supplies titles and the reported input. The
  // text itself is the same as on disk.
  const TTextInput text{source(90), file.string()};
  for (TFormat format : {TFormat::HTML, TFormat::RTF, TFormat::PDF, TFormat::Excel, TFormat::Lotus,
                         TFormat::QuattroPro, TFormat::Bitmap, TFormat::PNG, TFormat::JPG, TFormat::SVG}) {
    const std::string ext(FormatInfo(format).extension);
    SCOPED_TRACE(ext);
    // The file's side gets a new session for each format, while the text's side keeps one for all,
    // so leftovers from an earlier format would show as a difference.
    TConversionSession fromFile;
    TFileResult a = fromFile.ConvertFile(format, file, f.dir / ("file" + ext), f.Context());
    TFileResult b = f.session.ConvertText(format, text, f.dir / ("text" + ext), f.Context());
    ASSERT_EQ(a.outcome, TOutcome::Converted) << a.message;
    ASSERT_EQ(b.outcome, TOutcome::Converted) << b.message;
    EXPECT_EQ(b.input, file);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(a.outputs.size(), b.outputs.size());
    for (std::size_t i = 0; i < a.outputs.size(); ++i) {
      std::string bytes = readFile(b.outputs[i]);
      // SVG pages name their picture files.
      const std::string stemA = a.outputs[i].stem().string(), stemB = b.outputs[i].stem().string();
      // The outputs are called "file" and "text", so a page that mentions its picture as "text1"
      // is rewritten to "file1" before the comparison. The search goes on behind the inserted
      // name.
      if (format == TFormat::SVG)
        for (std::size_t p = 0; (p = bytes.find(stemB, p)) != std::string::npos; p += stemA.size())
          bytes.replace(p, stemB.size(), stemA);
      EXPECT_EQ(readFile(a.outputs[i]), bytes) << b.outputs[i];
    }
    // No conversion may leave its intermediate RTF in the work folder, whichever format it was
    // for.
    EXPECT_FALSE(fs::exists(f.dir / "data" / "Printer" / "print.rtf"));
  }
  // The HTML carries the title the file gives.
  EXPECT_NE(readFile(f.dir / "text.html").find(file.string()), std::string::npos);
}

TEST(Session, EngineSettingsStayBetweenDocumentsAndOptionsAreAnOverlay) {
  Fixture f;
  const TTextInput text{source(5), "code.c"};
  EXPECT_EQ(f.session.Engine(TFormat::PDF), nullptr) << "no engine before its first conversion";
  ASSERT_EQ(f.session.ConvertText(TFormat::PDF, text, f.dir / "a.pdf", f.Context()).outcome,
            TOutcome::Converted);
  // Compression is on by default. This makes its absence in the next document meaningful.
  EXPECT_NE(readFile(f.dir / "a.pdf").find("/FlateDecode"), std::string::npos);
  // The general engine type has no compression setting, so the pointer is cast to the PDF engine;
  // the cast also proves the type.
  auto* pdf = dynamic_cast<qb::TgtCustomPDFEngine*>(f.session.Engine(TFormat::PDF));
  ASSERT_NE(pdf, nullptr);
  // A conversion creates the engine of its own format and no other.
  EXPECT_EQ(f.session.Engine(TFormat::HTML), nullptr);

  // What a setup dialog sets stays for the next documents.
  pdf->Compression.Enabled = false;
  ASSERT_EQ(f.session.ConvertText(TFormat::PDF, text, f.dir / "b.pdf", f.Context()).outcome,
            TOutcome::Converted);
  EXPECT_EQ(readFile(f.dir / "b.pdf").find("/FlateDecode"), std::string::npos);
  // The conversion must not write a default back over what was set.
  EXPECT_FALSE(pdf->Compression.Enabled);

  // An option given changes only its own setting.
  TConversionContext ctx = f.Context();
  ctx.options = {{"background-color", "FF8000"}};
  ASSERT_EQ(f.session.ConvertText(TFormat::PDF, text, f.dir / "c.pdf", ctx).outcome, TOutcome::Converted);
  const std::string c = readFile(f.dir / "c.pdf");
  EXPECT_EQ(c.find("/FlateDecode"), std::string::npos);
  // The colour command is readable in the file because compression is still off from the change
  // above. One document thus shows both the kept setting and the new option.
  EXPECT_NE(c.find("1.0000 0.5020 0.0000 rg"), std::string::npos);
  EXPECT_EQ(f.session.Engine(TFormat::PDF), pdf) << "one engine for the session";
}

// An engine takes its preferences from the command that first needs it, so each part below uses a
// format the session has not met yet. The order of the conversions is what is being tested.
TEST(Session, PreferencesFollowTheCommandThatCreatedTheEngine) {
  Fixture f;
  f.Options("Show Setup Dialog=1\r\nOpen After Export=0\r\n");
  const TTextInput text{"x\r\n", "x.txt"};
  TRecordingDialogs dialogs;
  TConversionContext ctx = f.Context();
  ctx.dialogs = &dialogs;

  // Created by the Single File tab: no setup dialog, also in a later batch.
  ASSERT_EQ(f.session.ConvertText(TFormat::PNG, text, f.dir / "x.png", ctx).outcome, TOutcome::Converted);
  writeFile(f.dir / "in.txt", "y\r\n");
  // The batch finds the PNG engine already there and inherits its silence, although the settings
  // ask for a dialog.
  f.session.RunBatch(TFormat::PNG, {(f.dir / "in.txt").string()}, ctx);
  EXPECT_FALSE(f.session.Engine(TFormat::PNG)->Preferences().ShowSetupDialog());
  EXPECT_TRUE(dialogs.asked.empty());

  // Created by a batch: "Show Setup Dialog", also in a later single-file conversion.
  f.session.RunBatch(TFormat::JPG, {(f.dir / "in.txt").string()}, ctx);
  ASSERT_EQ(f.session.ConvertText(TFormat::JPG, text, f.dir / "x.jpg", ctx).outcome, TOutcome::Converted);
  // One dialog for the batch and one for the single file after it.
  EXPECT_EQ(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked.back(), f.session.Engine(TFormat::JPG));

  // PDF on the Single File tab reads both from the settings on every conversion.
  ASSERT_EQ(f.session.ConvertText(TFormat::PDF, text, f.dir / "x.pdf", ctx).outcome, TOutcome::Converted);
  EXPECT_EQ(dialogs.asked.back(), f.session.Engine(TFormat::PDF));
  // The engine exists by now, so a changed result can come only from reading the settings again.
  f.Options("Show Setup Dialog=0\r\n");
  ASSERT_EQ(f.session.ConvertText(TFormat::PDF, text, f.dir / "x.pdf", ctx).outcome, TOutcome::Converted);
  // Still three: two for JPG and one for the first PDF. The second PDF asked nothing.
  EXPECT_EQ(dialogs.asked.size(), 3u);
  EXPECT_FALSE(f.session.Engine(TFormat::PDF)->Preferences().OpenAfterCreate());
}

TEST(Session, SetupDialogCancelAndErrorBoxesReachTheContext) {
  Fixture f;
  f.Options("Show Setup Dialog=1\r\n");
  TRecordingDialogs dialogs;
  // Cancelling counts as skipping the file, not as a failure, and the file still has its entry in
  // the batch result.
  dialogs.answer = qb::mrCancel;
  TConversionContext ctx = f.Context();
  ctx.dialogs = &dialogs;
  writeFile(f.dir / "in.txt", source(3));
  TBatchResult batch = f.session.RunBatch(TFormat::SVG, {(f.dir / "in.txt").string()}, ctx);
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_EQ(batch.files[0].outcome, TOutcome::Skipped);
  // SVG pages are numbered behind the stem, so the first page of in.txt would start with "in1".
  EXPECT_FALSE(anyFileLike(f.dir.path(), "in1"));

  // The engine's error box (a picture format SVG cannot embed) goes to the sink, then to the dialogs.
  dialogs.answer = qb::mrOk;
  // The format is set during the dialog because that is the last moment before the engine starts
  // its work.
  dialogs.during = [](qb::TgtCustomDocumentEngine& e) { e.ImageSettings().SetOutputImageFormat(qb::ifGIF); };
  std::vector<std::string> sink;
  ctx.error = [&](const std::string& m) { sink.push_back(m); };
  f.session.RunBatch(TFormat::SVG, {(f.dir / "in.txt").string()}, ctx);
  // While an error sink is set it takes the message alone, and the dialogs see none.
  ASSERT_EQ(sink.size(), 1u);
  EXPECT_TRUE(dialogs.errors.empty());
  // Without a sink the same message has to reach the dialogs; the comparison below checks its
  // wording as well.
  ctx.error = nullptr;
  f.session.RunBatch(TFormat::SVG, {(f.dir / "in.txt").string()}, ctx);
  EXPECT_EQ(dialogs.errors, sink);
  // The dialog chose GIF both times, yet the engine ends up with JPEG: the refused format is
  // replaced, not kept.
  EXPECT_EQ(f.session.Engine(TFormat::SVG)->ImageSettings().OutputImageFormat(), qb::ifJPEG);
}

TEST(Session, PageProgressPumpAndStopBetweenPages) {
  QTEST_REQUIRE_TOOL("pdfinfo", "poppler-utils");
  Fixture f;
  const TTextInput text{source(200), "long.c"};
  for (TFormat format : {TFormat::PDF, TFormat::PNG, TFormat::Excel}) {
    const std::string ext(FormatInfo(format).extension);
    SCOPED_TRACE(ext);
    std::vector<int> pages;
    int pumped = 0;
    TConversionContext ctx = f.Context();
    ctx.pageDone = [&](int n) { pages.push_back(n); };
    ctx.pump = [&] { ++pumped; };
    TFileResult done = f.session.ConvertText(format, text, f.dir / ("all" + ext), ctx);
    ASSERT_EQ(done.outcome, TOutcome::Converted) << done.message;
    // At least three pages are needed, so that a stop after the second really cuts the document
    // short.
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages.front(), 1);
    // The last number equals the count of calls. Together with a first number of 1, this catches
    // skipped or repeated pages.
    EXPECT_EQ(pages.back(), static_cast<int>(pages.size()));
    // Once after each page, and between the steps before the first.
    EXPECT_EQ(pumped, static_cast<int>(pages.size()) + 3);

    // A stop after the second page ends the document.
    const std::string stem = "stop_" + std::string(FormatInfo(format).cliName);
    // The name the first output would get: formats with one file per page add 1 to the stem, the
    // others use the stem itself. An existing file there shows whether a stopped run touches it.
    const fs::path older = f.dir / (stem + (FormatInfo(format).pageFiles ? "1" : "") + ext);
    writeFile(older, "older");
    std::atomic<bool> stop{false};
    ctx.stop = &stop;
    // The flag is raised from inside the page callback, so the stop falls at a known place and
    // does not depend on timing.
    ctx.pageDone = [&](int n) {
      if (n == 2)
        stop = true;
    };
    TFileResult stopped = f.session.ConvertText(format, text, f.dir / (stem + ext), ctx);
    EXPECT_EQ(stopped.outcome, TOutcome::Skipped);
    // Skipped is also the outcome of a cancelled dialog; this flag tells the two apart.
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.outputs.empty());
    // Nothing of the stopped document is left, and the file it would have replaced is as it was.
    std::vector<fs::path> left;
    // Lists everything that begins with the stem, so partial pages and temporary files named after
    // the output are caught too.
    for (const auto& e : fs::directory_iterator(f.dir.path()))
      if (e.path().filename().string().rfind(stem, 0) == 0)
        left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{older});
    EXPECT_EQ(readFile(older), "older");

    // The engine goes on with the next document.
    stop = false;
    // The old callback would raise the flag again at page 2, so it has to go before the next
    // conversion.
    ctx.pageDone = nullptr;
    ASSERT_EQ(f.session.ConvertText(format, text, f.dir / ("again" + ext), ctx).outcome, TOutcome::Converted);
  }
  // The document after a stop has to be complete, not merely reported as converted.
  EXPECT_EQ(pdfPages(f.dir / "again.pdf"), pdfPages(f.dir / "all.pdf"));
}

TEST(Session, PdfPageSizeOfZeroOrLessReadsAsTheDefault) {
  QTEST_REQUIRE_TOOL("pdfinfo", "poppler-utils");
  Fixture f;
  const TTextInput text{source(60), "code.c"};
  ASSERT_EQ(f.session.ConvertText(TFormat::PDF, text, f.dir / "default.pdf", f.Context()).outcome,
            TOutcome::Converted);
  // Covers zero and negative values, for both sides and for the width alone with the height left
  // out.
  for (const char* size : {"PDF Page Width=0\r\nPDF Page Height=-5\r\n", "PDF Page Width=-1\r\n"}) {
    f.Options(size);
    ASSERT_EQ(f.session.ConvertText(TFormat::PDF, text, f.dir / "zero.pdf", f.Context()).outcome,
              TOutcome::Converted);
    // Equal bytes say more than an equal page size: nothing else in the file may depend on the odd
    // setting.
    EXPECT_EQ(readFile(f.dir / "zero.pdf"), readFile(f.dir / "default.pdf")) << size;
  }
  // The default is put in when the value is used, not when it is loaded, so saving the settings
  // again would not alter them.
  EXPECT_EQ(LoadOptions(f.dir / "data").PdfPageWidth, -1) << "the setting itself is kept as written";
}

TEST(Session, ConvertToHtmlWaitsForTheFormatterPumpingEvents) {
  Fixture f;
  const fs::path data = f.dir / "data";
  const TTextInput text{"int x;\r\n", "a.c"};
  int pumped = 0;
  TConversionContext ctx = f.Context();
  ctx.pump = [&] { ++pumped; };

  // A formatter that takes a while: the wait pumps meanwhile and the report is deleted after it.
  writeFile(data / "tidy",
            "#!/bin/sh\nsleep 0.35\necho '<html>indented</html>' > \"${10}\"\necho report > \"$4\"\n");
  // The script must be executable to stand in for the formatter. It takes the report's path as its
  // fourth argument and the output as its tenth, which the shell needs in braces because $10 would
  // mean $1 followed by a 0. The later scripts are written over this file and rely on its
  // permissions staying.
  fs::permissions(data / "tidy", fs::perms::owner_all);
  TConversionSession::THtmlWorkFile r = f.session.ConvertTextToWorkFile(text, ctx);
  ASSERT_EQ(r.file.outcome, TOutcome::Converted) << r.file.message;
  EXPECT_TRUE(r.formatter.reported);
  EXPECT_TRUE(r.formatter.notices.empty());
  // A lower bound, since the number of calls during the wait depends on the machine.
  EXPECT_GE(pumped, 3);
  EXPECT_EQ(r.file.outputs, std::vector<fs::path>{HtmlWorkFile(data)});
  // The content is what the script wrote, so the formatter has replaced the converter's HTML in
  // the work file.
  EXPECT_EQ(readFile(HtmlWorkFile(data)), "<html>indented</html>\n");
  // The report is read and then removed; "reported" above is what remains of it.
  EXPECT_FALSE(fs::exists(data / "err.txt"));

  // One that writes no report: the caller hears so.
  writeFile(data / "tidy", "#!/bin/sh\nexit 0\n");
  r = f.session.ConvertTextToWorkFile(text, ctx);
  // A formatter that ends normally but leaves no report still counts as not having reported.
  EXPECT_FALSE(r.formatter.reported);
  ASSERT_EQ(r.formatter.notices.size(), 1u);
  EXPECT_NE(r.formatter.notices[0].find("without writing its report"), std::string::npos);

  // The batch's formatter run pumps the same events.
  writeFile(data / "tidy", "#!/bin/sh\nsleep 0.25\necho report > \"$4\"\n");
  writeFile(f.dir / "in.txt", "y\r\n");
  // Reset so that the count below belongs to the batch alone.
  pumped = 0;
  TBatchResult batch = f.session.RunBatch(TFormat::HTML, {(f.dir / "in.txt").string()}, ctx);
  EXPECT_TRUE(batch.notices.empty()) << batch.notices.front();
  EXPECT_GE(pumped, 2);
}

TEST(Session, OutputFileNamesAreTheNamesTheEnginesWrite) {
  Fixture f;
  const TTextInput text{source(70), "code.c"};
  // Each pair holds the name chosen and the first file expected. PDF puts its own extension in
  // place of any other, so b.txt becomes b.pdf. Excel, Lotus and RTF keep an extension that is
  // there, and Excel adds one to a bare name. PNG and SVG set the page number before the
  // extension, so a.svg becomes a1.svg.
  const std::pair<TFormat, std::vector<std::pair<std::string, std::string>>> cases[] = {
      {TFormat::PDF, {{"a", "a.pdf"}, {"b.txt", "b.pdf"}, {"c.PDF", "c.pdf"}}},
      {TFormat::Excel, {{"a", "a.xls"}, {"b.txt", "b.txt"}, {"c.XLS", "c.XLS"}}},
      {TFormat::Lotus, {{"a", "a.wk1"}, {"b.wk1", "b.wk1"}}},
      {TFormat::PNG, {{"a", "a1.png"}, {"b.txt", "b1.png"}}},
      {TFormat::SVG, {{"a.svg", "a1.svg"}}},
      {TFormat::RTF, {{"a.doc", "a.doc"}}},
  };
  for (const auto& [format, names] : cases)
    for (const auto& [chosen, first] : names) {
      SCOPED_TRACE(chosen);
      // One folder per format, because the same chosen names come up under several of them.
      const fs::path out = f.dir / ("out-" + std::string(FormatInfo(format).cliName)) / chosen;
      fs::create_directories(out.parent_path());
      // Asked before converting, as a program would that wants to warn about overwriting a file;
      // the result is then held against what the engine really wrote.
      EXPECT_EQ(OutputFileName(format, out), out.parent_path() / first);
      TFileResult r = f.session.ConvertText(format, text, out, f.Context());
      ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
      EXPECT_EQ(r.outputs.front(), OutputFileName(format, out));
      // The source is long enough for a second page; with a single output, at(1) would throw and
      // fail the test.
      if (FormatInfo(format).pageFiles)
        EXPECT_EQ(r.outputs.at(1), OutputFileName(format, out, 2));
    }
}
