/*
 * Works out the page layout of a text from the command line first and Options.ini second, and
 * draws header and footer. PageSetupFor collects and checks the settings; ApplyTextOptions gives
 * the text part to the buffer, while PageFrameFor turns the page part into pixels, which
 * ApplyPageFrame writes to the engine. TPageBands then hooks the engine's page event to draw the
 * bands for each page, and unhooks itself when destroyed. Frame and bands have to come from the
 * same setup, because the band heights are measured with the fonts the bands are drawn in.
 */
#include "convert/PageSetup.h"

#include "convert/OptionValues.h"
#include "convert/Settings.h"
#include "platform/base/CodePage.h"
#include "platform/base/IniFile.h"
#include "platform/gfx/Fonts.h"
#include "platform/text/RichEdit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwctype>
#include <sstream>
#include <stdexcept>

namespace qconv {

namespace {

// The usual text area starts 25 pixels from the page's left and top edges; a page laid out
// from the paper keeps that distance on every side unless margins are given.
constexpr double kDefaultMarginPixels = 25;
// The least text area margins and bands may leave: an inch either way.
constexpr double kMinAreaInches = 1;
// The messages in ReadTextOptions spell out this limit and the next one, so they have to change
// together.
constexpr int kMaxFontSize = 144;
constexpr int kMaxTabSize = 64;

// Stands in when the fancy header is on and no header text is given. Its "<%PgCnt%>" makes
// NeedsPageCount true, so such a document is counted before it is written.
const std::array<std::wstring, 3> kFancyHeader = {L"<%Title%>", L"<%ShortDate%>",
                                                  L"Page <%Pg#%> of <%PgCnt%>"};

// A value of the setup with where it came from, for the message when it is bad.
struct TValue {
  std::string text;
  std::string flag; // the option's name when the command line gave it
  std::string key;  // else the Options.ini key

  // An empty flag means the value came from Options.ini, and the message then names the file,
  // section and key instead of an option.
  [[noreturn]] void Bad(const std::string& expected, const fs::path& dataDir) const {
    if (!flag.empty())
      BadOptionValue(flag, text, expected);
    throw std::runtime_error((dataDir / kOptionsFile).string() + ": [" + std::string(kPageSection) + "] " +
                             key + "=" + text + ": expected " + expected);
  }
};

TValue ValueOf(const TConversionContext& ctx, const std::string& flag, const std::string& iniText,
               const std::string& key) {
  // The command line wins even with an empty value: an empty "header" hides the one in
  // Options.ini, and an empty "paper" counts as no paper at all.
  if (HasOption(ctx, flag))
    return {OptionText(ctx, flag), flag, key};
  return {iniText, "", key};
}

// A 0 in Options.ini means not set and becomes an empty text, which the callers skip. A negative
// number is passed on as text and refused by WholeNumber.
TValue ValueOf(const TConversionContext& ctx, const std::string& flag, int iniValue, const std::string& key) {
  return ValueOf(ctx, flag, iniValue == 0 ? std::string() : std::to_string(iniValue), key);
}

// Both limits are allowed. The whole text has to be the number, so "12pt" is refused; Bad throws,
// so the return is reached with a checked value.
int WholeNumber(const TValue& v, int lo, int hi, const std::string& expected, const fs::path& dataDir) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
  if (ec != std::errc() || end != v.text.data() + v.text.size() || n < lo || n > hi)
    v.Bad(expected, dataDir);
  return n;
}

std::array<double, 4> Margins(const TValue& v, const fs::path& dataDir) {
  const std::string expected =
      "millimetres, one number or four (left,top,right,bottom), such as 15 or 20,15,15,15";
  std::vector<double> values;
  std::stringstream in(v.text);
  std::string item;
  while (std::getline(in, item, ',')) {
    double mm = 0;
    // from_chars skips no blanks, so the " 15" in "20, 15,15,15" is refused.
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), mm);
    if (ec != std::errc() || end != item.data() + item.size() || !std::isfinite(mm) || mm < 0 || mm > 1000)
      v.Bad(expected, dataDir);
    values.push_back(mm);
  }
  if (values.size() == 1)
    return {values[0], values[0], values[0], values[0]};
  // getline gives no item after a last comma, so "1,2,3,4," arrives as four values and needs the
  // look at the last character. An empty text has no values and fails the first test, so back() is
  // not called on it.
  if (values.size() != 4 || v.text.back() == ',')
    v.Bad(expected, dataDir);
  return {values[0], values[1], values[2], values[3]};
}

std::string KnownPapers() {
  std::string s;
  // Relies on the paper sizes being numbered from 0 without gaps, with Custom behind the last
  // named one.
  for (int i = 0; i < qb::Custom; ++i)
    s += (s.empty() ? "" : ", ") + std::string(qb::PaperSizeName(static_cast<qb::TgtPaperSize>(i)));
  return "a paper size (" + s + ")";
}

// Text of the command line and of Options.ini is UTF-8 when it reads as such, else in the code page.
std::wstring WideText(std::string_view text) {
  // UTF-8 is brought to the code page first, so both kinds of text take the same way to wide
  // characters from here on.
  const std::string ansi = qb::IsValidUtf8(text) ? qb::Utf8ToAnsi(text).text : std::string(text);
  const std::u32string wide = qb::AnsiToUtf32(ansi);
  return std::wstring(wide.begin(), wide.end());
}

// "LEFT|CENTRE|RIGHT": the parts in that order; a third "|" and after stay in the right part.
std::array<std::wstring, 3> BandParts(const std::string& text) {
  // Parts that are not given stay empty: "Title" fills the left one, "|Draft" the centre one, and
  // "a|b|c|d" leaves "c|d" on the right.
  std::array<std::wstring, 3> parts;
  const std::wstring wide = WideText(text);
  std::size_t from = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t bar = wide.find(L'|', from);
    if (bar == std::wstring::npos) {
      parts[i] = wide.substr(from);
      return parts;
    }
    parts[i] = wide.substr(from, bar - from);
    from = bar + 1;
  }
  parts[2] = wide.substr(from);
  return parts;
}

bool AnyText(const std::array<std::wstring, 3>& parts) {
  return std::any_of(parts.begin(), parts.end(), [](const std::wstring& p) { return !p.empty(); });
}

bool AsksForPageCount(const std::array<std::wstring, 3>& parts) {
  // Each part is copied because it is lowered in place; "<%PGCNT%>" is found like "<%PgCnt%>".
  // Characters from 128 up are left alone, as the variable's name has none.
  for (std::wstring p : parts) {
    std::transform(p.begin(), p.end(), p.begin(), [](wchar_t c) { return c < 128 ? std::towlower(c) : c; });
    if (p.find(L"<%pgcnt%>") != std::wstring::npos)
      return true;
  }
  return false;
}

// The face the text would be drawn in: the global style's with the setup's face and size.
qb::TFont TextFont(const TPageSetup& setup) {
  qb::TFont font = qb::GlobalTextStyles().Font;
  if (!setup.font.empty())
    font.Name = setup.font;
  if (setup.fontSize > 0)
    font.Size = setup.fontSize;
  return font;
}

// Band text in the text's face, black; the fancy header's in bold.
qb::TFont BandFont(const TPageSetup& setup, bool header) {
  qb::TFont font = TextFont(setup);
  font.Color = qb::clBlack;
  // The style is set outright, so bold or italic in the global style does not reach the bands. A
  // footer stays plain even with the fancy header.
  font.Style = header && setup.fancyHeader ? qb::fsBold : 0;
  return font;
}

double LineHeight(const qb::TFont& font) {
  // Measured on a fixed text with a capital and a descender, so the height depends on the font and
  // not on what a band says.
  return qb::TextSize(font, "Xg").cy;
}

// A band holds its line and half a line of space between it and the text.
double BandHeight(const qb::TFont& font) {
  return std::ceil(LineHeight(font) * 1.5);
}

// Looking up a face that is not installed yields a substitute rather than an error, so the check
// asks whether the face was matched by its name. The substitute's name goes into the message.
void CheckFace(const TValue& v, const fs::path& dataDir) {
  qb::TFont font;
  font.Name = v.text;
  const qb::TFontFacePtr face = qb::GetFontFace(font);
  if (face->IsNamedMatch())
    return;
  const std::string cause = "no such font face is installed (it would fall back to \"" + face->FamilyName() +
                            "\"); fc-list names the installed faces";
  if (!v.flag.empty())
    throw std::runtime_error("--" + v.flag + " \"" + v.text + "\": " + cause);
  throw std::runtime_error((dataDir / kOptionsFile).string() + ": [" + std::string(kPageSection) + "] " +
                           v.key + "=" + v.text + ": " + cause);
}

std::string PaperDescription(const TPageFrame& f) {
  double w = 0, h = 0;
  qb::PaperSizeInches(f.paper, w, h);
  if (f.landscape)
    std::swap(w, h);
  // Rounds to whole millimetres: 8.5 inches are 215.9 and are shown as 216.
  auto mm = [](double inches) { return std::to_string(static_cast<int>(std::lround(inches * 25.4))); };
  return std::string(qb::PaperSizeName(f.paper)) + (f.landscape ? " landscape" : "") + " (" + mm(w) + " x " +
         mm(h) + " mm)";
}

// Variables replaced with the engine's values while the document's are in place.
class TVariablesScope {
public:
  // The old values are read in the initialiser list, before the body overwrites them.
  TVariablesScope(qb::TgtCustomDocumentEngine& e, const std::wstring& title)
      : engine_(e), calculate_(e.Preferences().CalculateVariables()), title_(e.DocInfo().Title()) {
    e.Preferences().SetCalculateVariables(true);
    e.DocInfo().SetTitle(title);
  }
  // Runs on an exception as well, so a substitution that fails still gives the document its own
  // title and setting back.
  ~TVariablesScope() {
    engine_.Preferences().SetCalculateVariables(calculate_);
    engine_.DocInfo().SetTitle(title_);
  }
  // A copy would write the old values back a second time, possibly over newer ones.
  TVariablesScope(const TVariablesScope&) = delete;
  TVariablesScope& operator=(const TVariablesScope&) = delete;

private:
  qb::TgtCustomDocumentEngine& engine_;
  bool calculate_;
  std::wstring title_;
};

void ReadTextOptions(const TConversionContext& ctx, const TPageOptions& ini, TPageSetup& s) {
  const fs::path& data = ctx.dataDir;
  // An empty text leaves the setup's default in place, here and for the two numbers below.
  if (const TValue v = ValueOf(ctx, "font", ini.Font, "Font"); !v.text.empty()) {
    CheckFace(v, data);
    s.font = v.text;
  }
  if (const TValue v = ValueOf(ctx, "font-size", ini.FontSize, "Font Size"); !v.text.empty())
    s.fontSize = WholeNumber(v, 1, kMaxFontSize, "a whole number of points from 1 to 144", data);
  if (const TValue v = ValueOf(ctx, "tab-size", ini.TabSize, "Tab Size"); !v.text.empty())
    s.tabSize = WholeNumber(v, 1, kMaxTabSize, "a whole number of columns from 1 to 64", data);
  // The option can switch line numbers on but not off when Options.ini has them on. Form feeds
  // work the other way round: the option can just switch them off.
  s.lineNumbers = HasOption(ctx, "line-numbers") || ini.LineNumbers;
  s.formFeed = !HasOption(ctx, "no-form-feed") && ini.FormFeed;
}

} // namespace

TPageOptions LoadPageOptions(const fs::path& dataDir) {
  TPageOptions o;
  qb::TIniFile ini(dataDir / kOptionsFile);
  const auto p = kPageSection;
  // Each field's initial value is passed as the fallback, so a key that is absent keeps the
  // default of TPageOptions.
  o.Paper = ini.ReadString(p, "Paper", o.Paper);
  o.Landscape = ini.ReadBool(p, "Landscape", o.Landscape);
  o.Margins = ini.ReadString(p, "Margins", o.Margins);
  o.Font = ini.ReadString(p, "Font", o.Font);
  o.FontSize = ini.ReadInteger(p, "Font Size", o.FontSize);
  o.TabSize = ini.ReadInteger(p, "Tab Size", o.TabSize);
  o.LineNumbers = ini.ReadBool(p, "Line Numbers", o.LineNumbers);
  o.Header = ini.ReadString(p, "Header", o.Header);
  o.Footer = ini.ReadString(p, "Footer", o.Footer);
  o.FancyHeader = ini.ReadBool(p, "Fancy Header", o.FancyHeader);
  o.FormFeed = ini.ReadBool(p, "Form Feed", o.FormFeed);
  return o;
}

// The section and key names have to match those in LoadPageOptions, or a saved value would not be
// found again; the error messages built through ValueOf use them too.
void SavePageOptions(const fs::path& dataDir, const TPageOptions& o) {
  qb::TIniFile ini(dataDir / kOptionsFile);
  const auto p = kPageSection;
  ini.WriteString(p, "Paper", o.Paper);
  ini.WriteBool(p, "Landscape", o.Landscape);
  ini.WriteString(p, "Margins", o.Margins);
  ini.WriteString(p, "Font", o.Font);
  ini.WriteInteger(p, "Font Size", o.FontSize);
  ini.WriteInteger(p, "Tab Size", o.TabSize);
  ini.WriteBool(p, "Line Numbers", o.LineNumbers);
  ini.WriteString(p, "Header", o.Header);
  ini.WriteString(p, "Footer", o.Footer);
  ini.WriteBool(p, "Fancy Header", o.FancyHeader);
  ini.WriteBool(p, "Form Feed", o.FormFeed);
}

// The list is a static inside the function because converters ask for it while their registrations
// are built, before main and in no fixed order between source files. It is made at the first call,
// so it is ready whichever comes first. The same holds for the two functions below.
const std::vector<TOptionSpec>& TextOptionSpecs() {
  static const std::vector<TOptionSpec> specs = {
      {"font", "NAME",
       "face of the text, any installed face (Options.ini [Page] \"Font\"; default Courier New)"},
      {"font-size", "PT", "size of the text in points (\"Font Size\"; default 10)"},
      {"tab-size", "N", "tab stops every N columns (\"Tab Size\"; default 9, 17, ... in HTML, 6 on pages)"},
      {"line-numbers", "", "a number before every line (\"Line Numbers\")"},
  };
  return specs;
}

const std::vector<TOptionSpec>& PageOptionSpecs() {
  static const std::vector<TOptionSpec> specs = {
      {"paper", "NAME", "paper of the pages: A4, A3, A5, Letter, Legal, ... (\"Paper\"; default A4)"},
      {"landscape", "", "pages in landscape (\"Landscape\")"},
      {"margins", "MM[,MM,MM,MM]",
       "margins in millimetres, one or left,top,right,bottom (\"Margins\"; with a paper 25 pixels each)"},
      {"header", "TEXT",
       "LEFT|CENTRE|RIGHT on top of every page, with <%Pg#%>, <%PgCnt%>, <%Title%>, "
       "<%ShortDate%>, ... (\"Header\")"},
      {"footer", "TEXT", "the same at the foot of every page (\"Footer\")"},
      {"fancy-header", "", "file name, date and \"Page n of m\" over a rule (\"Fancy Header\")"},
  };
  return specs;
}

const TOptionSpec& FormFeedOptionSpec() {
  static const TOptionSpec option{"no-form-feed", "",
                                  "drop form feeds instead of starting a new page (\"Form Feed\" 0)"};
  return option;
}

// Takes the list by value and extends that copy: the format's own options come first, then text,
// form feed and page options.
std::vector<TOptionSpec> WithPageOptions(std::vector<TOptionSpec> formatOptions) {
  formatOptions.insert(formatOptions.end(), TextOptionSpecs().begin(), TextOptionSpecs().end());
  formatOptions.push_back(FormFeedOptionSpec());
  formatOptions.insert(formatOptions.end(), PageOptionSpecs().begin(), PageOptionSpecs().end());
  return formatOptions;
}

// The fancy header counts by itself, since it draws its rule even if all three parts are empty.
bool TPageSetup::HasHeader() const {
  return fancyHeader || AnyText(header);
}

bool TPageSetup::HasFooter() const {
  return AnyText(footer);
}

bool TPageSetup::NeedsPageCount() const {
  return AsksForPageCount(header) || AsksForPageCount(footer);
}

TPageSetup PageSetupFor(const TConversionContext& ctx, bool enginePages) {
  const TPageOptions ini = LoadPageOptions(ctx.dataDir);
  const fs::path& data = ctx.dataDir;
  TPageSetup s;
  ReadTextOptions(ctx, ini, s);
  // Without engine pages the page settings are not read at all, so a bad paper or margin in
  // Options.ini is not reported there.
  if (!enginePages)
    return s;

  if (const TValue v = ValueOf(ctx, "paper", ini.Paper, "Paper"); !v.text.empty()) {
    s.paper = qb::PaperSizeByName(v.text);
    // Custom is what comes back for a name that is not known, so it is refused rather than used as
    // a size.
    if (s.paper == qb::Custom)
      v.Bad(KnownPapers(), data);
    s.paperLayout = true;
  }
  s.landscape = HasOption(ctx, "landscape") || ini.Landscape;
  if (const TValue v = ValueOf(ctx, "margins", ini.Margins, "Margins"); !v.text.empty()) {
    s.marginsMM = Margins(v, data);
    s.marginsGiven = true;
  }
  // Landscape or margins alone are enough to lay the page out from the paper, which is then the
  // setup's default one.
  s.paperLayout = s.paperLayout || s.landscape || s.marginsGiven;
  s.fancyHeader = HasOption(ctx, "fancy-header") || ini.FancyHeader;
  const TValue header = ValueOf(ctx, "header", ini.Header, "Header");
  // A header text of the user's replaces the three standard parts but keeps the bold face and the
  // rule, which depend on fancyHeader.
  s.header = header.text.empty() && s.fancyHeader ? kFancyHeader : BandParts(header.text);
  s.footer = BandParts(ValueOf(ctx, "footer", ini.Footer, "Footer").text);
  return s;
}

void ApplyTextOptions(qb::TTextBuffer& buffer, const TPageSetup& setup, bool forPages) {
  buffer.TextFontName = setup.font;
  buffer.TextFontSize = setup.fontSize;
  buffer.LineNumbers = setup.lineNumbers;
  buffer.FormFeedPages = forPages && setup.formFeed;
  // A size of 0 means not set and leaves the buffer's own tab stops. A size of 4 sets the stops 4
  // and 8.
  if (setup.tabSize > 0) {
    // Every N columns from the text's start, in every writer alike.
    buffer.TabStops = {setup.tabSize, 2 * setup.tabSize};
    buffer.ExpandAllTabs = true;
  }
}

TPageFrame PageFrameFor(const TPageSetup& setup, double right, double bottom) {
  TPageFrame f;
  const bool bands = setup.HasHeader() || setup.HasFooter();
  // With neither a paper layout nor bands the caller's area is used as it is, and enginePage is
  // not set.
  if (!setup.paperLayout && !bands) {
    f.areaRight = right;
    f.areaBottom = bottom;
    return f;
  }
  f.enginePage = true;
  f.paper = setup.paper;
  f.landscape = setup.landscape;
  double w = 0, h = 0;
  qb::PaperSizeInches(f.paper, w, h);
  // There are 72 points to an inch. If a point were 4/3 pixels, this would be 96, and a margin of
  // 20 mm would come to 20 / 25.4 * 96, about 75.6 pixels.
  const double pixelsPerInch = 72 * qb::PixelsPerPoint();
  double width = w * pixelsPerInch, height = h * pixelsPerInch;
  if (f.landscape)
    std::swap(width, height);
  if (setup.marginsGiven) {
    auto px = [&](double mm) { return mm / 25.4 * pixelsPerInch; };
    f.left = px(setup.marginsMM[0]);
    f.top = px(setup.marginsMM[1]);
    f.right = px(setup.marginsMM[2]);
    f.bottom = px(setup.marginsMM[3]);
  } else if (setup.paperLayout) {
    f.left = f.top = f.right = f.bottom = kDefaultMarginPixels;
  } else {
    // Bands on the usual page: the usual text area holds them too.
    f.left = f.top = kDefaultMarginPixels;
    // The margin is what the usual area leaves free: a width of 800 with the edge at 750 gives 50.
    // The max keeps an area larger than the paper from giving a negative margin.
    f.right = std::max(0.0, width - right);
    f.bottom = std::max(0.0, height - bottom);
  }
  // A band that is not there has height 0. The heights are taken from the text area, not from the
  // margins.
  f.header = setup.HasHeader() ? BandHeight(BandFont(setup, true)) : 0;
  f.footer = setup.HasFooter() ? BandHeight(BandFont(setup, false)) : 0;
  f.areaLeft = f.areaTop = 0;
  // The area is counted from inside the margins, hence its origin at 0. A page 1000 high with
  // margins of 25 and a header of 23 leaves 927 for the text.
  f.areaRight = width - f.left - f.right;
  f.areaBottom = height - f.top - f.bottom - f.header - f.footer;
  const double least = kMinAreaInches * pixelsPerInch;
  // Also catches margins wider than the page, which make the area negative.
  if (f.areaRight < least || f.areaBottom < least)
    throw std::runtime_error("the margins" + std::string(bands ? ", header and footer" : "") +
                             " leave less than an inch for the text on " + PaperDescription(f));
  return f;
}

void ApplyPageFrame(qb::TgtCustomDocumentEngine& engine, const TPageFrame& f) {
  qb::TgtPageSettings& page = engine.Page();
  // The paper is set in portrait whatever orientation an earlier document left behind, and turned
  // afterwards.
  page.SetOrientation(qb::poPortrait);
  page.SetPaperSize(f.paper);
  page.SetOrientation(f.landscape ? qb::poLandscape : qb::poPortrait);
  page.SetLeftMargin(f.left);
  page.SetTopMargin(f.top);
  page.SetRightMargin(f.right);
  page.SetBottomMargin(f.bottom);
  page.SetHeaderHeight(f.header);
  page.SetFooterHeight(f.footer);
}

TPageBands::TPageBands(qb::TgtCustomDocumentEngine& engine, qb::TRichEdit& control, const TPageSetup& setup,
                       const TPageFrame& frame, const fs::path& input, const TConversionContext& ctx)
    : engine_(engine), setup_(setup), frame_(frame) {
  // Saved before the early return, because the destructor writes it back in either case and would
  // otherwise clear the caller's handler.
  oldEvent_ = engine.OnBeforeBeginPage;
  if (!setup.HasHeader() && !setup.HasFooter())
    return;
  title_ = WideText(input.filename().string());
  headerFont_ = BandFont(setup, true);
  footerFont_ = BandFont(setup, false);
  // Counted first: nothing of the engine has changed yet should the count fail.
  const int pages = setup.NeedsPageCount()
                        ? engine.CountDocumentPages(control, 0, frame.areaLeft, frame.areaTop,
                                                    frame.areaRight, frame.areaBottom, -1)
                        : 0;
  // The destructor does not run for a constructor that throws, so changes to the engine begin
  // here, after the count. The number stays 0 when no band asks for it.
  engine.ExpectedPageCount = pages;
  engine.VariablesDate = ctx.documentDate;
  // The handler keeps a pointer to this object, so the object has to stay where it is while pages
  // are written. The old handler is not called meanwhile.
  engine.OnBeforeBeginPage = [this](qb::TgtCustomDocumentEngine&) { Draw(); };
}

// The event gets its former value back, while the count and the date are simply emptied. The
// engine has to outlive this object.
TPageBands::~TPageBands() {
  engine_.OnBeforeBeginPage = oldEvent_;
  engine_.ExpectedPageCount = 0;
  engine_.VariablesDate.reset();
}

std::wstring TPageBands::Substituted(const std::wstring& text) {
  // The input's file name is the title during this one call; the document's own title is back
  // before anything else is written.
  const TVariablesScope scope(engine_, title_);
  return engine_.SubstituteVariables(text, true);
}

void TPageBands::DrawBand(const std::array<std::wstring, 3>& parts, const qb::TFont& bandFont, double y,
                          bool rule) {
  // Font and brush are copied here and put back at the end, so the page's text goes on with its
  // own.
  const qb::TFont font = engine_.Font();
  const qb::TBrush brush = engine_.Brush();
  engine_.Font() = bandFont;
  engine_.Brush().Style = qb::TBrushStyle::bsClear;
  const double width = engine_.ReferenceArea().right - engine_.ReferenceArea().left;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty())
      continue;
    // Variables are replaced before measuring, since the position depends on the width of the
    // final text.
    const std::wstring text = Substituted(parts[i]);
    const double w = engine_.TextSize(text, bandFont).cx;
    // In a band 700 wide a text of 100 starts at 0, 300 or 600. One wider than the band would get
    // a negative start, which the max below turns into the left edge.
    const double x = i == 0 ? 0 : i == 1 ? (width - w) / 2 : width - w;
    engine_.TextOut(std::max(0.0, x), y, text);
  }
  if (rule) {
    // One pixel under the line: with a line of 15 the rule is at 16, inside the band height of 23.
    const double below = y + LineHeight(bandFont) + 1;
    engine_.Line(0, below, width, below);
  }
  engine_.Font() = font;
  engine_.Brush() = brush;
}

void TPageBands::Draw() {
  // The bands hold this page's text only: the page number differs from page to page.
  if (setup_.HasHeader()) {
    engine_.Band(qb::bdHeader)->Clear();
    engine_.BeginHeader();
    DrawBand(setup_.header, headerFont_, 0, setup_.fancyHeader);
    engine_.EndHeader();
  }
  if (setup_.HasFooter()) {
    engine_.Band(qb::bdFooter)->Clear();
    engine_.BeginFooter();
    // The footer's line sits at the bottom of its band, with the free half line between it and the
    // text: a band of 23 and a line of 15 put it at 8. The header's line starts at 0 for the same
    // reason.
    DrawBand(setup_.footer, footerFont_, frame_.footer - LineHeight(footerFont_), false);
    engine_.EndFooter();
  }
}

} // namespace qconv
