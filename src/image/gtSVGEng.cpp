// SVG pages: markup written directly, one element per line, in the code page.
#include "image/gtSVGEng.h"

#include "platform/base/CodePage.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/FontFallback.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace qb {

namespace {

constexpr const char* kCRLF = "\r\n";

// Begins with the separating space, so calls can follow a tag name or one another. The value is
// copied without escaping.
void Attr(std::string& e, const char* name, const std::string& value) {
  e += ' ';
  e += name;
  e += "=\"";
  e += value;
  e += '"';
}

std::string Point(double x, double y) {
  return SvgNumber(x) + "," + SvgNumber(y);
}

// Only s is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
  const std::size_t n = std::wcslen(prefix);
  if (s.size() < n)
    return false;
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<wchar_t>(std::towlower(s[i])) != prefix[i])
      return false;
  return true;
}

// Strips control characters as well as spaces, since everything up to U+0020 counts. Text made
// only of these comes back empty.
std::wstring Trim(const std::wstring& s) {
  const auto isSpace = [](wchar_t c) { return c <= L' '; };
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b]))
    ++b;
  while (e > b && isSpace(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

// The angle of p around c in [0, 2π), counter-clockwise with Y growing downwards.
double AngleAround(double cx, double cy, double px, double py) {
  // A point straight above or below the centre is answered first, as the division further down
  // would be by zero; the centre itself gives π/2.
  const double pi = std::numbers::pi;
  if (px == cx)
    return py > cy ? 3 * pi / 2 : pi / 2;
  // The angle to the horizontal axis, at least 0 and below π/2, which the two returns turn into
  // the right quadrant. Around (0, 0), the point (10, 10) lies below and to the right and gives 2π
  // - π/4 = 7π/4.
  const double t = std::atan(std::fabs((cy - py) / (px - cx)));
  const bool below = py > cy;
  if (px > cx)
    return below ? 2 * pi - t : t;
  return below ? pi + t : pi - t;
}

// A picture with see-through pixels flattened over white (JPEG keeps no alpha).
TBitmap OverWhite(const TBitmap& bitmap) {
  TBitmap flat(bitmap.Width(), bitmap.Height(), TPixelFormat::pf24bit, clWhite);
  const bool alpha = bitmap.HasAlpha();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      TColor c = bitmap.Pixel(x, y);
      if (alpha) {
        std::uint32_t v;
        // The raw 32-bit word is read because its alpha sits in the top byte, which the colour
        // from Pixel() is not used for.
        std::memcpy(&v, row + x * 4, 4);
        const int a = static_cast<int>(v >> 24);
        // Blends a channel with white, the 127 rounding to the nearest value. Black at alpha 128
        // gives (255 * 127 + 127) / 255 = 127; alpha 255 keeps the channel and alpha 0 gives 255.
        auto mix = [a](int ch) { return static_cast<std::uint8_t>((ch * a + 255 * (255 - a) + 127) / 255); };
        c = RGBColor(mix(GetRValue(c)), mix(GetGValue(c)), mix(GetBValue(c)));
      }
      flat.SetPixel(x, y, c);
    }
  }
  return flat;
}

// Pages name their pictures without a folder, so a viewer looks for them beside the page file.
std::string FileNameOnly(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

} // namespace

// --- value writers --------------------------------------------------------------------------------

std::string SvgNumber(double v) {
  // SVG has no notation for infinity or NaN, so they are written as zero.
  if (!std::isfinite(v))
    v = 0;
  char buf[64];
  // to_chars ignores the locale, so the decimal separator is a dot on every system.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  std::string s(buf, ec == std::errc() ? end : buf);
  // A tiny negative such as -0.00001 rounds to "-0.0000"; dropping the sign makes equal positions
  // read equally.
  if (s == "-0.0000")
    s = "0.0000";
  return s;
}

// ColorToRGB comes first, so that the three channels are taken from a real RGB value. Pure red
// gives "#FF0000".
std::string SvgColor(TColor c) {
  const TColor rgb = ColorToRGB(c);
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "#";
  for (std::uint8_t ch : {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)}) {
    s += hex[ch >> 4];
    s += hex[ch & 15];
  }
  return s;
}

// One pass over the input, so the ampersand of an entity just added is not escaped a second time.
std::wstring SvgEscape(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    switch (c) {
    case L'&':
      out += L"&amp;";
      break;
    case L'\'':
      out += L"&apos;";
      break;
    case L'>':
      out += L"&gt;";
      break;
    case L'<':
      out += L"&lt;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// Expects text that is already escaped: the ampersands of the numeric references made here must
// not go through SvgEscape afterwards.
std::string SvgText(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // The character is turned into its code page byte and back to learn what that byte means. A
    // byte that means its own number is the same in ISO 8859-1 and goes out raw, others as a
    // reference. With Windows-1252, é stays the byte E9, while the euro sign is byte 80 but means
    // U+20AC and becomes "&#8364;".
    const std::string byte = Utf32ToAnsi(std::u32string(1, static_cast<char32_t>(c))).text;
    const unsigned char b = byte.empty() ? '?' : static_cast<unsigned char>(byte[0]);
    const std::u32string meaning = AnsiToUtf32(std::string_view(reinterpret_cast<const char*>(&b), 1));
    if (b < 0x80 || (!meaning.empty() && meaning[0] == b)) {
      out += static_cast<char>(b);
    } else {
      out += "&#" + std::to_string(meaning.empty() ? static_cast<std::uint32_t>(c) : meaning[0]) + ";";
    }
  }
  return out;
}

// Surrogate pairs are joined first, so a character above U+FFFF becomes one four-byte sequence
// rather than two invalid ones.
std::string SvgUtf8Text(const std::wstring& text) {
  return Utf32ToUtf8(CombineSurrogates(text));
}

// Paths lie in a box of 5 by 5 units, the viewBox FillOf gives its pattern. Their ends sit at the
// middle of the box's edges, so lines meet across neighbouring tiles. A null result tells FillOf
// to paint a solid colour.
const char* SvgHatchPath(TBrushStyle style) {
  switch (style) {
  case TBrushStyle::bsHorizontal:
    return "M 0 2.5 L 5 2.5";
  case TBrushStyle::bsVertical:
    return "M 2.5 0 L 2.5 5";
  case TBrushStyle::bsFDiagonal:
    return "M 2.5 0 L 0 2.5 M 5 2.5 L 2.5 5";
  case TBrushStyle::bsBDiagonal:
    return "M 2.5 0 L 5 2.5 M 0 2.5 L 2.5 5";
  case TBrushStyle::bsCross:
    return "M 2.5 0 L 2.5 5 M 0 2.5 L 5 2.5";
  case TBrushStyle::bsDiagCross:
    return "M 2.5 0 L 0 2.5 L 2.5 5 L 5 2.5 z";
  default:
    return nullptr;
  }
}

std::string SvgArcPath(std::uint8_t kind, double x1, double y1, double x2, double y2, double x3, double y3,
                       double x4, double y4) {
  const double pi = std::numbers::pi;
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
  const double a1 = AngleAround(cx, cy, x3, y3), a2 = AngleAround(cx, cy, x4, y4);
  // The arc runs counter-clockwise from a1 to a2, and the flag says whether it spans at least half
  // a turn. When a2 is smaller the arc passes angle 0 and spans 2π - (a1 - a2): from 3π/2 to 0
  // that is π/2, so the flag stays 0.
  const bool large = (a2 > a1 && a2 - a1 >= pi) || (a2 < a1 && a1 - a2 <= pi);
  // The sine is subtracted because Y grows downwards. In the box (0, 0)-(100, 100), start (100,
  // 50) and end (50, 0) give angles 0 and π/2, so the path goes from (100, 50) to (50, 0) with
  // both radii 50.
  const double sx = cx + std::cos(a1) * rx, sy = cy - std::sin(a1) * ry;
  const double ex = cx + std::cos(a2) * rx, ey = cy - std::sin(a2) * ry;
  std::string d = "M " + SvgNumber(sx) + " " + SvgNumber(sy) + " A " + SvgNumber(rx) + " " + SvgNumber(ry) +
                  " 0 " + (large ? "1" : "0") + " 0 " + SvgNumber(ex) + " " + SvgNumber(ey);
  // A pie goes through the centre before closing; a chord closes straight from the arc's end to
  // its start; a plain arc stays open.
  if (kind == skPie)
    d += " L " + SvgNumber(cx) + " " + SvgNumber(cy);
  if (kind == skPie || kind == skChord)
    d += " z";
  return d;
}

// --- engine ---------------------------------------------------------------------------------------

TgtSVGEngine::TgtSVGEngine() {
  SetFileExtension("svg");
  SetFileDescription("Scalable Vector Graphics");
  // Adds to the flags the base class has set instead of replacing them.
  SetCapabilities(Capabilities() | ecScalesPictures);
  PlainSheetPreferences().SetActiveHyperLinks(true);
  ImageSettings().SetOutputImageFormat(ifJPEG);
}

TgtSVGEngine::~TgtSVGEngine() {
  // Has to happen here: once this destructor is done, the members are gone and the base
  // destructor's virtual calls no longer reach this class.
  StopBackgroundOutput();
}

// The message is set only on refusal. SideFileFor leans on this choice of two, as it encodes
// whatever is not PNG as JPEG.
bool TgtSVGEngine::CanUseImageFormat(TgtOutputImageFormat format, std::string& message) {
  if (format == ifJPEG || format == ifPNG)
    return true;
  message = "The SVG supports only JPEG and PNG image formats";
  return false;
}

// The user's stream is written at once, while a page bound for a file gathers in page_ until
// EndPage. With neither open, the text is dropped.
void TgtSVGEngine::Write(std::string_view s) {
  if (out_)
    out_->write(s.data(), static_cast<std::streamsize>(s.size()));
  else if (file_)
    page_.append(s);
}

void TgtSVGEngine::OpenDocumentOutput() {
  TgtCustomPlainsheetEngine::OpenDocumentOutput();
  patterns_.clear();
  // Lives until the document closes, so a picture repeated on several pages is encoded and stored
  // once. Patterns, by contrast, start anew on each page.
  imageFiles_.clear();
  pages_ = std::make_unique<TgtPageFiles>(WorkerThreads());
}

// Abandons the page files still in work. The pointer is null afterwards, so a second call does
// nothing.
void TgtSVGEngine::StopBackgroundOutput() {
  if (pages_)
    pages_->Cancel();
  pages_.reset();
}

void TgtSVGEngine::CloseDocumentOutput() {
  // Every page is written before the document's files take their names.
  if (pages_)
    pages_->Finish();
  pages_.reset();
  TgtCustomPlainsheetEngine::CloseDocumentOutput();
  patterns_.clear();
  definitions_.clear();
  imageFiles_.clear();
  file_.reset();
  out_ = nullptr;
}

void TgtSVGEngine::BeginPage() {
  TgtCustomPlainsheetEngine::BeginPage();
  if (Preferences().OutputToUserStream()) {
    out_ = UserStream();
  } else {
    // The page is put together in memory and written by a worker; the file is made here, in
    // page order.
    pageFile_ = PageFileName(CurrentPage());
    file_ = CreateOutputFile(pageFile_);
    out_ = nullptr;
    page_.clear();
  }
  // Page numbers start at 1 and the list at 0. If the list has no entry for the page, the engine's
  // current page settings give the size.
  const TgtPageItem* page = PageAt(CurrentPage() - 1);
  const TgtPageSettings& settings = page ? page->Settings : Page();
  std::string svg = "<svg";
  // Spaces are kept: collapsing them would lose the indentation of every code line.
  Attr(svg, "xml:space", "preserve");
  Attr(svg, "width", SvgNumber(settings.Width()));
  Attr(svg, "height", SvgNumber(settings.Height()));
  // Without the namespaces no SVG reader takes the file, nor the links' xlink:href.
  Attr(svg, "xmlns", "http://www.w3.org/2000/svg");
  Attr(svg, "xmlns:xlink", "http://www.w3.org/1999/xlink");
  // The declared encoding has to match the bytes PageText writes. SvgText keeps to ISO 8859-1 by
  // sending other characters as numeric references.
  Write(std::string("<?xml version=\"1.0\" encoding=\"") + (Utf8Text ? "UTF-8" : "iso-8859-1") + "\"?>" +
        kCRLF);
  Write(svg + ">" + kCRLF);
  Write("<title> " + PageText(SvgEscape(DocInfo().Title())) + " </title>" + kCRLF);
  Write("<desc> " + PageText(SvgEscape(DocInfo().Subject())) + " </desc>" + kCRLF);
  // Definitions belong to one page, because a url(#...) fill looks for its pattern in its own
  // document. Pattern numbering therefore restarts at 0.
  definitions_.clear();
  patterns_.clear();
  rotation_ = {};
}

void TgtSVGEngine::EndPage() {
  // Patterns are known only once the shapes have been drawn, so they come last; SVG allows a fill
  // to refer to an element further down.
  if (!definitions_.empty())
    Write(std::string("<defs>") + kCRLF + definitions_ + kCRLF + "</defs>" + kCRLF);
  Write("</svg>");
  out_ = nullptr;
  if (file_) {
    if (!pages_)
      pages_ = std::make_unique<TgtPageFiles>(1); // a page outside an open document: written here
    // The stream and the text both move to the page writer, which leaves file_ empty, so Write
    // drops anything sent before the next BeginPage.
    pages_->Write(std::move(file_), pageFile_, [page = std::move(page_)] { return page; });
    page_ = std::string();
  }
  if (!missingChars_.empty() && OnFontNotice)
    OnFontNotice(MissingCharsNotice(pageFile_.empty() ? DocumentFileName() : pageFile_, missingChars_));
  // Cleared even when no handler is set, so that one page's characters are not reported for the
  // next.
  missingChars_.clear();
  TgtCustomPlainsheetEngine::EndPage();
}

// --- paint ----------------------------------------------------------------------------------------

std::string TgtSVGEngine::FillOf(const TBrush* brush) {
  // "none" has to be spelled out, because SVG fills a shape without a fill attribute in black.
  if (!brush || brush->Style == TBrushStyle::bsClear)
    return "none";
  const char* hatch = SvgHatchPath(brush->Style);
  if (!hatch)
    return SvgColor(brush->Color);
  std::string body = "<path";
  Attr(body, "fill", "none");
  Attr(body, "stroke", SvgColor(brush->Color));
  Attr(body, "d", hatch);
  body += " />";
  // The finished path markup, with its colour, serves as the key, and its place in patterns_ as
  // the number in the id. A second shape with the same hatch and colour reuses gtPattern0; a new
  // colour adds gtPattern1.
  auto it = std::find(patterns_.begin(), patterns_.end(), body);
  const std::size_t n = static_cast<std::size_t>(it - patterns_.begin());
  if (it == patterns_.end()) {
    patterns_.push_back(body);
    std::string def = "<pattern";
    Attr(def, "id", "gtPattern" + std::to_string(n));
    Attr(def, "patternUnits", "userSpaceOnUse");
    def += kCRLF;
    Attr(def, "x", "0");
    Attr(def, "y", "0");
    Attr(def, "width", "10");
    Attr(def, "height", "10");
    // The 5 by 5 drawing is stretched over a tile of 10 by 10 user units, so hatch lines come out
    // twice as far apart and twice as thick as the path says.
    Attr(def, "viewBox", "0 0 5 5");
    def += std::string(">") + kCRLF + body + kCRLF + "</pattern>" + kCRLF;
    definitions_ += def;
  }
  return "url(#gtPattern" + std::to_string(n) + ")";
}

std::string TgtSVGEngine::StyleOf(const TPen* pen) const {
  // No style is needed here, since SVG draws no outline unless a stroke is given.
  if (!pen || pen->Style == TPenStyle::psClear)
    return {};
  std::string s = "stroke:" + SvgColor(pen->Color) + "; stroke-width:" + std::to_string(pen->Width);
  switch (pen->Style) {
  case TPenStyle::psDash:
    s += "; stroke-dasharray: 3mm,1mm";
    break;
  case TPenStyle::psDot:
    s += "; stroke-dasharray: 1mm,1mm";
    break;
  case TPenStyle::psDashDot:
    s += "; stroke-dasharray: 3mm,1mm,1mm,1mm";
    break;
  case TPenStyle::psDashDotDot:
    s += "; stroke-dasharray: 3mm,1mm,1mm,1mm,1mm,1mm";
    break;
  default:
    break;
  }
  return s + ";";
}

void TgtSVGEngine::FinishShape(std::string& e, const TPen* pen, const TBrush* brush) {
  // SVG turns clockwise and the engine's angles run counter-clockwise, hence 360 minus the angle:
  // 90 becomes rotate(270) about the stored point.
  if (rotation_.Angle != 0)
    Attr(e, "transform",
         "rotate(" + std::to_string(360 - rotation_.Angle) + " " + SvgNumber(rotation_.X) + " " +
             SvgNumber(rotation_.Y) + ")");
  // A rotation serves one shape only. Callers set rotation_ right before each shape that should
  // turn; without this reset the next one would turn too.
  rotation_ = {};
  Attr(e, "fill", FillOf(brush));
  const std::string style = StyleOf(pen);
  if (!style.empty())
    Attr(e, "style", style);
  e += " />";
  e += kCRLF;
  Write(e);
}

// --- shapes ---------------------------------------------------------------------------------------

void TgtSVGEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  std::string e = "<line";
  Attr(e, "x1", SvgNumber(x1));
  Attr(e, "y1", SvgNumber(y1));
  Attr(e, "x2", SvgNumber(x2));
  Attr(e, "y2", SvgNumber(y2));
  FinishShape(e, &pen, nullptr);
}

// A null pen gives a fill without an outline, as used for the backgrounds of text and pictures.
void TgtSVGEngine::WriteRect(const TPen* pen, const TBrush* brush, double x1, double y1, double x2,
                             double y2) {
  std::string e = "<rect";
  // The smaller corner: reversed corners give the same rectangle, not one moved by its width.
  Attr(e, "x", SvgNumber(std::min(x1, x2)));
  Attr(e, "y", SvgNumber(std::min(y1, y2)));
  Attr(e, "width", SvgNumber(std::fabs(x1 - x2)));
  Attr(e, "height", SvgNumber(std::fabs(y1 - y2)));
  FinishShape(e, pen, brush);
}

void TgtSVGEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                   double y2) {
  WriteRect(&pen, brush, x1, y1, x2, y2);
}

void TgtSVGEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                   double y2, double x3, double y3) {
  std::string e = "<rect";
  Attr(e, "x", SvgNumber(std::min(x1, x2)));
  Attr(e, "y", SvgNumber(std::min(y1, y2)));
  Attr(e, "width", SvgNumber(std::fabs(x1 - x2)));
  Attr(e, "height", SvgNumber(std::fabs(y1 - y2)));
  Attr(e, "rx", SvgNumber(x3));
  Attr(e, "ry", SvgNumber(y3));
  FinishShape(e, &pen, brush);
}

void TgtSVGEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                 double y2) {
  std::string e = "<ellipse";
  // Half the signed width is added to x1, so reversed corners give the same centre: 10 to 50 and
  // 50 to 10 both give 30, with radius 20.
  Attr(e, "cx", SvgNumber(x1 + (x2 - x1) / 2));
  Attr(e, "cy", SvgNumber(y1 + (y2 - y1) / 2));
  Attr(e, "rx", SvgNumber(std::fabs(x1 - x2) / 2));
  Attr(e, "ry", SvgNumber(std::fabs(y1 - y2) / 2));
  FinishShape(e, &pen, brush);
}

void TgtSVGEngine::RenderPolygon(const std::vector<TPointD>& points, int count, bool closed, const TPen& pen,
                                 const TBrush* brush) {
  // A negative count becomes 0 and one beyond the vector is cut to its size, so the loop cannot
  // read past the points.
  const std::size_t n = std::min<std::size_t>(std::max(count, 0), points.size());
  std::string pts;
  for (std::size_t i = 0; i < n; ++i) {
    if (i)
      pts += ' ';
    pts += Point(points[i].x, points[i].y);
  }
  std::string e = closed ? "<polygon" : "<polyline";
  Attr(e, "points", pts);
  // SVG would fill an open polyline as if its ends were joined, so the brush is passed on only for
  // a closed shape.
  FinishShape(e, &pen, closed ? brush : nullptr);
}

void TgtSVGEngine::RenderPolyBezier(const std::vector<TPointD>& points, int count, const TPen& pen) {
  const std::size_t n = std::min<std::size_t>(std::max(count, 0), points.size());
  // The path begins with points[0], which an empty list does not have.
  if (n == 0)
    return;
  // The first point is the start; each group of three adds two control points and an end point.
  // Seven points give two curves, while six give one and leave two points over.
  std::string d = "M " + Point(points[0].x, points[0].y) + " ";
  // Points after the last whole group of three are dropped.
  for (std::size_t i = 1; i + 2 < n; i += 3)
    d += "C " + Point(points[i].x, points[i].y) + " " + Point(points[i + 1].x, points[i + 1].y) + " " +
         Point(points[i + 2].x, points[i + 2].y) + " ";
  std::string e = "<path";
  Attr(e, "d", d);
  FinishShape(e, &pen, nullptr);
}

void TgtSVGEngine::WriteArc(std::uint8_t kind, const TPen& pen, const TBrush* brush, double x1, double y1,
                            double x2, double y2, double x3, double y3, double x4, double y4) {
  std::string e = "<path";
  Attr(e, "d", SvgArcPath(kind, x1, y1, x2, y2, x3, y3, x4, y4));
  FinishShape(e, &pen, brush);
}

void TgtSVGEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3,
                             double y3, double x4, double y4) {
  WriteArc(skArc, pen, nullptr, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TgtSVGEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                             double x3, double y3, double x4, double y4) {
  WriteArc(skPie, pen, brush, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TgtSVGEngine::RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                               double y2, double x3, double y3, double x4, double y4) {
  WriteArc(skChord, pen, brush, x1, y1, x2, y2, x3, y3, x4, y4);
}

// --- text -----------------------------------------------------------------------------------------

namespace {
// An address with "@" is an e-mail address, as the PDF writer takes it.
std::wstring LinkTarget(const std::wstring& link) {
  // Checked before the "@" test, so an FTP address with a user name in it keeps its scheme and is
  // not taken for e-mail.
  if (StartsWithNoCase(link, L"http:") || StartsWithNoCase(link, L"ftp:") ||
      StartsWithNoCase(link, L"mailto:"))
    return link;
  if (link.find(L'@') != std::wstring::npos)
    return L"mailto:" + link;
  return L"http://" + link;
}
} // namespace

// Links are searched for in the plain text but replaced in the escaped text, so the anchors' own
// markup stays unescaped. Two positions are kept because the texts differ in length.
std::wstring TgtSVGEngine::WithLinks(const std::wstring& plain, const std::wstring& escaped) const {
  std::wstring out = escaped;
  const std::wstring text = Trim(plain);
  std::size_t from = 0;    // search position in the plain text
  std::size_t outFrom = 0; // past the last anchor: an address in an anchor is never replaced again
  while (from < text.size()) {
    std::size_t at = from;
    std::wstring link = FindLink(text, at);
    if (link.empty())
      break;
    // Moves past the whole link before its last character may be cut off, so the search goes
    // forward even when nothing is left of the link.
    from = at + link.size();
    if (wcschr(L"&'<>", link.back()))
      link.pop_back();
    if (link.empty())
      continue;
    const std::wstring href = LinkTarget(link);
    const std::wstring anchor = L"<a xlink:href=\"" + href + L"\">" + link + L"</a>";
    // An address changed by escaping is not found in this form and stays plain text.
    const std::size_t hit = out.find(link, outFrom);
    if (hit == std::wstring::npos)
      continue;
    out.replace(hit, link.size(), anchor);
    outFrom = hit + anchor.size();
  }
  return out;
}

// The faces the PDF and the pictures draw this text's missing characters with, after the
// font's own name, so a viewer falls back to the same ones.
std::string TgtSVGEngine::FallbackFamilies(const std::wstring& text, const TFont& font) {
  // Plain ASCII text and code page output do without a list, which also spares them the font
  // lookup.
  if (!Utf8Text || std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; }))
    return {};
  const TFontFacePtr face = GetFontFace(font);
  std::vector<std::string> families;
  // Besides splitting the text, this collects in missingChars_ the characters that EndPage
  // reports, so it must run for each item even if the resulting style is already known.
  for (const TFaceRun& run : SplitByFace(face, CombineSurrogates(text), &missingChars_))
    if (run.face != face &&
        std::find(families.begin(), families.end(), run.face->FamilyName()) == families.end())
      families.push_back(run.face->FamilyName());
  std::string list;
  for (const std::string& family : families)
    list += ", " + family;
  return list;
}

void TgtSVGEngine::RenderText(TgtTextItem& item) {
  TgtCustomPlainsheetEngine::RenderText(item);
  if (item.Lines.empty())
    return;
  const std::wstring text = SubstituteVariables(item.Lines[0], true);
  // A closing line break is left out of the measurement, so "ab\r\n" gets a background as wide as
  // "ab".
  const bool lineEnd = text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0;
  const TSize extent =
      lineEnd ? TextSize(text.substr(0, text.size() - 2), item.Font) : TextSize(text, item.Font);

  // Used up by the background rectangle that follows. The text element writes its own transform
  // further down, about the same point, so the two turn together.
  rotation_ = {item.Angle, item.X, item.Y};
  WriteRect(nullptr, &item.Brush, item.X, item.Y, item.X + extent.cx, item.Y + extent.cy);

  // Escaping comes before the links, as it would otherwise turn the anchors' angle brackets into
  // visible text.
  std::wstring content = SvgEscape(text);
  if (PlainSheetPreferences().ActiveHyperLinks() && MayHoldLink(std::wstring_view(text)))
    content = WithLinks(text, content);

  const TFont& f = item.Font;
  // Highlighted text repeats a few fonts and colours item after item: the last style is kept.
  std::string families = FallbackFamilies(text, f);
  // The fallback families are compared too, because they depend on the characters: two items in
  // the same font can need different lists. An empty style_ marks the first use.
  if (!(styleFont_ == f) || style_.empty() || families != styleFamilies_) {
    std::string style;
    if (f.italic())
      style += "font-style: italic; ";
    if (f.bold())
      style += "font-weight: bold; ";
    style += "font-family: " + f.Name + families + "; font-size: " + std::to_string(f.Size) + "pt";
    if (f.underline() || f.strikeOut()) {
      style += "; text-decoration:";
      if (f.underline())
        style += " underline";
      if (f.strikeOut())
        style += " line-through";
    }
    style += "; fill: " + SvgColor(f.Color);
    style_ = std::move(style);
    styleFont_ = f;
    styleFamilies_ = std::move(families);
  }

  // A member string is reused, so its memory serves item after item.
  std::string& e = element_;
  e.assign("<text");
  Attr(e, "x", SvgNumber(item.X));
  // SVG places text by its baseline while item.Y is the top edge, so Y moves down by the font size
  // in pixels: 12 points at 96 per inch are 16.
  Attr(e, "y", SvgNumber(item.Y + f.Size * ScreenPPI() / 72.0));
  if (item.Angle != 0)
    Attr(e, "transform",
         "rotate(" + std::to_string(360 - item.Angle) + " " + SvgNumber(item.X) + " " + SvgNumber(item.Y) +
             ")");
  Attr(e, "style", style_);
  e += '>';
  e += PageText(content);
  e += "</text>";
  e += kCRLF;
  Write(e);
}

// --- pictures -------------------------------------------------------------------------------------

std::string TgtSVGEngine::NextSideFileName(const char* suffix) {
  return FileName() + "_" + std::to_string(counter_++) + suffix;
}

void TgtSVGEngine::WriteSideFile(const std::string& path, std::string_view bytes) {
  bool ok = false;
  {
    std::unique_ptr<std::ostream> f = CreateSideFile(path);
    f->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when they are pushed out, so the state is read after the flush.
    f->flush();
    ok = static_cast<bool>(*f);
  }
  // The inner block has closed the stream by now, so the partial file can be discarded. Only files
  // written in full get into sideFiles_.
  if (!ok) {
    const std::string cause = std::strerror(errno);
    DiscardOutputFile(path);
    throw std::runtime_error("The picture file \"" + path + "\" could not be written: " + cause);
  }
  sideFiles_.push_back(path);
}

// Looks for a file already made from the same image with settings that would give the same
// picture, and makes one if there is none. The pointer leads into a vector, so it holds only until
// another entry is added for that image.
const TgtSVGImageSettings* TgtSVGEngine::SideFileFor(TgtImageItem& item) {
  const TgtImageSettings& s = item.ImageSettings;
  std::vector<TgtSVGImageSettings>& written = imageFiles_[item.ImageIndex];
  for (const TgtSVGImageSettings& w : written) {
    const TgtImageSettings& o = w.Settings;
    if (o.OutputImageFormat() != s.OutputImageFormat())
      continue;
    // Quality matters to JPEG alone; two PNG requests that differ only there share a file.
    if (s.OutputImageFormat() == ifJPEG && o.JPEGQuality != s.JPEGQuality)
      continue;
    if (o.ImagePixelFormat != s.ImagePixelFormat || o.SourceDPI != s.SourceDPI ||
        o.NaturalSize != s.NaturalSize || o.Stretch != s.Stretch || o.Cropped != s.Cropped ||
        o.Transparent != s.Transparent)
      continue;
    if (!(w.Brush == item.Brush))
      continue; // the brush fills the picture's background
    // A picture at natural size does not depend on the display size, so one file serves items of
    // different sizes.
    if (!s.NaturalSize && (w.DispWidth != item.Width || w.DispHeight != item.Height))
      continue;
    return &w;
  }
  TgtSVGImageSettings entry;
  entry.Settings.Assign(s); // as the item came, before preparation marks it
  entry.Brush = item.Brush;
  std::unique_ptr<TBitmap> bitmap = PrepareImageBitmap(item);
  // With no picture to store, nothing is recorded, and RenderImage leaves out frame and background
  // as well.
  if (!bitmap || bitmap->Empty())
    return nullptr;
  std::string path, bytes;
  if (s.OutputImageFormat() == ifPNG) {
    path = NextSideFileName("_I.png");
    bytes = EncodePNG(*bitmap, clWhite)->Bytes();
  } else {
    path = NextSideFileName("_I.jpg");
    bytes = EncodeJPEG(*bitmap, s.JPEGQuality)->Bytes();
  }
  WriteSideFile(path, bytes);
  // Filled in after WriteSideFile, which throws on failure, so a file that could not be written is
  // never offered for reuse.
  entry.FileName = FileNameOnly(path);
  entry.DispWidth = item.Width;
  entry.DispHeight = item.Height;
  entry.ImageWidth = bitmap->Width();
  entry.ImageHeight = bitmap->Height();
  written.push_back(std::move(entry));
  return &written.back();
}

void TgtSVGEngine::RenderImage(TgtImageItem& item) {
  TgtCustomPlainsheetEngine::RenderImage(item);
  const TgtSVGImageSettings* file = SideFileFor(item);
  if (!file)
    return;
  const TRectD& b = item.Bounds;
  const double pw = item.Pen.Width;
  const int angle = item.ImageSettings.Angle;
  // The frame, the background and the picture all turn about the frame's outer top-left corner.
  const TRotation turn{angle, b.left - pw, b.top - pw};
  if (item.ImageSettings.DrawFrame) {
    // The frame lies one pen width outside the bounds: 100 to 200 with a pen of 2 gives lines at
    // 98 and 202.
    const double l = b.left - pw, t = b.top - pw, r = b.right + pw, btm = b.bottom + pw;
    if (item.Frame.IsLeft) {
      // Set again for each side, since FinishShape clears the rotation after every line.
      rotation_ = turn;
      RenderLine(item.Pen, l, t, l, btm);
    }
    if (item.Frame.IsTop) {
      rotation_ = turn;
      RenderLine(item.Pen, l, t, r, t);
    }
    if (item.Frame.IsRight) {
      rotation_ = turn;
      RenderLine(item.Pen, r, t, r, btm);
    }
    if (item.Frame.IsBottom) {
      rotation_ = turn;
      RenderLine(item.Pen, l, btm, r, btm);
    }
  }
  if (item.Brush.Style != TBrushStyle::bsClear) {
    rotation_ = turn;
    WriteRect(nullptr, &item.Brush, b.left - pw, b.top - pw, b.right + pw, b.bottom + pw);
  }
  rotation_ = {};
  std::string e = "<image";
  Attr(e, "x", SvgNumber(item.X));
  Attr(e, "y", SvgNumber(item.Y));
  if (angle != 0)
    Attr(e, "transform",
         "rotate(" + std::to_string(360 - angle) + " " + SvgNumber(turn.X) + " " + SvgNumber(turn.Y) + ")");
  // The display size, which may differ from the stored picture's pixels; the viewer does the
  // scaling.
  Attr(e, "width", SvgNumber(item.Width));
  Attr(e, "height", SvgNumber(item.Height));
  Attr(e, "xlink:href", file->FileName);
  e += " />";
  e += kCRLF;
  Write(e);
}

void TgtSVGEngine::RenderShapeBitmap(const TBitmap& bitmap, double x, double y) {
  if (bitmap.Empty())
    return;
  // No earlier file is looked up here: each bitmap that is not empty gets its own.
  const std::string path = NextSideFileName("_S.jpg");
  WriteSideFile(path, EncodeJPEG(OverWhite(bitmap), 100)->Bytes());
  std::string e = "<image";
  Attr(e, "x", SvgNumber(x));
  Attr(e, "y", SvgNumber(y));
  Attr(e, "width", SvgNumber(bitmap.Width()));
  Attr(e, "height", SvgNumber(bitmap.Height()));
  Attr(e, "xlink:href", FileNameOnly(path));
  e += " />";
  e += kCRLF;
  Write(e);
}

} // namespace qb
