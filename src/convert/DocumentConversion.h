#pragma once
// The document path shared by every page format: the input is saved as RTF to the work file,
// loaded into the rich-text control and laid out into pages by the format's engine, which writes
// the outputs. Format converters derive from TDocumentConverter and provide the engine.
#include "convert/Converter.h"
#include "convert/TextConversion.h"
#include "docengine/gtCstDocEng.h"
#include "export/TextBuffer.h"
#include "platform/text/RichEdit.h"

#include <stdexcept>

namespace qconv {

// The engine's dialogs during one conversion: the setup dialog is the context's (or none: the
// document goes ahead with the run's options), error boxes go to its error sink.
class TContextDialogProvider : public qb::TgtDialogProvider {
public:
  const TConversionContext* ctx = nullptr;
  int ShowSetupDialog(qb::TgtCustomDocumentEngine& engine) override;
  void ShowErrorBox(const std::string& message) override;
};

// Raised from a page event when the context's stop flag is set; the engine then removes the
// document's files.
class EConversionStopped : public std::runtime_error {
public:
  EConversionStopped() : std::runtime_error("stopped") {}
};

// A page of the document is done (the pages so far): progress, the event pump, and
// EConversionStopped when the context's stop flag is set.
void PageFinished(const TConversionContext& ctx, int pages);

// Saves the text as RTF to the work file "print.rtf" of WorkFolder(ctx) (owner-only), opens it in
// the control and deletes it; the buffer is released. Throws naming the folder or the file.
// whole: the control reads the document at once, not as the pages need it.
void OpenThroughWorkFile(std::unique_ptr<qb::TTextBuffer>& buffer, qb::TRichEdit& control,
                         const TConversionContext& ctx, bool whole = false);

// Page files of an earlier, longer document of the same name stay beside the new pages (the run
// deletes nothing it did not write): the user hears which. pageName gives the name of a page.
void WarnOfEarlierPages(const fs::path& input, const std::vector<fs::path>& outputs,
                        const std::function<fs::path(int page)>& pageName, const TConversionContext& ctx);

class TDocumentConverter : public TFormatConverter {
public:
  TFileResult Convert(const fs::path& input, const fs::path& output, const TConversionContext& ctx) override;
  TFileResult ConvertText(const TTextInput& input, const fs::path& output,
                          const TConversionContext& ctx) override;
  // Creates the engine on first use: `muPixels`, open-after off, the setup dialog off for a single
  // file and "Show Setup Dialog" for a batch, and the settings an absent option stands for. An
  // engine that exists keeps its preferences and settings.
  void Prepare(const TConversionContext& ctx) override;
  void CheckOptions(const TConversionContext& ctx) override;
  qb::TgtCustomDocumentEngine* DocumentEngine() override { return prepared_ ? &Engine() : nullptr; }

protected:
  // One document from either source; formats that add to the document path wrap it.
  virtual TFileResult ConvertDocument(const TSource& source, const fs::path& output,
                                      const TConversionContext& ctx);
  // The format's engine, created on first use and kept for the session.
  virtual qb::TgtCustomDocumentEngine& Engine() = 0;
  // Right and bottom edges of the usual text area in pixels (PDF reads its own from
  // Options.ini); page options may lay the text out from the paper instead.
  virtual double RenderRight(const TConversionContext& ctx) { return 600; }
  virtual double RenderBottom(const TConversionContext& ctx) { return 800; }
  // Once, when the engine is created: every setting the run's options reach gets the value an
  // absent option stands for. The base turns variables in text off, so that source text comes out
  // as it went in, and hands each page to the writer when it is finished.
  virtual void InitEngine(qb::TgtCustomDocumentEngine& engine);
  // Before each document: the options the run gives, and only those, so what a setup dialog or an
  // earlier document set stays for the session. A bad value throws before any file is written.
  virtual void ConfigureEngine(qb::TgtCustomDocumentEngine& engine, const TConversionContext& ctx) {}

private:
  TContextDialogProvider dialogs_;
  bool prepared_ = false;
};

} // namespace qconv
