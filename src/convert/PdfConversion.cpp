// --to pdf: the document path into the PDF engine, with the page size from Options.ini and the
// run's options for fonts, compression, encryption and the page background.
#include "convert/DocumentConversion.h"
#include "convert/OptionValues.h"
#include "convert/PageSetup.h"
#include "convert/Settings.h"
#include "convert/TextConversion.h"
#include "pdf/gtExPDFEng.h"
#include "platform/gfx/Bitmap.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qconv {

namespace {

// Accepts a value only when std::stoi consumes the whole text: "600" passes, while "600px" stops
// after 3 of 5 characters and is refused. Text without a number and numbers too large for int make
// stoi throw; the catch swallows that, so these cases and 0 or less all end in the same
// BadOptionValue message. That call must not return, as no value follows it.
int positiveInt(const std::string& name, const std::string& value) {
  try {
    std::size_t used = 0;
    int v = std::stoi(value, &used);
    if (used == value.size() && v > 0)
      return v;
  } catch (const std::exception&) {
  }
  BadOptionValue(name, value, "a whole number of pixels above 0");
}

// The first line of a password file; the password itself never appears in a message.
std::string readPassword(const std::string& name, const std::string& file) {
  // Binary mode leaves the bytes as they are, so a line ended by CR LF still carries its CR, which
  // is stripped below.
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::runtime_error("--" + name + " " + file + ": the file cannot be read");
  std::string line;
  // An empty file leaves the line empty and raises no error here; only a file that cannot be
  // opened throws.
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

// Turns a comma-separated list into a bit set: "print,copy" gives AllowPrint | AllowCopy. Names
// must match exactly, so a space after a comma or a capital letter is refused, and the message
// quotes the whole list rather than the one item.
qb::TgtUserPermissions permissions(const std::string& list) {
  static const std::pair<const char*, qb::TgtUserPermissionsType> names[] = {
      {"print", qb::AllowPrint},
      {"modify", qb::AllowModify},
      {"copy", qb::AllowCopy},
      {"annotation", qb::AllowAnnotation},
      {"formfill", qb::AllowFormFill},
      {"accessibility", qb::AllowAccessibility},
      {"assembly", qb::AllowDocAssembly},
      {"highres", qb::AllowHighResPrint}};
  qb::TgtUserPermissions set = 0;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    // "none" adds no bit instead of clearing the set: alone it yields 0, but "none,print" still
    // allows printing. Empty items, as in "print,,copy", are passed over.
    if (item.empty() || item == "none")
      continue;
    bool found = false;
    for (auto& [n, bit] : names)
      if (item == n) {
        set |= bit;
        found = true;
      }
    if (!found)
      BadOptionValue("permissions", list,
                     "a list of print,modify,copy,annotation,formfill,accessibility,assembly,highres");
  }
  return set;
}

qb::TgtBackgroundDisplayType displayType(const std::string& v) {
  static const std::pair<const char*, qb::TgtBackgroundDisplayType> names[] = {
      {"tile", qb::dtTile},
      {"top-left", qb::dtTopLeft},
      {"top-center", qb::dtTopCenter},
      {"top-right", qb::dtTopRight},
      {"center-left", qb::dtCenterLeft},
      {"center", qb::dtCenter},
      {"center-right", qb::dtCenterRight},
      {"bottom-left", qb::dtBottomLeft},
      {"bottom-center", qb::dtBottomCenter},
      {"bottom-right", qb::dtBottomRight}};
  for (auto& [n, t] : names)
    if (v == n)
      return t;
  BadOptionValue(
      "background-display", v,
      "tile, top-left, top-center, top-right, center-left, center, center-right, bottom-left, bottom-center "
      "or bottom-right");
}

qb::TColor hexColor(const std::string& v) {
  // The check comes before the conversion because std::stoul would also take a sign, leading
  // blanks or "0x". Six plain digits cannot overflow either. "FF8000" becomes 0xFF8000, which the
  // shifts split into red 255, green 128 and blue 0.
  if (v.size() == 6 && v.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    unsigned rgb = std::stoul(v, nullptr, 16);
    return qb::RGBColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  BadOptionValue("background-color", v, "six hexadecimal digits RRGGBB");
}

// Keeps one PDF engine for its lifetime and fits it to each conversion in two steps: InitEngine
// puts the defaults back, then ConfigureEngine applies the settings and flags. The order matters,
// since the reset would wipe options applied before it. The page size travels through two members
// that the Render methods hand out.
class TPdfConverter : public TDocumentConverter {
protected:
  qb::TgtCustomDocumentEngine& Engine() override {
    if (!engine_)
      engine_ = std::make_unique<qb::TgtPDFEngine>();
    return *engine_;
  }

  // Set by ConfigureEngine from this conversion's reading of the settings.
  double RenderRight(const TConversionContext&) override { return pageWidth_; }
  double RenderBottom(const TConversionContext&) override { return pageHeight_; }

  void InitEngine(qb::TgtCustomDocumentEngine& base) override {
    TDocumentConverter::InitEngine(base);
    // The cast is unchecked and relies on the argument being the object that Engine() returns.
    auto& e = static_cast<qb::TgtPDFEngine&>(base);
    e.PDFPreferences().EmbedTrueTypeFonts = qb::etfNone;
    // Assigning fresh structures resets every field at once, so a level, password or permission
    // set for one file does not carry over to the next through the kept engine.
    e.Compression = qb::TgtCompression{};
    e.Encryption = qb::TgtPDFEncryptionSettings{};
    e.SetBackgroundColor(qb::clWhite);
    e.SetBackgroundImage(nullptr);
    e.SetBackgroundDisplayType(qb::dtCenter);
  }

  void ConfigureEngine(qb::TgtCustomDocumentEngine& base, const TConversionContext& ctx) override {
    auto& e = static_cast<qb::TgtPDFEngine&>(base);
    e.UnicodeText = UnicodeText(ctx);
    // The settings are read once per conversion, so a change between two files is seen.
    const bool needIni =
        ctx.run == TRunKind::SingleFile || !HasOption(ctx, "page-width") || !HasOption(ctx, "page-height");
    // The default TOptions is a mere placeholder: it is used only outside a single-file run with
    // both page flags given, and then nothing below reads from it.
    const TOptions ini = needIni ? LoadOptions(ctx.dataDir) : TOptions{};
    if (ctx.run == TRunKind::SingleFile) {
      // The Single File tab's PDF takes both from the settings on every conversion.
      e.Preferences().SetShowSetupDialog(ini.ShowSetupDialog);
      e.Preferences().SetOpenAfterCreate(ini.OpenAfterExport);
    }
    // A bad page size is reported here, before any file is written.
    pageWidth_ = HasOption(ctx, "page-width") ? positiveInt("page-width", OptionText(ctx, "page-width"))
                                              : ini.PdfRenderWidth();
    // A flag goes over the setting: with 800 in the settings, --page-height 1000 gives 1000. Each
    // side is evaluated only when chosen, so the placeholder settings are never asked for a size.
    pageHeight_ = HasOption(ctx, "page-height") ? positiveInt("page-height", OptionText(ctx, "page-height"))
                                                : ini.PdfRenderHeight();

    // Without this option the etfNone from InitEngine stands.
    if (HasOption(ctx, "embed-fonts")) {
      const std::string embed = OptionText(ctx, "embed-fonts");
      if (embed == "none")
        e.PDFPreferences().EmbedTrueTypeFonts = qb::etfNone;
      else if (embed == "full")
        e.PDFPreferences().EmbedTrueTypeFonts = qb::etfFull;
      else if (embed == "subset")
        e.PDFPreferences().EmbedTrueTypeFonts = qb::etfSubset;
      else
        BadOptionValue("embed-fonts", embed, "none, full or subset");
    }

    if (HasOption(ctx, "no-compress"))
      e.Compression.Enabled = false;
    // Independent of no-compress: with both flags given the level is still checked and stored,
    // while Enabled stays false.
    if (HasOption(ctx, "compression")) {
      std::string level = OptionText(ctx, "compression");
      if (level == "fastest")
        e.Compression.Level = qb::TgtCompressionLevel::clFastest;
      else if (level == "normal")
        e.Compression.Level = qb::TgtCompressionLevel::clNormal;
      else if (level == "max")
        e.Compression.Level = qb::TgtCompressionLevel::clMaxCompress;
      else
        BadOptionValue("compression", level, "fastest, normal or max");
    }

    // The password and permission options are looked at only inside this block, so they have an
    // effect only together with encrypt.
    if (HasOption(ctx, "encrypt")) {
      std::string bits = OptionText(ctx, "encrypt");
      e.Encryption.Enabled = true;
      if (bits == "40")
        e.Encryption.Level = qb::TgtPDFEncryptionLevel::el40bit;
      else if (bits == "128")
        e.Encryption.Level = qb::TgtPDFEncryptionLevel::el128bit;
      else
        BadOptionValue("encrypt", bits, "40 or 128");
      if (HasOption(ctx, "owner-password-file"))
        e.Encryption.OwnerPassword =
            readPassword("owner-password-file", OptionText(ctx, "owner-password-file"));
      if (HasOption(ctx, "user-password-file"))
        e.Encryption.UserPassword = readPassword("user-password-file", OptionText(ctx, "user-password-file"));
      // Leaving the option out keeps the default of the fresh encryption settings, whereas "none"
      // sets the permissions to 0.
      if (HasOption(ctx, "permissions"))
        e.Encryption.UserPermissions = permissions(OptionText(ctx, "permissions"));
    }

    if (HasOption(ctx, "background-color"))
      e.SetBackgroundColor(hexColor(OptionText(ctx, "background-color")));
    if (HasOption(ctx, "background-image")) {
      auto g = std::make_shared<qb::TgtGraphic>(
          qb::TgtGraphic::FromBitmap(qb::LoadPicture(fs::path(OptionText(ctx, "background-image")))));
      e.SetBackgroundImage(g);
    }
    // Checked whether or not a picture was given, so a misspelt placement is reported in either
    // case.
    if (HasOption(ctx, "background-display"))
      e.SetBackgroundDisplayType(displayType(OptionText(ctx, "background-display")));

    // Reproducible output: the run's fixed document date when it has one.
    e.DocumentDate = ctx.documentDate;
    // Set on each call, so the kept engine reports to the current conversion's handler and not to
    // an earlier one's.
    e.OnFontNotice = ctx.warn;
  }

private:
  // Created on the first Engine() call; references handed out stay valid until the converter is
  // destroyed.
  std::unique_ptr<qb::TgtPDFEngine> engine_;
  // These hold only until ConfigureEngine assigns both, so the Render methods must be asked after
  // it has run.
  double pageWidth_ = 600;
  double pageHeight_ = 800;
};

// Constructed during static initialisation, which registers the format before any conversion looks
// for it. The option names must stay identical to the strings ConfigureEngine looks up, as nothing
// but the text links them. The factory returns a new converter, with an engine of its own, on each
// call.
const TConverterRegistration registration(
    TFormat::PDF,
    WithPageOptions({
        {"page-width", "N", "right edge of the text in pixels (Options.ini \"PDF Page Width\", 600)"},
        {"page-height", "N", "bottom edge of the text in pixels (Options.ini \"PDF Page Height\", 800)"},
        {"embed-fonts", "none|full|subset", "embed the TrueType fonts used (default none)"},
        {"no-compress", "", "write streams uncompressed"},
        {"compression", "fastest|normal|max", "stream compression level (default max)"},
        {"encrypt", "40|128", "protect the document with RC4 of that many bits"},
        {"owner-password-file", "F", "owner password: the first line of file F"},
        {"user-password-file", "F", "user password: the first line of file F"},
        {"permissions", "LIST",
         "print,modify,copy,annotation,formfill,accessibility,assembly,highres (default all)"},
        {"background-color", "RRGGBB", "page background colour (default FFFFFF)"},
        {"background-image", "FILE", "picture (PNG, JPEG or BMP) shown on every page"},
        {"background-display", "tile|top-left|...|center|...|bottom-right",
         "placement of the picture (default center)"},
    }),
    [] { return std::make_unique<TPdfConverter>(); });

} // namespace

} // namespace qconv
