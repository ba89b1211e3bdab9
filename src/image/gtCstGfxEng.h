#pragma once
// The base of the raster page writers: every item of a page is redrawn onto a fresh metafile of the
// page's size, and at the page's end that metafile is played into a bitmap (the page size times
// ScaleX, ScaleY) that the writer encodes. Pages are recorded in order on the caller's thread; their
// playing, encoding and writing go to the document's worker threads (WorkerThreads), a few pages per
// thread in memory at a time, and each page file is the same as a serial run writes.
#include "docengine/gtCstDocEng.h"
#include "docengine/gtPageFiles.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"

#include <functional>
#include <memory>
#include <string>

namespace qb {

// A custom item drawing one image-list entry at (X, Y).
class TgtGfxMetafileItem : public TgtDocumentItem {
public:
  double X = 0, Y = 0;
  int ImageIndex = -1;
};

class TgtCustomGraphicsEngine;
// Turns a page bitmap (as played: 32 bit, no alpha) into file bytes; it may change the bitmap's
// format first. It holds its own copy of the settings it needs, so it runs on a worker thread while
// the engine goes on.
using TgtPageEncoder = std::function<std::string(TBitmap& bitmap)>;
// Receives the page's file name without its extension and may change it.
using TgtNeedFileNameEvent =
    std::function<void(TgtCustomGraphicsEngine& sender, std::string& name, int page)>;

class TgtCustomGraphicsEngine : public TgtCustomDocumentEngine {
public:
  TgtCustomGraphicsEngine();
  ~TgtCustomGraphicsEngine() override;

  double ScaleX() const { return scaleX_; }
  double ScaleY() const { return scaleY_; }
  void SetScaleX(double v) { scaleX_ = v; }
  void SetScaleY(double v) { scaleY_ = v; }
  bool Monochrome() const { return monochrome_; }
  void SetMonochrome(bool v) { monochrome_ = v; }
  TgtPixelFormat PixelFormat() const { return pixelFormat_; }
  void SetPixelFormat(TgtPixelFormat v) { pixelFormat_ = v; }

  TgtNeedFileNameEvent OnNeedFileName;
  // Text is drawn as the characters themselves, not the code page's bytes; characters no
  // installed face holds are reported through OnFontNotice once per page file.
  bool UnicodeText = false;
  std::function<void(const std::string& notice)> OnFontNotice;

  void SetActivePage(int pageNumber) override;

  void BeginPage() override;
  void EndPage() override;
  void OpenDocumentOutput() override;
  void CloseDocumentOutput() override;
  void RenderText(TgtTextItem& item) override;
  void RenderImage(TgtImageItem& item) override;
  void RenderCustomItem(TgtDocumentItem& item) override;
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
  // Poly-polygons, poly-shapes, clips and paths are not drawn on pictures.
  void RenderShapeBitmap(const TBitmap& bitmap, double x, double y) override {}

  // The page metafile of the last finished page (empty before the first).
  const TMetafile& PageMetafile() const { return *pageMetafile_; }

protected:
  // The encoder of the page being finished, with the writer's settings as they are now.
  virtual TgtPageEncoder PageEncoder() const = 0;
  void StopBackgroundOutput() override;

private:
  TMetafileCanvas& Canvas();
  void DrawBackground(int width, int height);
  void DrawGraphic(const TgtGraphic& graphic, int x, int y);
  void SelectShapeObjects(const TPen& pen, const TBrush* brush);
  void ResetBrush(const TBrush* brush);
  void WritePage(TgtPageEncoder encode, std::function<TBitmap&()> play);
  void DrawUnicodeText(const TLogFont& lf, int x, int y, std::uint32_t options, const TRect* clip,
                       const std::wstring& text);
  void ReportMissingChars(const std::string& file);
  void FinishPages();

  double scaleX_ = 1.0, scaleY_ = 1.0;
  bool monochrome_ = false;
  TgtPixelFormat pixelFormat_ = pf24bit;
  bool outputOpen_ = false;
  std::shared_ptr<const TMetafile> pageMetafile_ = std::make_shared<const TMetafile>();
  std::unique_ptr<TMetafileCanvas> canvas_;
  std::unique_ptr<TgtPageFiles> pages_; // the open document's page files
  std::u32string missingChars_;         // of the page being drawn
};

// Pixel coordinates as the canvas takes them: nearest integer, ties to even.
int RoundPixel(double v);

} // namespace qb
