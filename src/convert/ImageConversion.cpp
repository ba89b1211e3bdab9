// --to bmp, png, jpg, svg: the document path into the picture and SVG engines, one file per page,
// with the run's options for scaling, colour and picture formats.
#include "convert/DocumentConversion.h"
#include "convert/OptionValues.h"
#include "convert/PageSetup.h"
#include "convert/TextConversion.h"
#include "image/gtBMPEng.h"
#include "image/gtJPEGEng.h"
#include "image/gtPNGEng.h"
#include "image/gtSVGEng.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace qconv {

namespace {

// Returns a pointer into the context's option map, so an option that was not given (null) stays
// distinct from one given with an empty value. The pointer holds as long as that map is left
// unchanged.
const std::string* option(const TConversionContext& ctx, const std::string& name) {
  auto it = ctx.options.find(name);
  return it == ctx.options.end() ? nullptr : &it->second;
}

// The whole text has to be one finite number. An empty text, a leading space or '+', trailing
// characters, and "inf" or "nan", which from_chars itself accepts, are refused. A failed parse may
// still have written v: "2x" leaves 2 there, so look at the result first.
bool parseDouble(std::string_view s, double& v) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

// Both ends of the range are allowed. Text that is no number, leftover characters ("90%" stops at
// '%') and values outside the range end in BadOptionValue, which throws, so the return is reached
// with a checked value.
long parseInt(const std::string& name, const std::string& value, long lo, long hi,
              const std::string& expected) {
  long v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || v < lo || v > hi)
    BadOptionValue(name, value, expected);
  return v;
}

// "X" or "X,Y": both above 0 and at most 20, so a page bitmap stays a sensible size.
void applyScale(qb::TgtCustomGraphicsEngine& e, const TConversionContext& ctx) {
  const std::string* v = option(ctx, "scale");
  if (!v)
    return;
  double x = 1, y = 1;
  const std::size_t comma = v->find(',');
  // Without a comma the position is npos and substr takes the whole text: "2" gives "2", while
  // "2,1.5" gives "2" here and "1.5" below.
  const std::string_view sx = std::string_view(*v).substr(0, comma);
  // A single number serves both directions: the comma expression copies x into y and yields true.
  // "2," and "1,2,3" are refused, because their second parts, "" and "2,3", are not one number.
  const bool ok =
      parseDouble(sx, x) &&
      (comma == std::string::npos ? (y = x, true) : parseDouble(std::string_view(*v).substr(comma + 1), y));
  if (!ok || x <= 0 || y <= 0 || x > 20 || y > 20)
    BadOptionValue("scale", *v, "X or X,Y, numbers above 0 and at most 20");
  e.SetScaleX(x);
  e.SetScaleY(y);
}

// The picture settings an absent option stands for.
void initPicture(qb::TgtCustomGraphicsEngine& e) {
  e.SetScaleX(1);
  e.SetScaleY(1);
  e.SetMonochrome(false);
}

// Being given is enough, the value is not looked at. This can switch the setting on but not off,
// so it relies on initPicture having cleared it before.
void applyMonochrome(qb::TgtCustomGraphicsEngine& e, const TConversionContext& ctx) {
  if (option(ctx, "monochrome"))
    e.SetMonochrome(true);
}

// The check for length and digits comes first, so that stoul sees exactly six hexadecimal digits
// and no sign, blank or "0x". "FF8000" becomes red 255, green 128 and blue 0.
qb::TColor hexColor(const std::string& name, const std::string& v) {
  if (v.size() != 6 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    BadOptionValue(name, v, "six hexadecimal digits RRGGBB");
  const unsigned long rgb = std::stoul(v, nullptr, 16);
  return qb::RGBColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Stands for an absent "jpeg-quality" both in JPEG pages and in the JPEG pictures of SVG pages.
// The help text of kJpegQuality repeats the number and has to change with it.
constexpr int kDefaultJpegQuality = 100;

// The quality given, if any.
std::optional<int> jpegQuality(const TConversionContext& ctx) {
  const std::string* v = option(ctx, "jpeg-quality");
  if (!v)
    return std::nullopt;
  return static_cast<int>(parseInt("jpeg-quality", *v, 0, 100, "a whole number from 0 to 100"));
}

// Shared by the three bitmap formats. The SVG converter sets Utf8Text on its engine instead and
// hands over the warning callback itself.
void applyUnicode(qb::TgtCustomGraphicsEngine& e, const TConversionContext& ctx) {
  e.UnicodeText = UnicodeText(ctx);
  e.OnFontNotice = ctx.warn;
}

// Holds one engine, made at first use and kept as long as the converter. A setting therefore stays
// until it is written again, which is why the InitEngine overrides write every default and the
// ConfigureEngine overrides touch just what an option asks for. Defaults have to go in before
// options, or they would wipe them out.
template <class TEngine> class TImageConverter : public TDocumentConverter {
protected:
  qb::TgtCustomDocumentEngine& Engine() override { return engine(); }
  TEngine& engine() {
    if (!engine_)
      engine_ = std::make_unique<TEngine>();
    return *engine_;
  }
  std::unique_ptr<TEngine> engine_;
};

// The casts in both overrides are unchecked and rely on the engine passed in being the one
// Engine() returns.
class TBmpConverter : public TImageConverter<qb::TgtBMPEngine> {
protected:
  void InitEngine(qb::TgtCustomDocumentEngine& base) override {
    TDocumentConverter::InitEngine(base);
    initPicture(static_cast<qb::TgtBMPEngine&>(base));
  }
  void ConfigureEngine(qb::TgtCustomDocumentEngine& base, const TConversionContext& ctx) override {
    auto& e = static_cast<qb::TgtBMPEngine&>(base);
    applyUnicode(e, ctx);
    applyScale(e, ctx);
    applyMonochrome(e, ctx);
  }
};

class TJpegConverter : public TImageConverter<qb::TgtJPEGEngine> {
protected:
  void InitEngine(qb::TgtCustomDocumentEngine& base) override {
    TDocumentConverter::InitEngine(base);
    auto& e = static_cast<qb::TgtJPEGEngine&>(base);
    initPicture(e);
    e.SetQuality(kDefaultJpegQuality);
    e.SetProgressiveEncoding(false);
  }
  void ConfigureEngine(qb::TgtCustomDocumentEngine& base, const TConversionContext& ctx) override {
    auto& e = static_cast<qb::TgtJPEGEngine&>(base);
    applyUnicode(e, ctx);
    applyScale(e, ctx);
    applyMonochrome(e, ctx);
    // Tests whether a quality was given, not whether it is nonzero, so a quality of 0 is applied
    // too.
    if (auto q = jpegQuality(ctx))
      e.SetQuality(*q);
    if (option(ctx, "progressive"))
      e.SetProgressiveEncoding(true);
  }
};

// Unlike the BMP and JPEG converters this one does not read "monochrome", and pngRegistration does
// not offer it; colours are chosen by "png-color".
class TPngConverter : public TImageConverter<qb::TgtPNGEngine> {
protected:
  void InitEngine(qb::TgtCustomDocumentEngine& base) override {
    TDocumentConverter::InitEngine(base);
    auto& e = static_cast<qb::TgtPNGEngine&>(base);
    initPicture(e);
    e.SetColorType(qb::ctRGB);
    // The engine's settings are made for RGB, so Enabled takes the value given.
    e.Transparency() = qb::TgtPNGTransparency(qb::ctRGB);
    // Puts back the empty dimensions, so that the resolution of an earlier "png-dpi" does not stay
    // in the engine.
    e.PixelDimensions() = qb::TgtPNGPixelDimensions{};
  }
  void ConfigureEngine(qb::TgtCustomDocumentEngine& base, const TConversionContext& ctx) override {
    auto& e = static_cast<qb::TgtPNGEngine&>(base);
    applyUnicode(e, ctx);
    applyScale(e, ctx);
    if (const std::string* v = option(ctx, "png-color")) {
      if (*v == "gray")
        e.SetColorType(qb::ctGrayscale);
      else if (*v == "rgb")
        e.SetColorType(qb::ctRGB);
      else if (*v == "rgba")
        e.SetColorType(qb::ctRGBA);
      else if (*v == "gray-alpha")
        e.SetColorType(qb::ctGrayAlpha);
      else
        BadOptionValue("png-color", *v, "gray, rgb, rgba or gray-alpha");
    }
    if (const std::string* v = option(ctx, "png-alpha"))
      e.Transparency().SetImageAlpha(
          static_cast<int>(parseInt("png-alpha", *v, 0, 100, "a percentage, a whole number from 0 to 100")));
    // Naming a colour is also what switches transparency on; without the option neither the colour
    // nor Enabled is changed here.
    if (const std::string* v = option(ctx, "png-transparent")) {
      e.Transparency().TransColor = hexColor("png-transparent", *v);
      e.Transparency().SetEnabled(true);
    }
    if (const std::string* v = option(ctx, "png-dpi")) {
      const long dpi = parseInt("png-dpi", *v, 1, 100000, "a whole number of dots per inch above 0");
      // An inch is 0.0254 metres: 300 dots per inch give 11811.02, stored as 11811. The upper
      // limit of 100000 gives 3937008, far inside 32 bits.
      const auto perMetre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
      e.PixelDimensions() = {true, perMetre, perMetre, qb::usMeter};
    }
  }
};

class TSvgConverter : public TImageConverter<qb::TgtSVGEngine> {
protected:
  TFileResult ConvertDocument(const TSource& source, const fs::path& output,
                              const TConversionContext& ctx) override {
    // The engine and its list outlast one document, so the count taken before tells old entries
    // from new ones. With 3 entries before and 5 after, entries 3 and 4 are added to this
    // document's outputs.
    const std::size_t before = engine().SideFiles().size();
    TFileResult r = TDocumentConverter::ConvertDocument(source, output, ctx);
    // A failed document's pictures never took their names, as its pages did not.
    const auto& side = engine().SideFiles();
    if (r.outcome == TOutcome::Converted)
      for (std::size_t i = before; i < side.size(); ++i)
        r.outputs.emplace_back(side[i]);
    return r;
  }

  // Chooses format and quality for the pictures beside the pages. There is no initPicture here,
  // and svgRegistration offers neither scale nor monochrome.
  void InitEngine(qb::TgtCustomDocumentEngine& base) override {
    TDocumentConverter::InitEngine(base);
    base.ImageSettings().SetOutputImageFormat(qb::ifJPEG);
    base.ImageSettings().JPEGQuality = kDefaultJpegQuality;
  }
  void ConfigureEngine(qb::TgtCustomDocumentEngine& base, const TConversionContext& ctx) override {
    static_cast<qb::TgtSVGEngine&>(base).Utf8Text = UnicodeText(ctx);
    static_cast<qb::TgtSVGEngine&>(base).OnFontNotice = ctx.warn;
    if (const std::string* v = option(ctx, "svg-image-format")) {
      if (*v == "png")
        base.ImageSettings().SetOutputImageFormat(qb::ifPNG);
      else if (*v == "jpeg" || *v == "jpg")
        base.ImageSettings().SetOutputImageFormat(qb::ifJPEG);
      else
        BadOptionValue("svg-image-format", *v, "jpeg or png");
    }
    // The quality is stored whichever format was chosen above, so giving it together with "png" is
    // no error.
    if (auto q = jpegQuality(ctx))
      base.ImageSettings().JPEGQuality = *q;
  }
};

// These specs have to stand above the registrations: objects at namespace scope in one file are
// built from top to bottom, and the registrations copy the specs while they are being built.
const TOptionSpec kScale{"scale", "X[,Y]", "page picture size as a multiple of the page (default 1)"};
const TOptionSpec kMonochrome{"monochrome", "", "black and white page pictures"};
const TOptionSpec kJpegQuality{"jpeg-quality", "N", "JPEG quality 0..100 (default 100)"};

// The object exists for the effect of its constructor and is not used by name afterwards. The
// lambda makes a new converter, and with it a new engine, at each call.
const TConverterRegistration bmpRegistration(TFormat::Bitmap, WithPageOptions({kScale, kMonochrome}),
                                             [] { return std::make_unique<TBmpConverter>(); });
const TConverterRegistration jpegRegistration(
    TFormat::JPG,
    WithPageOptions({kScale, kMonochrome, kJpegQuality, {"progressive", "", "progressive JPEG encoding"}}),
    [] { return std::make_unique<TJpegConverter>(); });
const TConverterRegistration pngRegistration(
    TFormat::PNG,
    WithPageOptions({kScale,
                     {"png-color", "gray|rgb|rgba|gray-alpha", "PNG colour type (default rgb)"},
                     {"png-alpha", "N", "opacity in percent of the alpha colour types (default 0)"},
                     {"png-transparent", "RRGGBB",
                      "colour named transparent in gray and rgb pages (default FFFFFF)"},
                     {"png-dpi", "N", "resolution stored in the page (pHYs, pixels per metre)"}}),
    [] { return std::make_unique<TPngConverter>(); });
const TConverterRegistration svgRegistration(TFormat::SVG,
                                             WithPageOptions({{"svg-image-format", "jpeg|png",
                                                               "format of the picture files beside the pages "
                                                               "(default jpeg)"},
                                                              kJpegQuality}),
                                             [] { return std::make_unique<TSvgConverter>(); });

} // namespace

} // namespace qconv
