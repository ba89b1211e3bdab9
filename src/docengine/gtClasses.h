#pragma once
// Value types of the document engine: settings objects, page items, bands, the image list's
// graphics, memory streams with big-endian helpers and the deflate filter.
#include "platform/base/Color.h"
#include "platform/base/GdiObjects.h"
#include "platform/base/Geometry.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

class TBitmap;   // platform/gfx/Bitmap.h
class TMetafile; // platform/gfx/Emf.h
class TgtCustomDocumentEngine;
class TgtDocSettings;

using TWideStrings = std::vector<std::wstring>;

// ---------------------------------------------------------------------------------------------
// Enumerations

enum TgtUnitType : std::uint8_t { muPixels = 0, muInches = 1, muMM = 2, muPoints = 3, muTwips = 4 };

enum TgtItemToRender : std::uint8_t { irText = 1, irImage = 2, irShape = 4 };
using TgtItemsToRender = std::uint8_t; // set of TgtItemToRender bits
constexpr TgtItemsToRender irAll = irText | irImage | irShape;

enum TgtReferencePoint : std::uint8_t { rpPage, rpMargin, rpBand };

enum TgtPaperSize : std::uint8_t {
  Letter,
  LetterSmall,
  Tabloid,
  Ledger,
  Legal,
  Statement,
  Executive,
  A3,
  A4,
  A4Small,
  A5,
  B4,
  B5,
  Folio,
  Quarto,
  ps10X14,
  ps11X17,
  Note,
  Env10,
  Env11,
  Env12,
  Env14,
  CSheet,
  DSheet,
  ESheet,
  EnvDL,
  EnvC5,
  EnvC3,
  EnvC4,
  EnvC6,
  EnvC65,
  EnvB4,
  EnvB5,
  EnvB6,
  EnvItaly,
  EnvMonarch,
  EnvPersonal,
  FanfoldUS,
  FanfoldStdGerman,
  ISOB4,
  Custom
};
// Portrait width and height in inches; Custom has none (returns false).
bool PaperSizeInches(TgtPaperSize size, double& width, double& height);
// The size's name as the enumeration spells it ("A4", "Letter", "ps10X14", "Custom").
std::string_view PaperSizeName(TgtPaperSize size);
// The size of a name, compared without regard to case; Custom for an unknown name.
TgtPaperSize PaperSizeByName(std::string_view name);

enum TgtOrientation : std::uint8_t { poPortrait, poLandscape };

enum TgtOutputImageFormat : std::uint8_t { ifBMP, ifJPEG, ifGIF, ifPNG, ifMetafile, ifCCITT3, ifCCITT4 };

enum TgtPixelFormat : std::uint8_t {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};

enum TgtBackgroundDisplayType : std::uint8_t {
  dtTile,
  dtTopLeft,
  dtTopCenter,
  dtTopRight,
  dtCenterLeft,
  dtCenter,
  dtCenterRight,
  dtBottomLeft,
  dtBottomCenter,
  dtBottomRight
};

enum TgtTextRenderMode : std::uint8_t { trmFill, trmStroke, trmFillStroke };
enum TgtTextRise : std::uint8_t { trNormal, trSuperscript, trSubscript };
enum TgtHAlignment : std::uint8_t { haLeft, haRight, haCenter, haJustify };
enum TgtVAlignment : std::uint8_t { vaTop, vaCenter, vaBottom };

// Pixels per unit (PixelsPerPoint of platform/gfx/Fonts.h based).
double UnitFactorOf(TgtUnitType unit);

// ---------------------------------------------------------------------------------------------
// Errors: the engine raises these, or hands them to OnErrorMessage.

class EgtDocumentError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EInvalidPageNumber : public EgtDocumentError {
public:
  EInvalidPageNumber() : EgtDocumentError("Invalid Page Number") {}
};
class EInvalidEngineState : public EgtDocumentError {
public:
  EInvalidEngineState() : EgtDocumentError("Not a valid Engine State identifier") {}
};
class EUnsupportedGraphics : public EgtDocumentError {
public:
  EUnsupportedGraphics() : EgtDocumentError("Unknown Graphics format") {}
};
class EFileCreateError : public EgtDocumentError {
public:
  // `path` and `cause` (the system's reason, when it gave one) are extra detail for callers;
  // what() is the fixed message.
  explicit EFileCreateError(std::string path = {}, std::string cause = {});
  const std::string& Path() const { return path_; }
  const std::string& Cause() const { return cause_; }

private:
  std::string path_, cause_;
};
inline constexpr const char* kFileCreateErrorMessage =
    "File could not be created!\r\n\r\nPossible cause: It could be in use by some other application";

// ---------------------------------------------------------------------------------------------
// Settings objects. Values in pixels are read and written in the engine's measurement unit
// (UnitFactor pixels per unit). Settings owned by a TgtDocSettings push each change first to every
// linked engine whose value equals the old one.

class TgtLinkedSettings {
public:
  TgtDocSettings* DocSettings() const { return docSettings_; }
  void SetDocSettings(TgtDocSettings* s) { docSettings_ = s; }

protected:
  TgtDocSettings* docSettings_ = nullptr;
};

class TgtPreferences : public TgtLinkedSettings {
public:
  virtual ~TgtPreferences() = default;
  bool ProcessAfterEachPage() const { return processAfterEachPage_; }
  bool OutputToUserStream() const { return outputToUserStream_; }
  bool OpenAfterCreate() const { return openAfterCreate_; }
  bool EmailAfterCreate() const { return emailAfterCreate_; }
  bool ShowSetupDialog() const { return showSetupDialog_; }
  bool CalculateVariables() const { return calculateVariables_; }
  void SetProcessAfterEachPage(bool v);
  void SetOutputToUserStream(bool v);
  void SetOpenAfterCreate(bool v);
  void SetEmailAfterCreate(bool v);
  void SetShowSetupDialog(bool v);
  void SetCalculateVariables(bool v);
  // Copies every field of `other` that this class has.
  virtual void Assign(const TgtPreferences& other);

protected:
  // Runs `apply` on the preferences of every engine linked to our TgtDocSettings (subclasses use
  // it for their own fields, comparing first as the base setters do).
  void ForEachLinked(const std::function<void(TgtPreferences&)>& apply);

private:
  void Propagate(bool TgtPreferences::*field, bool v);
  bool processAfterEachPage_ = false;
  bool outputToUserStream_ = false;
  bool openAfterCreate_ = true;
  bool emailAfterCreate_ = false;
  bool showSetupDialog_ = true;
  bool calculateVariables_ = true;
};

class TgtPlainSheetPreferences : public TgtPreferences {
public:
  bool ActiveHyperLinks() const { return activeHyperLinks_; }
  void SetActiveHyperLinks(bool v);
  void Assign(const TgtPreferences& other) override;

private:
  bool activeHyperLinks_ = true;
};

class TgtPageSettings : public TgtLinkedSettings {
public:
  TgtPageSettings();
  TgtPaperSize PaperSize() const { return paperSize_; }
  TgtOrientation Orientation() const { return orientation_; }
  // In the measurement unit.
  double Width() const { return width_ / unitFactor_; }
  double Height() const { return height_ / unitFactor_; }
  double LeftMargin() const { return left_ / unitFactor_; }
  double RightMargin() const { return right_ / unitFactor_; }
  double TopMargin() const { return top_ / unitFactor_; }
  double BottomMargin() const { return bottom_ / unitFactor_; }
  double HeaderHeight() const { return header_ / unitFactor_; }
  double FooterHeight() const { return footer_ / unitFactor_; }
  int BinNumber() const { return binNumber_; }

  void SetPaperSize(TgtPaperSize v);
  void SetOrientation(TgtOrientation v);
  void SetWidth(double v);  // only while PaperSize is Custom
  void SetHeight(double v); // only while PaperSize is Custom
  void SetLeftMargin(double v);
  void SetRightMargin(double v);
  void SetTopMargin(double v);
  void SetBottomMargin(double v);
  void SetHeaderHeight(double v);
  void SetFooterHeight(double v);
  void SetBinNumber(int v);

  // Always in screen pixels, for writers.
  double PixelWidth() const { return width_; }
  double PixelHeight() const { return height_; }
  double PixelLeftMargin() const { return left_; }
  double PixelRightMargin() const { return right_; }
  double PixelTopMargin() const { return top_; }
  double PixelBottomMargin() const { return bottom_; }
  double PixelHeaderHeight() const { return header_; }
  double PixelFooterHeight() const { return footer_; }

  double UnitFactor() const { return unitFactor_; }
  void SetUnitFactor(double f) { unitFactor_ = f; }
  void Assign(const TgtPageSettings& other); // values and unit factor, no link

private:
  void ApplyPaperTable();
  void Propagate(const std::function<bool(TgtPageSettings&)>& sameOld,
                 const std::function<void(TgtPageSettings&)>& set);
  TgtPaperSize paperSize_ = A4;
  TgtOrientation orientation_ = poPortrait;
  double width_ = 0, height_ = 0;
  double left_ = 0, right_ = 0, top_ = 0, bottom_ = 0, header_ = 0, footer_ = 0;
  int binNumber_ = 0;
  double unitFactor_ = 1.0;
};

class TgtDocInfo : public TgtLinkedSettings {
public:
  const std::wstring& Creator() const { return creator_; }
  const std::wstring& Title() const { return title_; }
  const std::wstring& Keywords() const { return keywords_; }
  const std::wstring& Author() const { return author_; }
  const std::wstring& Subject() const { return subject_; }
  void SetCreator(const std::wstring& v);
  void SetTitle(const std::wstring& v);
  void SetKeywords(const std::wstring& v);
  void SetAuthor(const std::wstring& v);
  void SetSubject(const std::wstring& v);
  void Assign(const TgtDocInfo& other);

private:
  void Propagate(std::wstring TgtDocInfo::*field, const std::wstring& v);
  std::wstring creator_, title_, keywords_, author_, subject_;
};

class TgtImageSettings {
public:
  TgtImageSettings();
  TgtOutputImageFormat OutputImageFormat() const { return outputImageFormat_; }
  // Asks the owning engine's CanUseImageFormat first; a refusal shows the engine's message in an
  // error box, keeps the format and returns false.
  bool SetOutputImageFormat(TgtOutputImageFormat v);
  TgtPixelFormat ImagePixelFormat = pf24bit;
  int JPEGQuality = 100; // 0..100
  int SourceDPI;         // default ScreenPPI
  // Degrees counter-clockwise; the writers turn the picture at drawing time, so the encoded
  // picture (and which stored variant it matches) does not depend on it.
  int Angle = 0;
  // Markers read by PrepareImageBitmap and the writers.
  bool Cropped = false;
  bool NaturalSize = false;
  bool Stretch = false;
  bool Transparent = false;
  bool DrawFrame = false;

  TgtCustomDocumentEngine* Owner() const { return owner_; }
  void SetOwner(TgtCustomDocumentEngine* e) { owner_ = e; }
  void Assign(const TgtImageSettings& other); // every value, not the owner

private:
  TgtOutputImageFormat outputImageFormat_ = ifBMP;
  TgtCustomDocumentEngine* owner_ = nullptr;
};

struct TgtBorder {
  bool DrawLeft = false, DrawRight = false, DrawTop = false, DrawBottom = false;
  TColor Color = 0;
  TPenStyle Style = TPenStyle::psSolid;
  int Width = 1;
};

struct TgtTextEffects {
  TgtTextRenderMode TextRenderMode = trmFill;
  TgtTextRise TextRise = trNormal;
};

// Sides to draw around a text box or picture and the insets (pixels) between frame and content.
struct TgtFrame {
  bool IsLeft = false, IsTop = false, IsRight = false, IsBottom = false;
  double LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
};

// Paragraph layout; lengths held in pixels, read and written in the measurement unit.
class TgtTextFormatting {
public:
  TgtHAlignment Alignment = haLeft;
  double LeftIndent() const { return leftIndent_ / unitFactor_; }
  double RightIndent() const { return rightIndent_ / unitFactor_; }
  double FirstLineIndent() const { return firstLineIndent_ / unitFactor_; }
  double LineSpacing() const { return lineSpacing_ / unitFactor_; } // extra space between lines
  void SetLeftIndent(double v) { leftIndent_ = v * unitFactor_; }
  void SetRightIndent(double v) { rightIndent_ = v * unitFactor_; }
  void SetFirstLineIndent(double v) { firstLineIndent_ = v * unitFactor_; }
  void SetLineSpacing(double v) { lineSpacing_ = v * unitFactor_; }
  double PixelLeftIndent() const { return leftIndent_; }
  double PixelRightIndent() const { return rightIndent_; }
  double PixelFirstLineIndent() const { return firstLineIndent_; }
  double PixelLineSpacing() const { return lineSpacing_; }
  double UnitFactor() const { return unitFactor_; }
  void SetUnitFactor(double f) { unitFactor_ = f; }

private:
  double leftIndent_ = 0, rightIndent_ = 0, firstLineIndent_ = 0, lineSpacing_ = 0;
  double unitFactor_ = 1.0;
};

// Table defaults; lengths held in pixels, read and written in the measurement unit.
class TgtTableSettings {
public:
  double DefaultRowHeight() const { return rowHeight_ / unitFactor_; }
  double DefaultColumnWidth() const { return columnWidth_ / unitFactor_; }
  double CellPadding() const { return cellPadding_ / unitFactor_; }
  void SetDefaultRowHeight(double v) { rowHeight_ = v * unitFactor_; }
  void SetDefaultColumnWidth(double v) { columnWidth_ = v * unitFactor_; }
  void SetCellPadding(double v) { cellPadding_ = v * unitFactor_; }
  double PixelDefaultRowHeight() const { return rowHeight_; }
  double PixelDefaultColumnWidth() const { return columnWidth_; }
  double PixelCellPadding() const { return cellPadding_; }
  bool DrawGrid = true;
  double UnitFactor() const { return unitFactor_; }
  void SetUnitFactor(double f) { unitFactor_ = f; }

private:
  double rowHeight_ = 20, columnWidth_ = 96, cellPadding_ = 2;
  double unitFactor_ = 1.0;
};

struct TgtColumn {
  double Width = 96; // pixels
  TgtHAlignment Alignment = haLeft;
};

// ---------------------------------------------------------------------------------------------
// Graphics of the image list.

enum class TgtGraphicKind : std::uint8_t { gkBitmap, gkIcon, gkMetafile, gkJPEG, gkOther };

struct TgtGraphic {
  TgtGraphicKind Kind = TgtGraphicKind::gkOther;
  std::shared_ptr<TBitmap> Bitmap;     // gkBitmap, gkIcon; decoded pixels of gkJPEG when known
  std::shared_ptr<TMetafile> Metafile; // gkMetafile
  std::string Encoded;                 // file bytes of gkJPEG and gkOther pictures
  int Width = 0, Height = 0;           // pixels
  // A graphic of the same kind with its own copies of the data.
  TgtGraphic Clone() const;
  static TgtGraphic FromBitmap(const TBitmap& bmp);
  static TgtGraphic FromMetafile(const TMetafile& mf);
};

// ---------------------------------------------------------------------------------------------
// Page items. Every item owns copies of the attributes it holds.

class TgtDocumentItem {
public:
  virtual ~TgtDocumentItem() = default;
};
using TgtItemList = std::vector<std::unique_ptr<TgtDocumentItem>>;

// Orders items by a number taken from each item once (a page of highlighted text holds tens of
// thousands of items, and a comparison would ask for two); items with equal numbers keep their order.
template <class TKey> void StableSortItems(TgtItemList& items, TKey key) {
  std::vector<std::pair<double, std::size_t>> order(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    order[i] = {key(*items[i]), i};
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  TgtItemList sorted;
  sorted.reserve(items.size());
  for (const auto& o : order)
    sorted.push_back(std::move(items[o.second]));
  items = std::move(sorted);
}

class TgtTextItem : public TgtDocumentItem {
public:
  double X = 0;
  double Y = 0;
  TWideStrings Lines;
  int Angle = 0; // degrees, counter-clockwise, 0..359
  TFont Font;
  TBrush Brush;
  TgtTextEffects TextEffects;
  bool Clip = false;
  TRectD ClipRect;
  bool TextFlag = false;
  bool FromMetafile = false;
  std::vector<double> CharWidths; // pixels, one per character (metafile items only)

  const std::wstring& Text() const;
};

class TgtTextBoxItem : public TgtTextItem {
public:
  double Width = 0, Height = 0;
  TgtFrame Frame;
  int HAlignment = 0; // TgtHAlignment as given to TextBox
  int VAlignment = 0; // TgtVAlignment
  TPen Pen;
};

class TgtParagraphItem : public TgtDocumentItem {
public:
  double X = 0, Y = 0, Width = 0, Height = 0;
  TFont Font;
  TBrush Brush;
  TWideStrings Lines;
  TgtTextFormatting TextFormatting;
  TgtTextEffects TextEffects;
};

class TgtImageItem : public TgtDocumentItem {
public:
  double X = 0, Y = 0, Width = 0, Height = 0;
  int ImageIndex = -1;
  TgtFrame Frame;
  TPen Pen;
  TBrush Brush;
  TgtImageSettings ImageSettings;
  TRectD Bounds;
  // X, Y = the smaller edges, Width and Height the absolute extents, Bounds to match.
  void SetRect(double x1, double y1, double x2, double y2);
};

class TgtImageStream : public TgtImageItem {
public:
  std::string Data; // copy of the encoded image
  int Param1 = 0, Param2 = 0;
};

// Shape kinds (ShapeKind).
enum : std::uint8_t {
  skLine = 0,
  skRectangle = 1,
  skRoundRect = 2,
  skEllipse = 3,
  skPolygon = 4,
  skPolyline = 5,
  skArc = 6,
  skChord = 7,
  skPie = 8,
  skPolyBezier = 9
};

class TgtShapeItem : public TgtDocumentItem {
public:
  bool HasBrush = false; // kinds 0, 5, 6 and 9 carry no brush
  TBrush Brush;
  TPen Pen;
  std::uint8_t ShapeKind = skLine;
  std::vector<TPointD> Points;
  int PointCount() const { return static_cast<int>(Points.size()); }
  const TBrush* BrushOrNull() const { return HasBrush ? &Brush : nullptr; }
};

class TgtPolyShapeItem : public TgtDocumentItem {
public:
  std::vector<std::unique_ptr<TgtShapeItem>> Shapes; // kinds 4 or 5
  bool FillModeAlternate = true;
};

class TgtPolyPolygonItem : public TgtDocumentItem {
public:
  TBrush Brush;
  TPen Pen;
  int PolygonCount = 0;
  bool FillModeAlternate = false;
  std::vector<int> Counts; // [0] the total number of points, then one count per polygon
  std::vector<TPointD> Points;
};

// Point kinds of a poly-draw (as the metafile record stores them).
enum : std::uint8_t { ptCloseFigure = 1, ptLineTo = 2, ptBezierTo = 4, ptMoveTo = 6 };

class TgtPolyDrawItem : public TgtDocumentItem {
public:
  TBrush Brush;
  TPen Pen;
  std::vector<std::uint8_t> Kinds;
  std::vector<TPointD> Points;
  int PointCount() const { return static_cast<int>(Points.size()); }
};

// Region combine modes (the metafile's values).
enum : int { rcmAnd = 1, rcmOr = 2, rcmXor = 3, rcmDiff = 4, rcmCopy = 5 };

class TgtClipItem : public TgtDocumentItem {
public:
  TBrush Brush;
  TPen Pen;
  bool Reset = false; // remove clipping
  int CombineMode = rcmCopy;
  std::vector<TRect> Rects;
  int RectCount() const { return static_cast<int>(Rects.size()); }
};

enum : std::uint8_t {
  poBeginPath = 0,
  poEndPath = 1,
  poCloseFigure = 2,
  poAbortPath = 3,
  poFillPath = 4,
  poStrokeAndFillPath = 5,
  poStrokePath = 6,
  poSelectClipPath = 7
};

class TgtPathItem : public TgtDocumentItem {
public:
  TBrush Brush;
  TPen Pen;
  std::uint8_t Operation = poBeginPath;
  int RegionMode = 0;
  bool FillModeAlternate = false;
};

class TgtEOFItem : public TgtDocumentItem {
public:
  bool EndOfMetafile = true;
};

class TgtTableItem : public TgtDocumentItem {
public:
  TgtCustomDocumentEngine* Engine = nullptr;
  double X = 0, Y = 0; // pixels
  int RowCount = 0;
  int ColCount = 0;
  TFont Font;
  TBrush Brush;
  TPen Pen;
  std::vector<double> RowHeights; // pixels
  std::vector<TgtColumn> Columns;
  std::vector<TgtItemList> Cells; // row-major: Cells[row * ColCount + column]
  TgtTableSettings TableSettings;
  TgtTextEffects TextEffects;
  bool Open = true;                 // rows are still being added
  double RowTop(int row) const;     // pixels from Y
  double ColumnLeft(int col) const; // pixels from X
  double TotalWidth() const;
  double TotalHeight() const;
};

// ---------------------------------------------------------------------------------------------
// Bands and pages.

class TgtBandItem : public TgtDocumentItem {
public:
  TgtItemList Primary;                      // every item in drawing order
  TgtItemList Secondary;                    // text items put aside for row sorting
  int PrimaryCount = 0, SecondaryCount = 0; // saved and restored with the band
  bool FirstPageOnly = false;               // header and footer bands
  void Clear();
};

class TgtPageItem : public TgtBandItem {
public:
  TgtCustomDocumentEngine* Engine = nullptr;
  TgtPageSettings Settings;
};

// ---------------------------------------------------------------------------------------------
// Memory streams and the deflate filter.

class TgtMemoryStream {
public:
  TgtMemoryStream() = default;
  explicit TgtMemoryStream(std::string bytes) : data_(std::move(bytes)) {}
  virtual ~TgtMemoryStream() = default;
  std::size_t Size() const { return data_.size(); }
  std::size_t Position() const { return pos_; }
  void SetPosition(std::size_t p) { pos_ = p > data_.size() ? data_.size() : p; }
  void Rewind() { pos_ = 0; }
  // Reads up to n bytes from the position; returns how many were read.
  std::size_t Read(void* dst, std::size_t n);
  void Write(const void* src, std::size_t n);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  const std::string& Bytes() const { return data_; }
  std::string& Bytes() { return data_; }
  void Clear() {
    data_.clear();
    pos_ = 0;
  }

protected:
  std::string data_;
  std::size_t pos_ = 0;
};

// Big-endian reads and writes.
class TgtExtMemStream : public TgtMemoryStream {
public:
  using TgtMemoryStream::TgtMemoryStream;
  std::uint8_t ReadByte();
  std::uint16_t ReadWord();
  std::uint32_t ReadLong();
  std::string ReadString(std::size_t n);
  void Skip(std::int64_t delta); // clamped to 0 .. Size()
  void WriteByte(std::uint8_t v);
  void WriteBytes(const std::vector<std::uint8_t>& v);
  void WriteString(std::string_view s);
  void WriteLong(std::uint32_t v);
  void WriteLongs(const std::vector<std::uint32_t>& v);
  void WriteWord(std::uint16_t v);
  void WriteWords(const std::vector<std::uint16_t>& v);
  void PadTo4();
  int PadCount() const { return padCount_; } // bytes added by the last PadTo4

private:
  int padCount_ = 0;
};

// Compression level of Encode: 0 none, 1 fastest, 2 zlib's default, 3 best.
class TgtFilter {
public:
  virtual ~TgtFilter() = default;
  virtual std::unique_ptr<TgtMemoryStream> Encode(TgtMemoryStream& src, int level) { return nullptr; }
  virtual std::string EncodeString(const std::string& src, int level) { return {}; }
  virtual std::unique_ptr<TgtMemoryStream> Reserved1(TgtMemoryStream& src) { return nullptr; }
  virtual std::string Reserved2(const std::string& src) { return {}; }
  virtual std::unique_ptr<TgtMemoryStream> Decode(TgtMemoryStream& src) = 0;
  virtual std::string DecodeString(const std::string& src) = 0;
};

// zlib streams; errors throw EgtCompressionError.
class EgtCompressionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One zlib stream (RFC 1950) of the bytes at a zlib-scale level (0 stored blocks, 1 to 9; -1 the
// default, 6) into out, resized to the stream; an empty input still gives a complete stream.
// libdeflate writes it several times faster than zlib; each thread keeps one compressor per level.
void ZlibDeflateInto(std::string_view bytes, int level, std::string& out);

class TgtFlateFilter : public TgtFilter {
public:
  std::unique_ptr<TgtMemoryStream> Encode(TgtMemoryStream& src, int level) override;
  std::string EncodeString(const std::string& src, int level) override;
  std::unique_ptr<TgtMemoryStream> Decode(TgtMemoryStream& src) override;
  std::string DecodeString(const std::string& src) override;
};

} // namespace qb
