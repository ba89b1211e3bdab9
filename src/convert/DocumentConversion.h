#pragma once
// The document path shared by every page format: the input is saved as RTF to the work file,
// loaded into the rich-text control and laid out into pages by the format's engine, which writes
// the outputs. Format converters derive from TDocumentConverter and provide the engine.
#include "convert/Converter.h"
#include "docengine/gtCstDocEng.h"

#include <functional>

namespace qconv {

// Answers the engine's setup dialog without asking: the options of the run are applied (by the
// callback) and the document goes ahead.
class TOptionsDialogProvider : public qb::TgtDialogProvider {
public:
  std::function<void(qb::TgtCustomDocumentEngine&)> apply;
  std::function<void(const std::string&)> error; // the engine's error boxes
  int ShowSetupDialog(qb::TgtCustomDocumentEngine& engine) override {
    if (apply)
      apply(engine);
    return qb::mrOk;
  }
  void ShowErrorBox(const std::string& message) override {
    if (error)
      error(message);
  }
};

class TDocumentConverter : public TFormatConverter {
public:
  TFileResult Convert(const fs::path& input, const fs::path& output, const TConversionContext& ctx) override;
  // Creates the engine on first use: `muPixels`, open-after off, the setup dialog off for a single
  // file and "Show Setup Dialog" for a batch. An engine that exists keeps its preferences.
  void Prepare(const TConversionContext& ctx) override;

protected:
  // The format's engine, created on first use and kept for the session.
  virtual qb::TgtCustomDocumentEngine& Engine() = 0;
  // Right and bottom edges of the usual text area in pixels (PDF reads its own from
  // Options.ini); page options may lay the text out from the paper instead.
  virtual double RenderRight(const TConversionContext& ctx) { return 600; }
  virtual double RenderBottom(const TConversionContext& ctx) { return 800; }
  // Before each document: the run's options. The base turns variables in text off, so that source
  // text comes out as it went in.
  virtual void ConfigureEngine(qb::TgtCustomDocumentEngine& engine, const TConversionContext& ctx);

  TOptionsDialogProvider dialogs_;

private:
  bool prepared_ = false;
};

} // namespace qconv
