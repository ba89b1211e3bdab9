#pragma once
// The PDF 1.4 writer: pages and items handed over by the document engine become one file with a
// fixed object order, a cross-reference table of 20-byte entries and a trailer.
#include "docengine/gtCstPlnEng.h"
#include "pdf/gtCstPDFEngWriter.h"
#include "pdf/gtPDFCrypt.h"
#include "pdf/gtPDFFont.h"
#include "platform/gfx/FontFallback.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qb {

enum TgtPageLayout : std::uint8_t { plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };
enum TgtPageMode : std::uint8_t { pmUseNone, pmUseOutlines, pmUseThumbs, pmFullScreen };
enum TgtNonFullScreenPageMode : std::uint8_t { nfspmUseNone, nfspmUseOutlines, nfspmUseThumbs };
enum TgtTransitionEffect : std::uint8_t {
  teNone,
  teSplitHorizontalInward,
  teSplitHorizontalOutward,
  teSplitVerticalInward,
  teSplitVerticalOutward,
  teBlindsHorizontal,
  teBlindsVertical,
  teBoxInward,
  teBoxOutward,
  teWipeLeftToRight,
  teWipeBottomToTop,
  teWipeRightToLeft,
  teWipeTopToBottom,
  teDissolve,
  teGlitterLeftToRight,
  teGlitterTopToBottom,
  teGlitterTopLeftToBottomRight
};
// True when `used` is the face installed to stand in for `requested` with the same metrics.
bool IsMetricCompatible(const std::string& requested, const std::string& used);

// The /S value (and its parameters) of a page transition.
const char* TransitionEffectText(TgtTransitionEffect e);

struct TgtPresentationMode {
  int Duration = 1; // seconds
  TgtTransitionEffect TransitionEffect = teNone;
};

struct TgtViewerPreferences {
  TgtPageLayout PageLayout = plOneColumn;
  TgtPageMode PageMode = pmUseNone;
  bool HideToolBar = false, HideMenuBar = false, HideWindowUI = false, FitWindow = false,
       CenterWindow = false;
  TgtNonFullScreenPageMode NonFullScreenPageMode = nfspmUseNone;
  TgtPresentationMode PresentationMode;
};

class TgtPDFPreferences : public TgtPlainSheetPreferences {
public:
  TgtTTFontEmbedding EmbedTrueTypeFonts = etfNone;
  void Assign(const TgtPreferences& other) override;
};

struct TgtPageBatch;

struct TgtPageInfo {
  int ObjectNumber = 0;
  double Width = 0, Height = 0; // points
};

class TgtCustomPDFEngine : public TgtCustomPlainsheetEngine {
public:
  TgtCustomPDFEngine();
  ~TgtCustomPDFEngine() override;

  TgtCompression Compression;
  TgtViewerPreferences ViewerPreferences;
  TgtPDFFontEncoding FontEncoding = feWinAnsiEncoding;
  std::vector<std::string> FontEmbedExcludeList; // compared without regard to case
  TgtPDFEncryptionSettings Encryption;
  bool BiDi = false;
  // Text outside the code page is drawn through the font's composite form (embedded glyphs with a
  // ToUnicode map) instead of as '?'.
  bool UnicodeText = false;
  // Fixes the document date (seconds since the epoch, shown in the local zone) so that two runs
  // write identical files; the current time when unset.
  std::optional<std::time_t> DocumentDate;
  // Told once per engine for each font that is not installed and was replaced by a face that is not
  // its metric-compatible substitute.
  std::function<void(const std::string& notice)> OnFontNotice;

  TgtPDFPreferences& PDFPreferences();

  // Writer hooks.
  void BeginPage() override;
  void EndPage() override;
  void OpenDocumentOutput() override;
  void CloseDocumentOutput() override;
  void RenderText(TgtTextItem& item) override;
  void RenderImage(TgtImageItem& item) override;
  void RenderImageStream(TgtImageStream& item) override;
  void RenderClip(TgtClipItem& item) override;
  void RenderPath(TgtPathItem& item) override;
  void RenderPolyPolygon(TgtPolyPolygonItem& item) override;
  void RenderMetafileEnd(TgtEOFItem& item) override;
  void RenderPolyDraw(TgtPolyDrawItem& item) override;
  void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) override;
  void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                       double y2) override;
  void RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                       double x3, double y3) override;
  void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                     double y2) override;
  void RenderPolygon(const std::vector<TPointD>& points, int count, bool closed, const TPen& pen,
                     const TBrush* brush) override;
  void RenderPolyShape(TgtPolyShapeItem& item, bool closed) override;
  void RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4) override;
  void RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                 double y3, double x4, double y4) override;
  void RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                   double x3, double y3, double x4, double y4) override;
  void RenderPolyBezier(const std::vector<TPointD>& points, int count, const TPen& pen) override;
  bool CanUseImageFormat(TgtOutputImageFormat format, std::string& message) override;
  std::unique_ptr<TgtPreferences> PreferencesClass() override;

  // Document-level texts, each ending where the caller adds CR LF.
  virtual std::string CatalogEntries();
  virtual std::string PageEntries();
  virtual void WriteEncryptionDictionary();
  virtual std::string TrailerEntries();
  virtual std::string EncryptStream(std::string_view data, int objectNumber);
  virtual std::string EncryptString(std::string_view text, int objectNumber);
  // Encoded data for the CCITT image formats; none from this class.
  virtual std::string CCITTImageData(const TBitmap& bitmap, TgtOutputImageFormat format);

  // Coordinate conversion of the current page (pixels to points, y flipped).
  double ToPdfX(double x) const;
  double ToPdfY(double y) const;
  double ToPdfW(double w) const;
  double ToPdfH(double h) const;
  // The date string of the open document (empty without one).
  const std::string& DocumentDateString() const;

  struct TDocument;     // per-document state
  struct TResolvedFont; // a text item's font as the document writes it

private:
  std::string BrushText(const TBrush& brush);
  std::string PatternName(TBrushStyle style);
  std::string StrokePrefix(const TPen& pen) const;
  std::string Bracket(const std::string& ops) const;
  void AppendShape(const std::string& ops);
  std::string PointText(double x, double y) const;
  void AppendPoint(std::string& out, double x, double y) const;
  // A text item's font with its installed spelling, its font object, whether subsets skip it and
  // its face; valid until the next call.
  const TResolvedFont& TextFont(const TFont& requested);
  void WriteBackground();
  int FindOrAddFont(const TFont& font);
  int CompositeFontIndex(int simpleIndex);
  int FallbackFontIndex(const TFontFacePtr& face);
  // Text drawn with more than one face, or with combining marks: each run in its own font.
  void WriteMixedText(const std::u32string& wide, int fi, const TFontFacePtr& face,
                      const std::vector<TFaceRun>& runs, double size);
  void ReportMissingChars();
  void WriteLinks(const std::u32string& text, const std::string& ansi, const TFontFace& face, double x0,
                  double y1, double yBottom);
  void WriteImageObject(const std::string& name, int number, int width, int height, const std::string& filter,
                        const std::string& extra, const std::string& data);
  std::string ArcPath(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                      double& sx, double& sy, double& ex, double& ey, double& cx, double& cy) const;
  void RenderImageCommon(TgtImageItem& item, const std::string* encodedJpeg);
  std::string InfoDictionary();
  // Deflates (and encrypts) the streams of a batch of ended pages, unless made or being made.
  void MakeStreams(TgtPageBatch& b, TDocument& d);
  // Writes the objects of a batch's pages, in order, once their streams are made.
  void WriteBatch(TgtPageBatch& b);
  void WritePatterns();

  std::unique_ptr<TDocument> doc_;
  int encryptNumber_ = 0;
  std::set<std::string> fontNotices_;
};

} // namespace qb
