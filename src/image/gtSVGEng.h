#pragma once
// SVG pages: one SVG file per page, text items as text elements styled after their font, shapes as
// SVG shapes, pictures as image elements pointing to JPEG or PNG side files beside the page.
#include "docengine/gtCstPlnEng.h"
#include "docengine/gtPageFiles.h"

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// A picture side file already written, with the settings it was written for.
struct TgtSVGImageSettings {
  TgtImageSettings Settings;
  TBrush Brush;
  std::string FileName; // without its folder
  double DispWidth = 0, DispHeight = 0;
  int ImageWidth = 0, ImageHeight = 0;
};

// Writers of the markup's values.
std::string SvgNumber(double v);                  // four decimals, "." whatever the locale
std::string SvgColor(TColor c);                   // "#RRGGBB" after system colours are resolved
std::wstring SvgEscape(const std::wstring& text); // & ' > <
// Text in the code page, declared as ISO-8859-1: a character whose code page byte means something
// else there is written as a character reference instead.
std::string SvgText(const std::wstring& text);
// Every character as UTF-8, for pages declared as UTF-8.
std::string SvgUtf8Text(const std::wstring& text);
const char* SvgHatchPath(TBrushStyle style); // nullptr for solid and clear brushes
// The "d" of an arc, chord or pie (shape kinds skArc, skChord, skPie) from the hook's four points.
std::string SvgArcPath(std::uint8_t kind, double x1, double y1, double x2, double y2, double x3, double y3,
                       double x4, double y4);

class TgtSVGEngine : public TgtCustomPlainsheetEngine {
public:
  TgtSVGEngine();
  ~TgtSVGEngine() override;

  // Every picture and shape-bitmap file written by this engine, in order.
  const std::vector<std::string>& SideFiles() const { return sideFiles_; }
  int SideFileCounter() const { return counter_; }

  // Pages in UTF-8, every character kept; off: the code page declared as ISO-8859-1.
  bool Utf8Text = false;
  // Characters no installed face holds, once per page file.
  std::function<void(const std::string& notice)> OnFontNotice;

  void BeginPage() override;
  void EndPage() override;
  void OpenDocumentOutput() override;
  void CloseDocumentOutput() override;
  void RenderText(TgtTextItem& item) override;
  void RenderImage(TgtImageItem& item) override;
  void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) override;
  void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                       double y2) override;
  void RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                       double x3, double y3) override;
  void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                     double y2) override;
  void RenderPolygon(const std::vector<TPointD>& points, int count, bool closed, const TPen& pen,
                     const TBrush* brush) override;
  void RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4) override;
  void RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                 double y3, double x4, double y4) override;
  void RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                   double x3, double y3, double x4, double y4) override;
  void RenderPolyBezier(const std::vector<TPointD>& points, int count, const TPen& pen) override;
  void RenderShapeBitmap(const TBitmap& bitmap, double x, double y) override;
  bool CanUseImageFormat(TgtOutputImageFormat format, std::string& message) override;

protected:
  void StopBackgroundOutput() override;

private:
  std::string PageText(const std::wstring& text) const {
    return Utf8Text ? SvgUtf8Text(text) : SvgText(text);
  }
  struct TRotation {
    int Angle = 0;
    double X = 0, Y = 0;
  };
  void Write(std::string_view s);
  // Geometry is written by the caller; this adds the pending rotation and the paint attributes
  // and closes the element.
  void FinishShape(std::string& element, const TPen* pen, const TBrush* brush);
  std::string FillOf(const TBrush* brush);
  std::string StyleOf(const TPen* pen) const;
  void WriteRect(const TPen* pen, const TBrush* brush, double x1, double y1, double x2, double y2);
  void WriteArc(std::uint8_t kind, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                double y2, double x3, double y3, double x4, double y4);
  std::string FallbackFamilies(const std::wstring& text, const TFont& font);
  std::wstring WithLinks(const std::wstring& plain, const std::wstring& escaped) const;
  const TgtSVGImageSettings* SideFileFor(TgtImageItem& item);
  std::string NextSideFileName(const char* suffix);
  void WriteSideFile(const std::string& path, std::string_view bytes);

  std::unique_ptr<std::ostream> file_;
  std::ostream* out_ = nullptr; // the user stream; pages to files are gathered in page_
  std::string page_;
  std::unique_ptr<TgtPageFiles> pages_; // the open document's page files
  TFont styleFont_;                     // the font style_ was written for
  std::string styleFamilies_;           // and the fallback families it names
  std::string style_;                   // its style attribute
  std::string element_;                 // a text element, built again for each item
  std::string pageFile_;
  std::string definitions_;
  std::vector<std::string> patterns_;
  TRotation rotation_;
  std::map<int, std::vector<TgtSVGImageSettings>> imageFiles_;
  int counter_ = 1;
  std::vector<std::string> sideFiles_;
  std::u32string missingChars_; // of the page being written
};

} // namespace qb
