/*
 * Implements the settings objects, item helpers, memory streams and zlib compression used by the
 * document engine. Setters of the linked settings first offer a new value to the engines reached
 * through docSettings_, change those still holding the old value, then store it locally; Assign
 * copies fields without that push. Page lengths are kept in pixels and converted with unitFactor_
 * on the way in and out. A stream is one byte string plus one position that reads and writes
 * advance. TgtFlateFilter passes whole streams through the local Deflate and Inflate, while
 * ZlibDeflateInto is a separate libdeflate route with its own level scale.
 */
#include "docengine/gtClasses.h"

#include "docengine/gtCstDocEng.h"
#include "platform/base/Text.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace qb {

namespace {

struct TPaperEntry {
  double w, h;
};
// Inches, portrait, in TgtPaperSize order.
constexpr TPaperEntry kPaper[] = {
    {8.5, 11},        {8.5, 11},         {11, 17},           {17, 11},          {8.5, 14},
    {5.5, 8.5},       {7.25, 10.5},      {11.6929, 16.5354}, {8.2677, 11.6929}, {8.2677, 11.6929},
    {5.8267, 8.2677}, {9.8425, 13.8976}, {6.9291, 9.8425},   {8.5, 13},         {8.4645, 10.8267},
    {10, 14},         {10, 17},          {8.5, 11},          {4.125, 9.5},      {4.5, 10.375},
    {4.75, 11},       {5, 11.5},         {17, 22},           {22, 34},          {34, 44},
    {4.3307, 8.6614}, {6.3779, 9.0157},  {12.7559, 18.0314}, {9.1057, 12.7559}, {4.4881, 6.3779},
    {4.4881, 9.0157}, {9.8425, 13.8976}, {6.9291, 9.8425},   {6.9291, 4.9212},  {4.3307, 9.0551},
    {3.875, 7.5},     {3.625, 6.5},      {14.875, 11},       {8.5, 12},         {9.8425, 13.8976},
};
// The table is indexed directly by the enumeration value. This catches a missing or extra row, but
// not two rows in the wrong order.
static_assert(std::size(kPaper) == Custom, "one paper entry per size before Custom");

constexpr std::string_view kPaperNames[] = {"Letter",      "LetterSmall", "Tabloid",
                                            "Ledger",      "Legal",       "Statement",
                                            "Executive",   "A3",          "A4",
                                            "A4Small",     "A5",          "B4",
                                            "B5",          "Folio",       "Quarto",
                                            "ps10X14",     "ps11X17",     "Note",
                                            "Env10",       "Env11",       "Env12",
                                            "Env14",       "CSheet",      "DSheet",
                                            "ESheet",      "EnvDL",       "EnvC5",
                                            "EnvC3",       "EnvC4",       "EnvC6",
                                            "EnvC65",      "EnvB4",       "EnvB5",
                                            "EnvB6",       "EnvItaly",    "EnvMonarch",
                                            "EnvPersonal", "FanfoldUS",   "FanfoldStdGerman",
                                            "ISOB4",       "Custom"};
static_assert(std::size(kPaperNames) == Custom + 1, "one name per paper size");

} // namespace

// For Custom, and any value above it, width and height are left untouched, so callers must test
// the result or preset both.
bool PaperSizeInches(TgtPaperSize size, double& width, double& height) {
  if (size >= Custom)
    return false;
  width = kPaper[size].w;
  height = kPaper[size].h;
  return true;
}

std::string_view PaperSizeName(TgtPaperSize size) {
  // A value beyond the enumeration is clamped to the last entry, "Custom", instead of indexing
  // past the table.
  return kPaperNames[std::min<std::size_t>(size, Custom)];
}

// The loop stops before Custom, so the name "Custom" and an unknown name give the same result and
// cannot be told apart.
TgtPaperSize PaperSizeByName(std::string_view name) {
  for (std::size_t i = 0; i < Custom; ++i)
    if (SameText(kPaperNames[i], name))
      return static_cast<TgtPaperSize>(i);
  return Custom;
}

double UnitFactorOf(TgtUnitType unit) {
  switch (unit) {
  case muPixels:
    return 1.0;
  case muInches:
    return 72 * PixelsPerPoint();
  case muMM:
    return 2.83464 * PixelsPerPoint();
  case muPoints:
    return PixelsPerPoint();
  case muTwips:
    return 0.05 * PixelsPerPoint();
  }
  return 1.0;
}

EFileCreateError::EFileCreateError(std::string path, std::string cause)
    : EgtDocumentError(kFileCreateErrorMessage), path_(std::move(path)), cause_(std::move(cause)) {}

// --- preferences --------------------------------------------------------------------------------

void TgtPreferences::ForEachLinked(const std::function<void(TgtPreferences&)>& apply) {
  if (!docSettings_)
    return;
  for (TgtCustomDocumentEngine* e : docSettings_->Engines()) {
    TgtPreferences& p = e->Preferences();
    // The engine list may include the engine that owns this object. The caller updates its own
    // field itself, after the others.
    if (&p != this)
      apply(p);
  }
}

// An engine that was set differently keeps its own choice. If the field goes from true to false
// here, linked engines holding true follow and those already at false stay as they are. Linked
// fields are written directly rather than through their setters, so the change does not cascade
// further.
void TgtPreferences::Propagate(bool TgtPreferences::*field, bool v) {
  const bool old = this->*field;
  ForEachLinked([&](TgtPreferences& p) {
    if (p.*field == old)
      p.*field = v;
  });
  this->*field = v;
}

void TgtPreferences::SetProcessAfterEachPage(bool v) {
  Propagate(&TgtPreferences::processAfterEachPage_, v);
}
void TgtPreferences::SetOutputToUserStream(bool v) {
  Propagate(&TgtPreferences::outputToUserStream_, v);
}
void TgtPreferences::SetOpenAfterCreate(bool v) {
  Propagate(&TgtPreferences::openAfterCreate_, v);
}
void TgtPreferences::SetEmailAfterCreate(bool v) {
  Propagate(&TgtPreferences::emailAfterCreate_, v);
}
void TgtPreferences::SetShowSetupDialog(bool v) {
  Propagate(&TgtPreferences::showSetupDialog_, v);
}
void TgtPreferences::SetCalculateVariables(bool v) {
  Propagate(&TgtPreferences::calculateVariables_, v);
}

// Leaves docSettings_ alone, so the target stays linked to whatever it was linked to before. A
// field added to the class has to be added here too.
void TgtPreferences::Assign(const TgtPreferences& o) {
  processAfterEachPage_ = o.processAfterEachPage_;
  outputToUserStream_ = o.outputToUserStream_;
  openAfterCreate_ = o.openAfterCreate_;
  emailAfterCreate_ = o.emailAfterCreate_;
  showSetupDialog_ = o.showSetupDialog_;
  calculateVariables_ = o.calculateVariables_;
}

void TgtPlainSheetPreferences::SetActiveHyperLinks(bool v) {
  const bool old = activeHyperLinks_;
  ForEachLinked([&](TgtPreferences& p) {
    // Linked engines may hold other kinds of preferences without this field; the cast yields null
    // for those and they are skipped.
    if (auto* ps = dynamic_cast<TgtPlainSheetPreferences*>(&p); ps && ps->activeHyperLinks_ == old)
      ps->activeHyperLinks_ = v;
  });
  activeHyperLinks_ = v;
}

void TgtPlainSheetPreferences::Assign(const TgtPreferences& o) {
  TgtPreferences::Assign(o);
  // A source of another preferences type supplies only the base fields; activeHyperLinks_ then
  // keeps its current value.
  if (auto* ps = dynamic_cast<const TgtPlainSheetPreferences*>(&o))
    activeHyperLinks_ = ps->activeHyperLinks_;
}

// --- page settings ------------------------------------------------------------------------------

TgtPageSettings::TgtPageSettings() {
  ApplyPaperTable();
}

// Recomputes the pixel size from paperSize_ and orientation_. Custom has no table entry, so the
// current width and height stay as the starting point for SetWidth and SetHeight. With 4/3 pixels
// per point, Letter gives 8.5 * 72 * 4/3 = 816 by 1056, and 1056 by 816 in landscape.
void TgtPageSettings::ApplyPaperTable() {
  double w = 0, h = 0;
  if (!PaperSizeInches(paperSize_, w, h))
    return;
  width_ = w * 72 * PixelsPerPoint();
  height_ = h * 72 * PixelsPerPoint();
  if (orientation_ == poLandscape)
    std::swap(width_, height_);
}

// sameOld decides for each linked page whether it still has the old value, and set makes the
// change. This object gets set without the test. Both callbacks receive the page to work on, so
// they must use p's fields and not those of the object whose setter was called.
void TgtPageSettings::Propagate(const std::function<bool(TgtPageSettings&)>& sameOld,
                                const std::function<void(TgtPageSettings&)>& set) {
  if (docSettings_)
    for (TgtCustomDocumentEngine* e : docSettings_->Engines()) {
      TgtPageSettings& p = e->Page();
      if (&p != this && sameOld(p))
        set(p);
    }
  set(*this);
}

void TgtPageSettings::SetPaperSize(TgtPaperSize v) {
  const TgtPaperSize old = paperSize_;
  Propagate([&](TgtPageSettings& p) { return p.paperSize_ == old; },
            [&](TgtPageSettings& p) {
              p.paperSize_ = v;
              // Uses p's own orientation, so a landscape engine gets the new size already turned.
              p.ApplyPaperTable();
            });
}

void TgtPageSettings::SetOrientation(TgtOrientation v) {
  const TgtOrientation old = orientation_;
  Propagate([&](TgtPageSettings& p) { return p.orientation_ == old; },
            [&](TgtPageSettings& p) {
              // The sides are exchanged only on a real change; setting the same orientation twice
              // would otherwise turn the page back. This works for Custom sizes too, which have no
              // table to recompute from.
              if (p.orientation_ != v)
                std::swap(p.width_, p.height_);
              p.orientation_ = v;
            });
}

// Generates one setter per length. Old values are compared as stored pixels and must match
// exactly, while v is scaled by the unit factor of the page being set. With unitFactor_ 96,
// SetLeftMargin(0.5) stores 48 and LeftMargin() returns 0.5 again. The guard is evaluated for each
// page separately.
#define QB_PAGE_SETTER(Name, field, guard)                                                                   \
  void TgtPageSettings::Set##Name(double v) {                                                                \
    const double old = field;                                                                                \
    Propagate([&](TgtPageSettings& p) { return p.field == old; },                                            \
              [&](TgtPageSettings& p) {                                                                      \
                if (guard)                                                                                   \
                  p.field = v * p.unitFactor_;                                                               \
              });                                                                                            \
  }
// Width and height follow the paper table unless the size is Custom, so a linked page on A4 keeps
// its dimensions even when its old width matches.
QB_PAGE_SETTER(Width, width_, p.paperSize_ == Custom)
QB_PAGE_SETTER(Height, height_, p.paperSize_ == Custom)
QB_PAGE_SETTER(LeftMargin, left_, true)
QB_PAGE_SETTER(RightMargin, right_, true)
QB_PAGE_SETTER(TopMargin, top_, true)
QB_PAGE_SETTER(BottomMargin, bottom_, true)
QB_PAGE_SETTER(HeaderHeight, header_, true)
QB_PAGE_SETTER(FooterHeight, footer_, true)
#undef QB_PAGE_SETTER

void TgtPageSettings::SetBinNumber(int v) {
  const int old = binNumber_;
  Propagate([&](TgtPageSettings& p) { return p.binNumber_ == old; },
            [&](TgtPageSettings& p) { p.binNumber_ = v; });
}

// The pixel lengths and unitFactor_ are copied together, so the getters of both objects return the
// same numbers afterwards.
void TgtPageSettings::Assign(const TgtPageSettings& o) {
  paperSize_ = o.paperSize_;
  orientation_ = o.orientation_;
  width_ = o.width_;
  height_ = o.height_;
  left_ = o.left_;
  right_ = o.right_;
  top_ = o.top_;
  bottom_ = o.bottom_;
  header_ = o.header_;
  footer_ = o.footer_;
  binNumber_ = o.binNumber_;
  unitFactor_ = o.unitFactor_;
}

// --- document information -------------------------------------------------------------------------

void TgtDocInfo::Propagate(std::wstring TgtDocInfo::*field, const std::wstring& v) {
  const std::wstring old = this->*field;
  if (docSettings_)
    for (TgtCustomDocumentEngine* e : docSettings_->Engines()) {
      TgtDocInfo& d = e->DocInfo();
      if (&d != this && d.*field == old)
        d.*field = v;
    }
  this->*field = v;
}
void TgtDocInfo::SetCreator(const std::wstring& v) {
  Propagate(&TgtDocInfo::creator_, v);
}
void TgtDocInfo::SetTitle(const std::wstring& v) {
  Propagate(&TgtDocInfo::title_, v);
}
void TgtDocInfo::SetKeywords(const std::wstring& v) {
  Propagate(&TgtDocInfo::keywords_, v);
}
void TgtDocInfo::SetAuthor(const std::wstring& v) {
  Propagate(&TgtDocInfo::author_, v);
}
void TgtDocInfo::SetSubject(const std::wstring& v) {
  Propagate(&TgtDocInfo::subject_, v);
}
void TgtDocInfo::Assign(const TgtDocInfo& o) {
  creator_ = o.creator_;
  title_ = o.title_;
  keywords_ = o.keywords_;
  author_ = o.author_;
  subject_ = o.subject_;
}

// --- image settings -------------------------------------------------------------------------------

TgtImageSettings::TgtImageSettings() : SourceDPI(ScreenPPI()) {}

// Without an owner there is nobody to ask and any format is accepted.
bool TgtImageSettings::SetOutputImageFormat(TgtOutputImageFormat v) {
  if (owner_) {
    std::string message;
    if (!owner_->CanUseImageFormat(v, message)) {
      owner_->ShowErrorBox(message);
      return false;
    }
  }
  outputImageFormat_ = v;
  return true;
}

void TgtImageSettings::Assign(const TgtImageSettings& o) {
  // Written straight to the field, so the owner's CanUseImageFormat is not consulted for a copied
  // format.
  outputImageFormat_ = o.outputImageFormat_;
  ImagePixelFormat = o.ImagePixelFormat;
  JPEGQuality = o.JPEGQuality;
  SourceDPI = o.SourceDPI;
  Angle = o.Angle;
  Cropped = o.Cropped;
  NaturalSize = o.NaturalSize;
  Stretch = o.Stretch;
  Transparent = o.Transparent;
  DrawFrame = o.DrawFrame;
}

// --- graphics -----------------------------------------------------------------------------------

TgtGraphic TgtGraphic::Clone() const {
  TgtGraphic g;
  g.Kind = Kind;
  g.Width = Width;
  g.Height = Height;
  g.Encoded = Encoded;
  if (Bitmap)
    g.Bitmap = std::make_shared<TBitmap>(*Bitmap);
  if (Metafile)
    g.Metafile = std::make_shared<TMetafile>(*Metafile);
  return g;
}

TgtGraphic TgtGraphic::FromBitmap(const TBitmap& bmp) {
  TgtGraphic g;
  g.Kind = TgtGraphicKind::gkBitmap;
  g.Bitmap = std::make_shared<TBitmap>(bmp);
  g.Width = bmp.Width();
  g.Height = bmp.Height();
  return g;
}

TgtGraphic TgtGraphic::FromMetafile(const TMetafile& mf) {
  TgtGraphic g;
  g.Kind = TgtGraphicKind::gkMetafile;
  g.Metafile = std::make_shared<TMetafile>(mf);
  g.Width = mf.Width();
  g.Height = mf.Height();
  return g;
}

// --- items --------------------------------------------------------------------------------------

const std::wstring& TgtTextItem::Text() const {
  // The result is a reference, so the empty case needs a string that outlives the call. Otherwise
  // the reference points into Lines and is valid only until Lines changes.
  static const std::wstring empty;
  return Lines.empty() ? empty : Lines[0];
}

// Accepts the two corners in any order: (30, 10) and (10, 50) give X 10, Y 10, Width 20, Height 40
// and Bounds 10, 10, 30, 50.
void TgtImageItem::SetRect(double x1, double y1, double x2, double y2) {
  X = std::min(x1, x2);
  Y = std::min(y1, y2);
  Width = std::fabs(x2 - x1);
  Height = std::fabs(y2 - y1);
  Bounds = {X, Y, X + Width, Y + Height};
}

// Sums the heights of the rows above. With heights 20, 30 and 40, RowTop(2) is 50 and RowTop(3) is
// 90, the bottom edge of the table, which TotalHeight relies on. A row past the end gives the same
// total and a negative one gives 0.
double TgtTableItem::RowTop(int row) const {
  double y = 0;
  for (int r = 0; r < row && r < static_cast<int>(RowHeights.size()); ++r)
    y += RowHeights[r];
  return y;
}
double TgtTableItem::ColumnLeft(int col) const {
  double x = 0;
  for (int c = 0; c < col && c < static_cast<int>(Columns.size()); ++c)
    x += Columns[c].Width;
  return x;
}
double TgtTableItem::TotalWidth() const {
  return ColumnLeft(static_cast<int>(Columns.size()));
}
double TgtTableItem::TotalHeight() const {
  return RowTop(static_cast<int>(RowHeights.size()));
}

// Empties the band for reuse and keeps the counts in step with the lists. FirstPageOnly is a
// setting, not content, and stays.
void TgtBandItem::Clear() {
  Primary.clear();
  Secondary.clear();
  PrimaryCount = SecondaryCount = 0;
}

// --- streams ------------------------------------------------------------------------------------

std::size_t TgtMemoryStream::Read(void* dst, std::size_t n) {
  // Needs pos_ <= data_.size(), because the unsigned subtraction would wrap otherwise. Code that
  // shortens the string through Bytes() must reset the position.
  n = std::min(n, data_.size() - pos_);
  if (n)
    std::memcpy(dst, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

void TgtMemoryStream::Write(const void* src, std::size_t n) {
  if (!n)
    return;
  // Overwrites from the position and grows only for the part that sticks out: 4 bytes written at
  // position 8 of 10 replace two and append two. The bytes at src must not belong to this stream,
  // as resize can move them.
  if (pos_ + n > data_.size())
    data_.resize(pos_ + n);
  std::memcpy(data_.data() + pos_, src, n);
  pos_ += n;
}

// A read at the end of the data returns 0 without an error, so callers that must tell this from a
// real zero have to compare Position() with Size().
std::uint8_t TgtExtMemStream::ReadByte() {
  std::uint8_t b = 0;
  Read(&b, 1);
  return b;
}
std::uint16_t TgtExtMemStream::ReadWord() {
  // The zeroed buffer fills in for missing bytes: a single remaining byte 0x12 reads as 0x1200.
  std::uint8_t b[2] = {};
  Read(b, 2);
  return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}
std::uint32_t TgtExtMemStream::ReadLong() {
  std::uint8_t b[4] = {};
  Read(b, 4);
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 does not fit a
  // signed int.
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}
std::string TgtExtMemStream::ReadString(std::size_t n) {
  // The length is cut to what remains before allocating, so an oversized n returns a shorter
  // string.
  std::string s(std::min(n, data_.size() - pos_), '\0');
  Read(s.data(), s.size());
  return s;
}
void TgtExtMemStream::Skip(std::int64_t delta) {
  // The sum is done in signed 64-bit arithmetic so that a negative delta can move back past the
  // start and be clamped to 0.
  const std::int64_t p = std::clamp<std::int64_t>(static_cast<std::int64_t>(pos_) + delta, 0,
                                                  static_cast<std::int64_t>(data_.size()));
  pos_ = static_cast<std::size_t>(p);
}
void TgtExtMemStream::WriteByte(std::uint8_t v) {
  Write(&v, 1);
}
void TgtExtMemStream::WriteBytes(const std::vector<std::uint8_t>& v) {
  Write(v.data(), v.size());
}
void TgtExtMemStream::WriteString(std::string_view s) {
  Write(s.data(), s.size());
}
void TgtExtMemStream::WriteLong(std::uint32_t v) {
  // Splitting by shifts gives the same byte order on every host: 0x12345678 is written as 12 34 56
  // 78.
  const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                             std::uint8_t(v)};
  Write(b, 4);
}
void TgtExtMemStream::WriteLongs(const std::vector<std::uint32_t>& v) {
  for (auto x : v)
    WriteLong(x);
}
void TgtExtMemStream::WriteWord(std::uint16_t v) {
  const std::uint8_t b[2] = {std::uint8_t(v >> 8), std::uint8_t(v)};
  Write(b, 2);
}
void TgtExtMemStream::WriteWords(const std::vector<std::uint16_t>& v) {
  for (auto x : v)
    WriteWord(x);
}
void TgtExtMemStream::PadTo4() {
  // The outer remainder turns a full 4 into 0 for sizes already aligned: size 10 gets 2 bytes,
  // size 12 none. Padding goes at the end of the data, and the position ends there too, wherever
  // it was before.
  padCount_ = static_cast<int>((4 - Size() % 4) % 4);
  pos_ = data_.size();
  data_.append(static_cast<std::size_t>(padCount_), '\0');
  pos_ = data_.size();
}

// --- deflate ------------------------------------------------------------------------------------

void ZlibDeflateInto(std::string_view bytes, int level, std::string& out) {
  struct TCompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  constexpr int kLevels = 13;
  // Levels run from 0 to 12, the highest libdeflate has; larger values are capped and negative
  // ones become 6.
  const int l = level < 0 ? 6 : std::min(level, kLevels - 1);
  // Compressors are costly to set up and cannot be used by two threads at once, so each thread
  // creates its own on first use of a level; they are freed when the thread ends.
  thread_local std::array<std::unique_ptr<libdeflate_compressor, TCompressorFree>, kLevels> compressors;
  auto& c = compressors[static_cast<std::size_t>(l)];
  if (!c)
    c.reset(libdeflate_alloc_compressor(l));
  if (!c)
    throw EgtCompressionError("deflate could not start (no memory for the compressor)");
  // The bound is the largest size the stream can take, so the output fits in one call; the string
  // is cut to the real size afterwards.
  out.resize(libdeflate_zlib_compress_bound(c.get(), bytes.size()));
  const std::size_t size =
      libdeflate_zlib_compress(c.get(), bytes.data(), bytes.size(), out.data(), out.size());
  if (size == 0)
    throw EgtCompressionError("deflate failed");
  out.resize(size);
}

namespace {

// Maps the filter's scale of 0 to 3 to zlib's. Anything else falls to the default, so passing
// zlib's own 9 here does not select the best compression.
int ZlibLevel(int level) {
  switch (level) {
  case 0:
    return Z_NO_COMPRESSION;
  case 1:
    return Z_BEST_SPEED;
  case 3:
    return Z_BEST_COMPRESSION;
  default:
    return Z_DEFAULT_COMPRESSION;
  }
}

std::string Deflate(std::string_view in, int level) {
  z_stream zs{};
  if (deflateInit(&zs, ZlibLevel(level)) != Z_OK)
    throw EgtCompressionError("deflate could not start");
  // With room for deflateBound bytes, a single deflate call with Z_FINISH completes the stream, so
  // no loop is needed and any result but Z_STREAM_END is a failure.
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // Releases zlib's state before the result is checked, so the throw below does not leak it.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END)
    throw EgtCompressionError("deflate failed");
  return out;
}

// Decompresses one zlib stream from the current position of src in chunks. Bytes after the end of
// the stream are ignored, and src may be left beyond that end because whole chunks are read. Empty
// input ends in the "ends early" error.
std::string Inflate(TgtMemoryStream& src) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK)
    throw EgtCompressionError("inflate could not start");
  std::string out;
  char inBuf[10240];
  char outBuf[16384];
  int rc = Z_OK;
  for (;;) {
    const std::size_t got = src.Read(inBuf, sizeof inBuf);
    zs.next_in = reinterpret_cast<Bytef*>(inBuf);
    zs.avail_in = static_cast<uInt>(got);
    do {
      zs.next_out = reinterpret_cast<Bytef*>(outBuf);
      zs.avail_out = sizeof outBuf;
      rc = inflate(&zs, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible, for example with no input left, and
      // is settled by the checks after the loop. Other codes are fatal, including a request for a
      // preset dictionary.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        inflateEnd(&zs);
        throw EgtCompressionError("invalid compressed data");
      }
      out.append(outBuf, sizeof outBuf - zs.avail_out);
    } while (zs.avail_out == 0 && rc != Z_STREAM_END);
    // A short read is the end of the source.
    if (rc == Z_STREAM_END || got < sizeof inBuf)
      break;
  }
  inflateEnd(&zs);
  // Reached without Z_STREAM_END when the source ran out first; the partial output is discarded.
  if (rc != Z_STREAM_END)
    throw EgtCompressionError("compressed data ends early");
  return out;
}

} // namespace

// Compresses all of src whatever its position was, and leaves src at the start.
std::unique_ptr<TgtMemoryStream> TgtFlateFilter::Encode(TgtMemoryStream& src, int level) {
  src.Rewind();
  auto out = std::make_unique<TgtMemoryStream>(Deflate(src.Bytes(), level));
  out->Rewind();
  return out;
}

std::string TgtFlateFilter::EncodeString(const std::string& src, int level) {
  TgtMemoryStream s(src);
  return Encode(s, level)->Bytes();
}

std::unique_ptr<TgtMemoryStream> TgtFlateFilter::Decode(TgtMemoryStream& src) {
  // Inflate reads from the current position, so a stream that was just written would otherwise
  // look empty.
  src.Rewind();
  auto out = std::make_unique<TgtMemoryStream>(Inflate(src));
  out->Rewind();
  return out;
}

std::string TgtFlateFilter::DecodeString(const std::string& src) {
  TgtMemoryStream s(src);
  return Decode(s)->Bytes();
}

} // namespace qb
