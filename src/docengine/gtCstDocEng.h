#pragma once
// The format-neutral document engine: a caller opens a document, produces page content (its own
// drawing operations, or rich text laid out into page metafiles), and closes it; at the end every
// item of every page goes, in a fixed order, to the writer's hooks. Writers derive from
// TgtCustomDocumentEngine and override the hooks they can express.
#include "docengine/gtClasses.h"
#include "platform/base/AtomicOutput.h"

#include <ctime>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

class TMetafileCanvas; // platform/gfx/Emf.h
class TRichEdit;       // platform/text/RichEdit.h
struct TEngineInternals;

// Modal results of setup dialogs.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// A setup dialog that knows its engine while it is shown.
class TgtBaseDlg {
public:
  virtual ~TgtBaseDlg() = default;
  TgtCustomDocumentEngine* Engine = nullptr;
  virtual int ShowModal() = 0; // mrOk or mrCancel
};

// What BeginDoc asks when ShowSetupDialog is on and no SetupDialog is assigned: the GUI shows its
// dialogs, the CLI applies its options without asking. Also shows the engine's error boxes.
class TgtDialogProvider {
public:
  virtual ~TgtDialogProvider() = default;
  virtual int ShowSetupDialog(TgtCustomDocumentEngine& engine) = 0; // mrOk or mrCancel
  virtual void ShowErrorBox(const std::string& message) {}
};

// Shared settings linked to several engines; each setter pushes the value to every linked engine.
class TgtDocSettings {
public:
  TgtDocSettings();
  ~TgtDocSettings();
  TgtDocSettings(const TgtDocSettings&) = delete;
  TgtDocSettings& operator=(const TgtDocSettings&) = delete;

  TColor BackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(TColor c);
  const std::shared_ptr<TgtGraphic>& BackgroundImage() const { return backgroundImage_; }
  void SetBackgroundImage(std::shared_ptr<TgtGraphic> g);
  TgtBackgroundDisplayType BackgroundImageDisplayType() const { return displayType_; }
  void SetBackgroundImageDisplayType(TgtBackgroundDisplayType t);
  TgtUnitType MeasurementUnit() const { return unit_; }
  void SetMeasurementUnit(TgtUnitType u);
  TgtDocInfo& DocInfo() { return docInfo_; }
  TgtPageSettings& Page() { return page_; }
  TgtPreferences& Preferences() { return preferences_; }

  const std::vector<TgtCustomDocumentEngine*>& Engines() const { return engines_; }

private:
  friend class TgtCustomDocumentEngine;
  void Link(TgtCustomDocumentEngine* e);
  void Unlink(TgtCustomDocumentEngine* e);
  TColor backgroundColor_ = 0xFFFFFF;
  std::shared_ptr<TgtGraphic> backgroundImage_;
  TgtBackgroundDisplayType displayType_ = dtTile;
  TgtUnitType unit_ = muInches;
  TgtDocInfo docInfo_;
  TgtPageSettings page_;
  TgtPreferences preferences_;
  std::vector<TgtCustomDocumentEngine*> engines_;
};

// Document states (DocState).
enum : int { dsIdle = 0, dsBegun = 1, dsEnded = 2, dsCancelled = 3, dsFileError = 4 };

// Bands (the current band).
enum : int { bdPage = 0, bdHeader = 1, bdFooter = 2, bdUnderlay = 3, bdOverlay = 4 };

// Engine capability bits: item kinds the writer expresses, and how it takes metafiles and pictures.
enum : std::uint32_t {
  ecText = irText,
  ecImage = irImage,
  ecShape = irShape,
  ecOwnMetafileResolution = 0x100, // PlayMetafile need not re-record at the input resolution
  ecScalesPictures = 0x200,        // PrepareImageBitmap returns the graphic's own size
};

struct TgtEngineState {
  TFont Font;
  TPen Pen;
  TBrush Brush;
  TgtImageSettings ImageSettings;
  TgtTextFormatting TextFormatting;
  TgtTableSettings TableSettings;
  TgtPageSettings Page;
  TgtTextEffects TextEffects;
};

using TgtNotifyEvent = std::function<void(TgtCustomDocumentEngine& sender)>;
using TgtErrorMessageEvent = std::function<void(TgtCustomDocumentEngine& sender, const std::exception& e)>;
using TgtOnCalcVariablesEvent =
    std::function<void(TgtCustomDocumentEngine& sender, const std::wstring& variable, std::wstring& value)>;
using TgtOnCellDrawEvent = std::function<void(TgtCustomDocumentEngine& sender, int row, int column, TPen& pen,
                                              TBrush& brush, TFont& font, TgtFrame& frame)>;

class TgtCustomDocumentEngine {
public:
  TgtCustomDocumentEngine();
  virtual ~TgtCustomDocumentEngine();
  TgtCustomDocumentEngine(const TgtCustomDocumentEngine&) = delete;
  TgtCustomDocumentEngine& operator=(const TgtCustomDocumentEngine&) = delete;

  // --- published properties -----------------------------------------------------------------
  std::string About() const { return "Quorbel document engine"; }
  std::string Version() const;
  void SetAbout(const std::string&) {}
  void SetVersion(const std::string&) {}

  // The base file name (no extension). Refused (ignored) while a document is open.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name);
  const std::string& FileExtension() const { return fileExtension_; }
  void SetFileExtension(const std::string& ext) { fileExtension_ = ext; }
  const std::string& FileDescription() const { return fileDescription_; }
  void SetFileDescription(const std::string& d) { fileDescription_ = d; }
  int InputXRes() const { return inputXRes_; }
  int InputYRes() const { return inputYRes_; }
  void SetInputXRes(int v) { inputXRes_ = v > 0 ? v : inputXRes_; }
  void SetInputYRes(int v) { inputYRes_ = v > 0 ? v : inputYRes_; }
  TgtItemsToRender ItemsToRender() const { return itemsToRender_; }
  void SetItemsToRender(TgtItemsToRender v) { itemsToRender_ = v & irAll; }
  const std::string& PagesToRender() const { return pagesToRender_; }
  void SetPagesToRender(const std::string& v) { pagesToRender_ = v; }
  TgtUnitType MeasurementUnit() const { return unit_; }
  void SetMeasurementUnit(TgtUnitType u);
  double UnitFactor() const { return unitFactor_; }
  TgtReferencePoint ReferencePoint() const { return referencePoint_; }
  void SetReferencePoint(TgtReferencePoint r);
  TgtBaseDlg* SetupDialog() const { return setupDialog_; }
  void SetSetupDialog(TgtBaseDlg* d) { setupDialog_ = d; }
  TgtDocSettings* Settings() const { return settings_; }
  void SetSettings(TgtDocSettings* s);
  bool AutoPaginate() const { return autoPaginate_; }
  void SetAutoPaginate(bool v) { autoPaginate_ = v; }
  TFont& Font() { return font_; }
  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }
  TgtImageSettings& ImageSettings() { return imageSettings_; }
  TgtPageSettings& Page() { return page_; }
  TgtBorder& PageBorder() { return pageBorder_; }
  TgtDocInfo& DocInfo() { return docInfo_; }
  const TgtDocInfo& DocInfo() const { return docInfo_; }
  TgtPreferences& Preferences(); // created on first use from PreferencesClass

  TgtNotifyEvent OnBeforeBeginDoc, OnAfterBeginDoc, OnBeforeEndDoc, OnAfterEndDoc;
  TgtNotifyEvent OnBeforeBeginPage, OnAfterBeginPage, OnBeforeEndPage, OnAfterEndPage;
  TgtErrorMessageEvent OnErrorMessage;
  TgtOnCalcVariablesEvent OnCalcVariables;
  TgtOnCellDrawEvent OnCellDraw;
  // The moment the date and time variables show (repeatable output); the current time when unset.
  std::optional<std::time_t> VariablesDate;
  // The document's page count when the caller knows it before the pages go out (pages handed to
  // the writer as they finish do not know it yet); "<%PgCnt%>" then shows it. 0: PageCount.
  int ExpectedPageCount = 0;
  // At EndDoc, before the document's files take their names: every name, in creation order. It may
  // throw to refuse them (the document then fails and its files go, as after a failed write).
  std::function<void(const std::vector<std::string>& files)> OnCommitOutputs;

  // Asked by ShowDefaultSetupDialog and for error boxes; not owned.
  TgtDialogProvider* DialogProvider() const { return dialogProvider_; }
  void SetDialogProvider(TgtDialogProvider* p) { dialogProvider_ = p; }

  // --- unpublished state ---------------------------------------------------------------------
  TgtTextEffects& TextEffects() { return textEffects_; }
  TgtFrame& Frame() { return frame_; }
  TgtTextFormatting& TextFormatting() { return textFormatting_; }
  TgtTableSettings& TableSettings() { return tableSettings_; }
  TColor BackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(TColor c) { backgroundColor_ = c; }
  const std::shared_ptr<TgtGraphic>& BackgroundImage() const { return backgroundImage_; }
  void SetBackgroundImage(std::shared_ptr<TgtGraphic> g) { backgroundImage_ = std::move(g); }
  TgtBackgroundDisplayType BackgroundDisplayType() const { return backgroundDisplayType_; }
  void SetBackgroundDisplayType(TgtBackgroundDisplayType t) { backgroundDisplayType_ = t; }
  int TextAngle() const { return textAngle_; }
  bool TextFlag() const { return textFlag_; }
  int DocState() const { return docState_; }
  bool DocumentActive() const { return documentActive_; }
  int CurrentPage() const { return currentPage_; }
  int PageCount() const { return pageCount_; }
  int CurrentBand() const { return currentBand_; }
  TRectD ReferenceArea() const { return refArea_; } // pixels
  bool SortText() const { return sortText_; }
  void SetSortText(bool v) { sortText_ = v; }
  double RowHeight() const { return rowHeight_; }
  void SetRowHeight(double v) { rowHeight_ = v; }
  std::uint32_t Capabilities() const { return capabilities_; }

  // --- document and page operations (slot order) ----------------------------------------------
  virtual void BeginDoc(); // 12
  virtual void EndDoc();   // 13
  virtual void NewPage();  // 14
  // Drawing operations (positions in the measurement unit, relative to the reference area).
  virtual void FormattedTextOut(double x, double y, const std::wstring& text);                       // 15
  virtual void VerticalTextOut(double x, double y, const std::wstring& text, int direction);         // 16
  virtual void TextOut(double x, double y, const std::wstring& text);                                // 17
  virtual void TableCellTextOut(int column, const std::wstring& text);                               // 18
  virtual double ParagraphTextOut(const std::wstring& text);                                         // 19
  virtual void TextRect(const TRectD& rect, double x, double y, const std::wstring& text);           // 20
  virtual void TextBox(const TRectD& rect, const std::wstring& text, int hAlign, int vAlign);        // 21
  virtual int SetTextAngle(int degrees);                                                             // 22
  virtual void SetTextFlag(bool v);                                                                  // 23
  virtual void DrawImageStream(const TRectD& rect, int param1, int param2, TgtMemoryStream& stream); // 24
  virtual void DrawImage(double x, double y, const TgtGraphic& graphic);                             // 25
  virtual void StretchDrawImage(const TRectD& rect, const TgtGraphic& graphic);                      // 26
  virtual void DrawImageByIndex(const TRectD& rect, int imageIndex);                                 // 27
  virtual void TableCellImage(int column, const TgtGraphic& graphic, double width, double height);   // 28
  virtual int AddImage(const TgtGraphic& graphic);                                                   // 29
  virtual void Line(double x1, double y1, double x2, double y2);                                     // 30
  virtual void Rectangle(double x1, double y1, double x2, double y2, bool filled);                   // 31
  virtual void RoundRect(double x1, double y1, double x2, double y2, double cornerWidth, double cornerHeight,
                         bool filled);                                           // 32
  virtual void Ellipse(double x1, double y1, double x2, double y2, bool filled); // 33
  virtual void Polygon(const std::vector<TPointD>& points, bool filled);         // 34
  virtual void Polyline(const std::vector<TPointD>& points);                     // 35
  virtual void Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                   double y4); // 36
  virtual void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                   bool filled); // 37
  virtual void Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                     bool filled);                             // 38
  virtual void PolyBezier(const std::vector<TPointD>& points); // 39
  // A paragraph over the given width (measurement unit) starting at (x, y); text is added with
  // ParagraphTextOut and turned into one text item per line by EndParagraph.
  virtual void BeginParagraph(double x, double y, double width);                   // 40
  virtual void EndParagraph();                                                     // 41
  virtual std::vector<TgtColumn>* BeginTable(int columnCount, double x, double y); // 42
  virtual double NewTableRow(double height);                                       // 43
  virtual double NewTableRowDefault();                                             // 44
  virtual void EndTable();                                                         // 45
  virtual void PlayMetafileOnPage(const TMetafile& metafile);                      // 46
  virtual void DrawGraphic(const TRectD& rect, const TgtGraphic& graphic);         // 47
  virtual void PlayMetafileAt(const TMetafile& metafile, double x, double y);      // 48
  virtual TgtBandItem* BeginHeader();                                              // 49
  virtual void EndHeader();                                                        // 50
  virtual TgtBandItem* BeginFooter();                                              // 51
  virtual void EndFooter();                                                        // 52
  virtual TgtBandItem* BeginUnderlay();                                            // 53
  virtual void EndUnderlay();                                                      // 54
  virtual TgtBandItem* BeginOverlay();                                             // 55
  virtual void EndOverlay();                                                       // 56
  virtual int SaveEngineState();                                                   // 57
  virtual void RestoreEngineState(int index);                                      // 58
  virtual void ClearEngineStates();                                                // 59
  virtual void SetActivePage(int pageNumber);                                      // 60

  // --- writer hooks (slot order) ----------------------------------------------------------------
  virtual void BeginPage();                                 // 61
  virtual void EndPage();                                   // 62
  virtual void OpenDocumentOutput();                        // 63
  virtual void CloseDocumentOutput();                       // 64
  virtual void RenderText(TgtTextItem& item);               // 65 writers call the base first
  virtual void RenderTextBox(TgtTextBoxItem& item);         // 66
  virtual void RenderParagraph(TgtParagraphItem& item);     // 67
  virtual void RenderImage(TgtImageItem& item);             // 68
  virtual void RenderImageStream(TgtImageStream& item);     // 69
  virtual void RenderTable(TgtTableItem& item);             // 70
  virtual void RenderCustomItem(TgtDocumentItem& item);     // 71
  virtual void RenderClip(TgtClipItem& item);               // 72
  virtual void RenderPath(TgtPathItem& item);               // 73
  virtual void RenderPolyPolygon(TgtPolyPolygonItem& item); // 74
  virtual void RenderMetafileEnd(TgtEOFItem& item);         // 75
  virtual void RenderPolyDraw(TgtPolyDrawItem& item);       // 76
  virtual void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2); // 77
  // A null brush means the shape is not filled.
  virtual void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                               double y2); // 78
  virtual void RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                               double y2, double x3, double y3); // 79
  virtual void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                             double y2); // 80
  virtual void RenderPolygon(const std::vector<TPointD>& points, int count, bool closed, const TPen& pen,
                             const TBrush* brush);                   // 81
  virtual void RenderPolyShape(TgtPolyShapeItem& item, bool closed); // 82
  virtual void RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3,
                         double x4, double y4); // 83
  virtual void RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                         double x3, double y3, double x4, double y4); // 84
  virtual void RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                           double x3, double y3, double x4, double y4);                          // 85
  virtual void RenderPolyBezier(const std::vector<TPointD>& points, int count, const TPen& pen); // 86
  virtual void RenderShapeBitmap(const TBitmap& bitmap, double x, double y);                     // 87
  virtual void RenderPageBorder();                                                               // 88
  virtual std::wstring SubstituteVariables(const std::wstring& text, bool withPageVariables);    // 89
  virtual std::wstring SubstitutePageVariables(const std::wstring& text);                        // 90
  virtual void RenderTextItems(TgtItemList& items);                                              // 91
  virtual void PlayMetafile(const TMetafile& metafile, double x, double y);                      // 92
  virtual void SortTextItems(TgtItemList& items);                                                // 93
  virtual bool CanUseImageFormat(TgtOutputImageFormat format, std::string& message);             // 94
  virtual int ShowDefaultSetupDialog();                                                          // 95
  virtual std::unique_ptr<TgtPreferences> PreferencesClass();     // 96 a new object
  virtual std::wstring ReorderBidiText(const std::wstring& text); // 97

  // --- rich text ------------------------------------------------------------------------------
  void RenderDocument(TRichEdit& control, int startPosition, double left, double top, double right,
                      double bottom, int endPosition, TColor backgroundColor);
  // The pages RenderDocument would lay the control's text out into with the same arguments, from
  // the top of a page, without drawing; needs no open document. Callers that must know the page
  // count before the first page (a header saying "page n of m") ask for it first.
  int CountDocumentPages(TRichEdit& control, int startPosition, double left, double top, double right,
                         double bottom, int endPosition);
  void RenderDocumentText(const std::string& richText, int startPosition, double left, double top,
                          double right, double bottom, int endPosition, TColor backgroundColor);
  void RenderDocumentStream(std::istream& stream, int startPosition, double left, double top, double right,
                            double bottom, int endPosition, TColor backgroundColor);

  // --- services for writers ---------------------------------------------------------------------
  double ConvX(double v) const;
  double ConvY(double v) const;
  // Width and height in pixels on the screen; an empty text is width 1 and the height of a space.
  TSize TextSize(const std::wstring& text, const TFont& font) const;
  // Words wrapped into `lines`; returns the width used, rounded (see the engine notes).
  int WrapText(const std::wstring& text, TWideStrings& lines, const TFont& font, bool singleLine,
               double firstWidth, double width) const;
  // Creates the file, appends its name to OutputFiles and returns the stream. The file is written
  // under a temporary name beside it and replaces fullName only when the document ends well, so a
  // failed document leaves the files of an earlier one as they were. Failure: DocState 4, every
  // file of the document so far discarded, the document released, and EFileCreateError raised
  // (never routed to OnErrorMessage).
  std::unique_ptr<std::ostream> CreateOutputFile(const std::string& fullName);
  // The same for a file that goes with the document but is not one of its OutputFiles (a page's
  // picture); it takes its name with the others.
  std::unique_ptr<std::ostream> CreateSideFile(const std::string& fullName);
  // Drops a file of the document before it takes its name (a writer that gives up on it).
  void DiscardOutputFile(const std::string& fullName);
  // The files written for the document, in creation order; readable after EndDoc until the next
  // BeginDoc (emptied when a file could not be created, its files deleted).
  const std::vector<std::string>& OutputFiles() const { return outputFiles_; }
  void AddOutputFile(const std::string& fullName); // ignores a name already listed
  std::ostream* UserStream() const { return userStream_; }
  void SetUserStream(std::ostream* s) { userStream_ = s; }
  // Threads a writer may use for the independent parts of a document (page pictures, page
  // streams); 0: one per core. The files are the same whatever the number.
  int WorkerThreads() const { return workerThreads_; }
  void SetWorkerThreads(int n) { workerThreads_ = n < 0 ? 0 : n; }
  // base + "." + extension, and base + page + "." + extension.
  std::string DocumentFileName() const;
  std::string PageFileName(int page) const;
  TgtPageItem* PageAt(int index) const; // 0-based, nullptr outside the list
  const TgtGraphic* GetImage(int index) const;
  int ImageCount() const;
  TgtBandItem* Band(int band) const; // bdHeader .. bdOverlay; nullptr without a document
  TgtItemList* PrimaryList() const { return primary_; }
  TgtItemList* SecondaryList() const { return secondary_; }
  TgtItemList* TextTargetList() const { return sortText_ ? secondary_ : primary_; }
  // Appends an item to the current primary list (or the text target list for text items).
  void AddItem(std::unique_ptr<TgtDocumentItem> item);
  void AddTextItem(std::unique_ptr<TgtTextItem> item);
  // Appends an image-list entry without copying (the metafile processor's pictures).
  int AppendImage(TgtGraphic graphic);
  TgtGraphic* MutableImage(int index);
  void DropLastImage();
  bool PageInRange(int page) const;    // PagesToRender admits the page
  TMetafileCanvas* PageCanvas() const; // the current page's drawing canvas, nullptr without one
  // Routes an error through OnErrorMessage when assigned, else throws it.
  template <class E> void Error(const E& e) {
    if (OnErrorMessage)
      OnErrorMessage(*this, e);
    else
      throw e;
  }
  // Shows a message in an error box through the dialog provider (nothing without one).
  void ShowErrorBox(const std::string& message);

  // The item's picture as a new bitmap: the graphic's own size when the engine scales pictures
  // itself and the natural-size marker is off, else the item's rounded size with the graphic
  // stretched over it. Sets the item's stretch marker unless natural size is on.
  std::unique_ptr<TBitmap> PrepareImageBitmap(TgtImageItem& item);
  // A PNG file (truecolour, tRNS of `transparent`, IDAT chunks of 10,240 bytes), rewound.
  static std::unique_ptr<TgtExtMemStream> EncodePNG(const TBitmap& bitmap, TColor transparent);
  // A JPEG file at the quality (0..100); a bitmap one pixel high is encoded two pixels high.
  // The stream is left at its end.
  static std::unique_ptr<TgtMemoryStream> EncodeJPEG(const TBitmap& bitmap, int quality);
  // The first web address, e-mail address or path at or after `position` (0-based); `position`
  // moves to the link's start. Empty when there is none.
  static std::wstring FindLink(const std::wstring& text, std::size_t& position);
  // Every link FindLink finds has a colon, an at sign or "www.": text without them needs no search.
  template <class TChar> static bool MayHoldLink(std::basic_string_view<TChar> text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const TChar c = text[i];
      if (c == ':' || c == '@')
        return true;
      if ((c == 'w' || c == 'W') && i + 3 < text.size() && (text[i + 1] | 0x20) == 'w' &&
          (text[i + 2] | 0x20) == 'w' && text[i + 3] == '.')
        return true;
    }
    return false;
  }

protected:
  void SetCapabilities(std::uint32_t c) { capabilities_ = c; }
  // Opens a created file for the user after EndDoc (xdg-open with the path as one argument).
  virtual void OpenOutputFile(const std::string& path);
  // Rasterises a shape into a bitmap and calls RenderShapeBitmap (base of the shape hooks).
  void RasteriseShape(const TgtShapeItem& shape);
  bool ItemEnabled(TgtItemToRender kind) const;
  void ReleaseDocument();
  // When a document is released or its files dropped, before the files not yet committed are removed: a
  // writer still writing them in the background stops and waits for that work.
  virtual void StopBackgroundOutput() {}

private:
  friend struct TEngineInternals;
  friend class TgtMetafileProcessor;
  // Runs a document operation; an exception escaping the outermost one releases the document and
  // removes the outputs written so far.
  template <class F> void Guarded(F&& body);
  void OutputPage(TgtPageItem& page);
  void RenderPrimaryItems(TgtItemList& items);
  void RenderBand(int band, bool sortFirst);
  // The text area of RenderDocument in twips of the screen.
  TRect TextAreaTwips(double left, double top, double right, double bottom) const;
  void StartPageCanvas(double width, double height);
  void FinishPageCanvas(); // completes the page metafile and plays it into items
  void RecomputeReferenceArea();
  void SetBand(int band);
  void EndBand();
  bool InsideReference(double x, double y) const;
  std::unique_ptr<TgtShapeItem> MakeShape(std::uint8_t kind, std::vector<TPointD> pts, bool withBrush);
  void AddShape(std::unique_ptr<TgtShapeItem> shape);
  std::unique_ptr<TgtTextItem> MakeTextItem(double px, double py, const std::wstring& text);
  void DeleteOutputs();
  void CommitOutputs();
  std::unique_ptr<std::ostream> CreatePending(const std::string& fullName);
  void CloseTableOnPage();

  std::string fileName_, fileExtension_, fileDescription_;
  int inputXRes_, inputYRes_;
  TgtItemsToRender itemsToRender_ = irAll;
  std::string pagesToRender_;
  TgtUnitType unit_ = muInches;
  double unitFactor_;
  TgtReferencePoint referencePoint_ = rpBand;
  TgtBaseDlg* setupDialog_ = nullptr;
  TgtDocSettings* settings_ = nullptr;
  bool autoPaginate_ = true;
  TFont font_;
  TPen pen_;
  TBrush brush_;
  TgtImageSettings imageSettings_;
  TgtPageSettings page_;
  TgtBorder pageBorder_;
  TgtDocInfo docInfo_;
  std::unique_ptr<TgtPreferences> preferences_;
  TgtDialogProvider* dialogProvider_ = nullptr;

  TgtTextEffects textEffects_;
  TgtFrame frame_;
  TgtTextFormatting textFormatting_;
  TgtTableSettings tableSettings_;
  std::shared_ptr<TgtGraphic> backgroundImage_;
  TColor backgroundColor_ = 0xFFFFFF;
  TgtBackgroundDisplayType backgroundDisplayType_ = dtTile;
  int textAngle_ = 0;
  bool textFlag_ = false;
  int currentPage_ = 0;
  int pageCount_ = 0;
  TRectD refArea_;
  int currentBand_ = bdPage;
  bool documentActive_ = false;
  int docState_ = dsIdle;
  bool sortText_ = false;
  double rowHeight_ = 0;
  std::uint32_t capabilities_ = ecText | ecImage | ecShape;
  std::ostream* userStream_ = nullptr;
  int workerThreads_ = 0;
  std::vector<std::string> outputFiles_;
  std::vector<std::unique_ptr<TAtomicOutput>> pending_; // the document's files until EndDoc
  std::unique_ptr<TEngineInternals> in_;                // pages, bands, metafile, images, states, open items

  TgtItemList* primary_ = nullptr;
  TgtItemList* secondary_ = nullptr;
};

} // namespace qb
