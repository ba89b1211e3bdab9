/*
 * Records a document as lists of items per page and hands them to the Render methods when a page
 * is output. BeginDoc creates the shared internals, NewPage adds a page and redirects the item
 * lists to it, and EndDoc outputs what remains, commits the files and releases everything. Pages
 * go out as soon as they are finished or all together in EndDoc, depending on the preferences.
 * Header, footer, underlay and overlay bands live as long as the document and are replayed on its
 * pages. Output files stay pending until CommitOutputs. A shared settings object can push its
 * values to several linked engines.
 */
#include "docengine/gtCstDocEng.h"

#include "docengine/gtCstDocEngInternals.h"
#include "docengine/gtMetafileProcessor.h"
#include "platform/base/Process.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace qb {

// --- shared settings ------------------------------------------------------------------------------

TgtDocSettings::TgtDocSettings() {
  // The three parts get a pointer back to this object, so it must stay at its address while they
  // are in use.
  docInfo_.SetDocSettings(this);
  page_.SetDocSettings(this);
  preferences_.SetDocSettings(this);
  page_.SetUnitFactor(UnitFactorOf(unit_));
}

TgtDocSettings::~TgtDocSettings() {
  // Iterates over a copy because SetSettings(nullptr) calls Unlink, which erases from engines_ and
  // would invalidate the iterators of a loop over the original.
  for (TgtCustomDocumentEngine* e : std::vector<TgtCustomDocumentEngine*>(engines_))
    e->SetSettings(nullptr);
}

// Registers an engine once, however often it is linked. Nothing is pushed here: the setters below
// reach only engines that are linked when they are called.
void TgtDocSettings::Link(TgtCustomDocumentEngine* e) {
  if (std::find(engines_.begin(), engines_.end(), e) == engines_.end())
    engines_.push_back(e);
}
void TgtDocSettings::Unlink(TgtCustomDocumentEngine* e) {
  std::erase(engines_, e);
}

void TgtDocSettings::SetBackgroundColor(TColor c) {
  backgroundColor_ = c;
  for (auto* e : engines_)
    e->SetBackgroundColor(c);
}
void TgtDocSettings::SetBackgroundImage(std::shared_ptr<TgtGraphic> g) {
  // The settings and the linked engines share one graphic through the shared_ptr, so changing that
  // object in place shows in all of them.
  backgroundImage_ = g;
  for (auto* e : engines_)
    e->SetBackgroundImage(g);
}
void TgtDocSettings::SetBackgroundImageDisplayType(TgtBackgroundDisplayType t) {
  displayType_ = t;
  for (auto* e : engines_)
    e->SetBackgroundDisplayType(t);
}
void TgtDocSettings::SetMeasurementUnit(TgtUnitType u) {
  unit_ = u;
  // The settings keep their own page object, which needs the new factor as well as the pages of
  // the linked engines.
  page_.SetUnitFactor(UnitFactorOf(u));
  for (auto* e : engines_)
    e->SetMeasurementUnit(u);
}

// --- engine -------------------------------------------------------------------------------------

TgtCustomDocumentEngine::TgtCustomDocumentEngine()
    : inputXRes_(ScreenPPI()), inputYRes_(ScreenPPI()), unitFactor_(UnitFactorOf(muInches)) {
  // The image settings need their owner, and the three unit-dependent parts must start with the
  // same factor as the engine, because later they are updated together in SetMeasurementUnit.
  imageSettings_.SetOwner(this);
  page_.SetUnitFactor(unitFactor_);
  textFormatting_.SetUnitFactor(unitFactor_);
  tableSettings_.SetUnitFactor(unitFactor_);
}

// Takes the engine out of the settings' list. Otherwise the next change to the settings would call
// into a destroyed engine.
TgtCustomDocumentEngine::~TgtCustomDocumentEngine() {
  if (settings_)
    settings_->Unlink(this);
}

std::string TgtCustomDocumentEngine::Version() const {
#ifdef QUORBEL_VERSION
  return QUORBEL_VERSION;
#else
  return "1.0";
#endif
}

void TgtCustomDocumentEngine::SetFileName(const std::string& name) {
  // The name is fixed while a document is active, because DocumentFileName and PageFileName build
  // on it at each call and files of one document would otherwise get different base names.
  if (documentActive_)
    return;
  // Stored without its extension: writers add theirs (and page numbers) to the base name.
  std::filesystem::path p(name);
  // Only the last extension is cut: "out/a.tar.gz" becomes "out/a.tar". A name without an
  // extension is kept exactly as given.
  fileName_ = p.has_extension() ? (p.parent_path() / p.stem()).string() : name;
}

// The factor is cached in three other objects, so all of them must change with it. Pages already
// created have their own copy of the settings and are not touched here.
void TgtCustomDocumentEngine::SetMeasurementUnit(TgtUnitType u) {
  unit_ = u;
  unitFactor_ = UnitFactorOf(u);
  page_.SetUnitFactor(unitFactor_);
  textFormatting_.SetUnitFactor(unitFactor_);
  tableSettings_.SetUnitFactor(unitFactor_);
}

void TgtCustomDocumentEngine::SetReferencePoint(TgtReferencePoint r) {
  referencePoint_ = r;
  if (documentActive_)
    RecomputeReferenceArea();
}

// Moves the engine from one settings object to another, or detaches it when s is null. The engine
// does not own the settings; the early return keeps a repeated call from unlinking and relinking.
void TgtCustomDocumentEngine::SetSettings(TgtDocSettings* s) {
  if (settings_ == s)
    return;
  if (settings_)
    settings_->Unlink(this);
  settings_ = s;
  if (s)
    s->Link(this);
}

TgtPreferences& TgtCustomDocumentEngine::Preferences() {
  // Created on first use; later calls return the same object, so changes made through the
  // reference persist.
  if (!preferences_)
    preferences_ = PreferencesClass();
  return *preferences_;
}

// Converts a caller's coordinate to screen pixels. A factor of 1.0 means the input is already in
// pixels, and then the input resolution counts: with a screen at 96 and inputXRes_ at 300, 300
// becomes 300 * 96 / 300 = 96. With any other factor the input resolution is ignored.
double TgtCustomDocumentEngine::ConvX(double v) const {
  return unitFactor_ != 1.0 ? v * unitFactor_ : v * ScreenPPI() / inputXRes_;
}
double TgtCustomDocumentEngine::ConvY(double v) const {
  return unitFactor_ != 1.0 ? v * unitFactor_ : v * ScreenPPI() / inputYRes_;
}

bool TgtCustomDocumentEngine::ItemEnabled(TgtItemToRender kind) const {
  // The kinds are bit flags. An item passes only if a document is active, the user has asked for
  // its kind and the engine is capable of it.
  return documentActive_ && (itemsToRender_ & kind) && (capabilities_ & kind);
}

// Without a dialog provider the message is dropped silently.
void TgtCustomDocumentEngine::ShowErrorBox(const std::string& message) {
  if (dialogProvider_)
    dialogProvider_->ShowErrorBox(message);
}

// --- document lifecycle ---------------------------------------------------------------------------

void TgtCustomDocumentEngine::BeginDoc() {
  if (documentActive_)
    return;
  if (OnBeforeBeginDoc)
    OnBeforeBeginDoc(*this);
  // Stays mrOk when no dialog is wanted, so only an explicit mrCancel stops the document.
  int result = mrOk;
  if (Preferences().ShowSetupDialog()) {
    if (setupDialog_) {
      setupDialog_->Engine = this;
      result = setupDialog_->ShowModal();
      // The dialog is not tied to the engine beyond the call, so it keeps no pointer to it once it
      // has closed.
      setupDialog_->Engine = nullptr;
    } else {
      result = ShowDefaultSetupDialog();
    }
  }
  // Cancelling leaves before any internals exist, so there is nothing to release, and
  // OnAfterBeginDoc does not fire although OnBeforeBeginDoc already has.
  if (result == mrCancel) {
    docState_ = dsCancelled;
    return;
  }
  // Must come before SaveEngineState and NewPage, which both do nothing while the document is
  // inactive.
  documentActive_ = true;
  in_ = std::make_unique<TEngineInternals>();
  for (int b = bdHeader; b <= bdOverlay; ++b)
    in_->bands[b] = std::make_unique<TgtBandItem>();
  // The list is cleared here and not on release, so the names of a finished document can still be
  // read until the next one begins.
  outputFiles_.clear();
  pending_.clear();
  // The fonts, pens, page settings and so on in force at this point are what ReleaseDocument puts
  // back at the end.
  in_->baseState = SaveEngineState();
  currentPage_ = pageCount_ = 0;
  Guarded([&] {
    NewPage();
    OpenDocumentOutput();
  });
  docState_ = dsBegun;
  if (OnAfterBeginDoc)
    OnAfterBeginDoc(*this);
}

// Finishes the current page and appends a new one. The new page goes to the end even if
// SetActivePage had gone back: with page 2 of 5 active, the result is page 6.
void TgtCustomDocumentEngine::NewPage() {
  if (!documentActive_)
    return;
  Guarded([&] {
    // Null on the first call from BeginDoc, when currentPage_ is still 0, and then there is
    // nothing to finish.
    TgtPageItem* current = in_->Page(currentPage_);
    if (current) {
      // The counts are taken before the canvas is played back, so items that playback adds to
      // these lists are not included.
      current->PrimaryCount = static_cast<int>(current->Primary.size());
      current->SecondaryCount = static_cast<int>(current->Secondary.size());
      // Must run before primary_ and secondary_ move on, so that whatever playback adds through
      // them does not land on the new page.
      FinishPageCanvas();
      if (Preferences().ProcessAfterEachPage()) {
        OutputPage(*current);
        // Frees the page but keeps its slot, so page n remains at index n - 1 for the pages that
        // follow.
        in_->pages[currentPage_ - 1].reset();
      }
    }
    ++pageCount_;
    currentPage_ = pageCount_;
    auto page = std::make_unique<TgtPageItem>();
    page->Engine = this;
    // A copy: later changes to page_ affect pages still to come, not this one.
    page->Settings.Assign(page_);
    primary_ = &page->Primary;
    secondary_ = &page->Secondary;
    // Read before the move in the next line, after which page is null.
    const double w = page->Settings.PixelWidth(), h = page->Settings.PixelHeight();
    in_->pages.push_back(std::move(page));
    StartPageCanvas(w, h);
    currentBand_ = bdPage;
    RecomputeReferenceArea();
  });
}

// Outputs the remaining pages, then closes and commits the files. OnBeforeEndDoc fires after the
// pages have been rendered but before the output is closed; OnAfterEndDoc fires once the files
// have been committed.
void TgtCustomDocumentEngine::EndDoc() {
  if (!documentActive_)
    return;
  Guarded([&] {
    // Open paragraphs and tables end first: they may still run onto a new page.
    if (in_->paragraph)
      EndParagraph();
    if (in_->table)
      EndTable();
    FinishPageCanvas();
    if (Preferences().ProcessAfterEachPage()) {
      if (TgtPageItem* p = in_->Page(currentPage_)) {
        OutputPage(*p);
        in_->pages[currentPage_ - 1].reset();
      }
    } else {
      for (int n = 1; n <= pageCount_; ++n) {
        // OutputPage takes the page number from currentPage_ for the page range, for
        // first-page-only bands and for the reference area, so it has to follow the loop.
        currentPage_ = n;
        if (TgtPageItem* p = in_->Page(n)) {
          OutputPage(*p);
          in_->pages[n - 1].reset();
        }
      }
    }
    if (OnBeforeEndDoc)
      OnBeforeEndDoc(*this);
    in_->pages.clear();
    // The output has to be complete before CommitOutputs lets the files take their names.
    CloseDocumentOutput();
    CommitOutputs();
    if (OnAfterEndDoc)
      OnAfterEndDoc(*this);
  });
  // Comes after the commit, because until then the file does not exist under its final name. Only
  // the first output file is opened.
  if (Preferences().OpenAfterCreate() && !outputFiles_.empty())
    OpenOutputFile(outputFiles_.front());
  ReleaseDocument();
  docState_ = dsEnded;
}

// Ends the document whether it succeeded or failed, and puts the user's settings back to those
// saved in BeginDoc. Background output stops first, before the data it may use is freed. A call
// without internals just clears the active flag, so calling twice does no harm.
void TgtCustomDocumentEngine::ReleaseDocument() {
  StopBackgroundOutput();
  if (!in_) {
    documentActive_ = false;
    return;
  }
  // baseState is -1 after ClearEngineStates, and then the current settings simply stay as they
  // are. The copies are made before in_.reset() because s refers into in_->states.
  if (in_->baseState >= 0 && in_->baseState < static_cast<int>(in_->states.size())) {
    const TgtEngineState& s = in_->states[in_->baseState];
    font_ = s.Font;
    pen_ = s.Pen;
    brush_ = s.Brush;
    imageSettings_.Assign(s.ImageSettings);
    textFormatting_ = s.TextFormatting;
    tableSettings_ = s.TableSettings;
    page_.Assign(s.Page);
    textEffects_ = s.TextEffects;
  }
  in_.reset();      // bands, pages, canvas, images, states, open paragraph and table
  pending_.clear(); // files of a document that did not end well never take their names
  primary_ = secondary_ = nullptr;
  currentPage_ = pageCount_ = 0;
  textAngle_ = 0;
  textFlag_ = false;
  currentBand_ = bdPage;
  documentActive_ = false;
}

void TgtCustomDocumentEngine::OpenOutputFile(const std::string& path) {
  ShellOpen(path);
}

// --- pages ----------------------------------------------------------------------------------------

void TgtCustomDocumentEngine::StartPageCanvas(double width, double height) {
  // Rounds to whole pixels and keeps at least 1 in both directions, so a tiny or zero page size
  // still gives a usable canvas.
  in_->canvasWidth = std::max(1, static_cast<int>(std::lround(width)));
  in_->canvasHeight = std::max(1, static_cast<int>(std::lround(height)));
  in_->canvas = std::make_unique<TMetafileCanvas>(in_->canvasWidth, in_->canvasHeight, ScreenPPI());
  // Guesses the size from the last page plus an eighth: after 8000 bytes it reserves 9000. The
  // first page has no predecessor and reserves 0.
  in_->canvas->Reserve(in_->lastPageBytes + in_->lastPageBytes / 8);
}

void TgtCustomDocumentEngine::FinishPageCanvas() {
  if (!in_ || !in_->canvas)
    return;
  // The canvas is closed and removed before playback, so PageCanvas() is null while PlayMetafile
  // runs and a second call to this method does nothing.
  TMetafile mf = in_->canvas->Close();
  in_->canvas.reset();
  in_->lastPageBytes = mf.Bytes().size();
  PlayMetafile(mf, 0, 0);
}

TMetafileCanvas* TgtCustomDocumentEngine::PageCanvas() const {
  return in_ ? in_->canvas.get() : nullptr;
}

void TgtCustomDocumentEngine::SetActivePage(int n) {
  // With immediate output, finished pages have already been rendered and freed, so there is no
  // earlier page to go back to.
  if (!documentActive_ || Preferences().ProcessAfterEachPage())
    return;
  if (n < 1 || n > pageCount_ || !in_->Page(n)) {
    Error(EInvalidPageNumber());
    return;
  }
  Guarded([&] {
    if (TgtPageItem* current = in_->Page(currentPage_)) {
      current->PrimaryCount = static_cast<int>(current->Primary.size());
      current->SecondaryCount = static_cast<int>(current->Secondary.size());
    }
    const int w = in_->canvasWidth, h = in_->canvasHeight;
    FinishPageCanvas();
    StartPageCanvas(w, h);
    currentPage_ = n;
    TgtPageItem* page = in_->Page(n);
    primary_ = &page->Primary;
    secondary_ = &page->Secondary;
    currentBand_ = bdPage;
    RecomputeReferenceArea();
  });
}

// Takes an index from 0, while Page() counts from 1. Null when no document is open.
TgtPageItem* TgtCustomDocumentEngine::PageAt(int index) const {
  return in_ ? in_->Page(index + 1) : nullptr;
}

// Null for bdPage and other values outside the bands, and when no document is open.
TgtBandItem* TgtCustomDocumentEngine::Band(int band) const {
  return in_ && band >= bdHeader && band <= bdOverlay ? in_->bands[band].get() : nullptr;
}

// Tests a page against a list such as "1,3-5": page 4 fails on "1" and matches "3-5". An empty
// list admits every page. Malformed entries are skipped, including those with spaces, so a list
// with nothing but such entries admits no page. A reversed range such as "5-3" matches nothing.
bool TgtCustomDocumentEngine::PageInRange(int page) const {
  if (pagesToRender_.empty())
    return true;
  std::size_t start = 0;
  while (start <= pagesToRender_.size()) {
    std::size_t comma = pagesToRender_.find(',', start);
    if (comma == std::string::npos)
      comma = pagesToRender_.size();
    const std::string entry = pagesToRender_.substr(start, comma - start);
    start = comma + 1;
    if (entry.empty() || entry.find_first_not_of("0123456789-") != std::string::npos)
      continue;
    const std::size_t dash = entry.find('-');
    // Entries like "-3", "3-" or "1-2-3" are not whole ranges: ignored like other malformed ones.
    if (dash == std::string::npos) {
      // At most nine digits are accepted, since 999999999 still fits an int and std::stoi would
      // throw on a number that does not.
      if (entry.size() <= 9 && std::stoi(entry) == page)
        return true;
      continue;
    }
    const std::string a = entry.substr(0, dash), b = entry.substr(dash + 1);
    if (a.empty() || b.empty() || b.find('-') != std::string::npos || a.size() > 9 || b.size() > 9)
      continue;
    if (page >= std::stoi(a) && page <= std::stoi(b))
      return true;
  }
  return false;
}

// Derives the area that positions refer to from the page's own settings, or from page_ when there
// is no page. It must run again whenever the page, the band or the reference point changes.
void TgtCustomDocumentEngine::RecomputeReferenceArea() {
  const TgtPageItem* page = in_ ? in_->Page(currentPage_) : nullptr;
  const TgtPageSettings& s = page ? page->Settings : page_;
  const double w = s.PixelWidth(), h = s.PixelHeight();
  const double right = w - s.PixelRightMargin(), bottom = h - s.PixelBottomMargin();
  switch (referencePoint_) {
  case rpPage:
    refArea_ = {0, 0, right, bottom};
    break;
  case rpMargin:
    refArea_ = {s.PixelLeftMargin(), s.PixelTopMargin(), right, bottom};
    break;
  case rpBand:
    refArea_.left = s.PixelLeftMargin();
    refArea_.right = right;
    switch (currentBand_) {
    case bdHeader:
      refArea_.top = s.PixelTopMargin();
      refArea_.bottom = s.PixelTopMargin() + s.PixelHeaderHeight();
      break;
    case bdFooter:
      // The footer sits directly above the bottom margin: with a height of 1000, a footer of 50
      // and a margin of 40 it runs from 910 to 960.
      refArea_.top = h - s.PixelFooterHeight() - s.PixelBottomMargin();
      refArea_.bottom = refArea_.top + s.PixelFooterHeight();
      break;
    case bdUnderlay:
    case bdOverlay:
      refArea_.top = s.PixelTopMargin();
      refArea_.bottom = bottom;
      break;
    default:
      // The page body lies between the header and the footer.
      refArea_.top = s.PixelTopMargin() + s.PixelHeaderHeight();
      refArea_.bottom = h - s.PixelFooterHeight() - s.PixelBottomMargin();
    }
  }
}

// Redirects new items to a band or back to the page. Apart from bdPage, the value must lie between
// bdHeader and bdOverlay, since it indexes the bands directly.
void TgtCustomDocumentEngine::SetBand(int band) {
  if (!documentActive_)
    return;
  currentBand_ = band;
  if (band == bdPage) {
    TgtPageItem* page = in_->Page(currentPage_);
    primary_ = page ? &page->Primary : nullptr;
    secondary_ = page ? &page->Secondary : nullptr;
  } else {
    primary_ = &in_->bands[band]->Primary;
    secondary_ = &in_->bands[band]->Secondary;
  }
  RecomputeReferenceArea();
}

TgtBandItem* TgtCustomDocumentEngine::BeginHeader() {
  // Items added until EndHeader go into the band. The End methods return to the page, not to the
  // band that was active before, so bands do not nest.
  SetBand(bdHeader);
  return Band(bdHeader);
}
void TgtCustomDocumentEngine::EndHeader() {
  SetBand(bdPage);
}
TgtBandItem* TgtCustomDocumentEngine::BeginFooter() {
  SetBand(bdFooter);
  return Band(bdFooter);
}
void TgtCustomDocumentEngine::EndFooter() {
  SetBand(bdPage);
}
TgtBandItem* TgtCustomDocumentEngine::BeginUnderlay() {
  SetBand(bdUnderlay);
  return Band(bdUnderlay);
}
void TgtCustomDocumentEngine::EndUnderlay() {
  SetBand(bdPage);
}
TgtBandItem* TgtCustomDocumentEngine::BeginOverlay() {
  SetBand(bdOverlay);
  return Band(bdOverlay);
}
void TgtCustomDocumentEngine::EndOverlay() {
  SetBand(bdPage);
}

// --- page output ----------------------------------------------------------------------------------

void TgtCustomDocumentEngine::RenderBand(int band, bool sortFirst) {
  // The items are not cleared after rendering, because the same band is drawn again on later
  // pages.
  TgtBandItem& b = *in_->bands[band];
  if (b.FirstPageOnly && currentPage_ != 1)
    return;
  if (sortFirst)
    SortTextItems(b.Secondary);
  RenderPrimaryItems(b.Primary);
  RenderTextItems(b.Secondary);
}

void TgtCustomDocumentEngine::OutputPage(TgtPageItem& page) {
  // The number comes from currentPage_, so callers must set it to the number of the page they
  // pass. A page outside the range fires no page events but still loses its items below.
  if (PageInRange(currentPage_)) {
    currentBand_ = bdPage;
    RecomputeReferenceArea();
    if (OnBeforeBeginPage)
      OnBeforeBeginPage(*this);
    BeginPage();
    if (OnAfterBeginPage)
      OnAfterBeginPage(*this);
    RenderPageBorder();
    if (sortText_ && currentPage_ == 1) {
      SortTextItems(in_->bands[bdHeader]->Secondary);
      SortTextItems(in_->bands[bdFooter]->Secondary);
    }
    // Rendering order is header, underlay, page content, footer, overlay, and within a band or
    // page the primary items come before the text.
    RenderBand(bdHeader, false);
    RenderBand(bdUnderlay, true);
    SortTextItems(page.Secondary);
    RenderPrimaryItems(page.Primary);
    RenderTextItems(page.Secondary);
    RenderBand(bdFooter, false);
    RenderBand(bdOverlay, true);
    currentBand_ = bdPage;
    if (OnBeforeEndPage)
      OnBeforeEndPage(*this);
    EndPage();
    if (OnAfterEndPage)
      OnAfterEndPage(*this);
  }
  page.Primary.clear();
  page.Secondary.clear();
}

// Picks the Render method by the item's run-time type. The first matching cast wins, so a type
// derived from another one listed here must be tested before its base.
void TgtCustomDocumentEngine::RenderPrimaryItems(TgtItemList& items) {
  for (auto& up : items) {
    TgtDocumentItem* it = up.get();
    if (auto* tb = dynamic_cast<TgtTextBoxItem*>(it)) {
      RenderTextBox(*tb);
    } else if (auto* t = dynamic_cast<TgtTextItem*>(it)) {
      RenderText(*t);
    } else if (auto* is = dynamic_cast<TgtImageStream*>(it)) {
      RenderImageStream(*is);
    } else if (auto* im = dynamic_cast<TgtImageItem*>(it)) {
      RenderImage(*im);
    } else if (auto* s = dynamic_cast<TgtShapeItem*>(it)) {
      const auto& p = s->Points;
      const int n = s->PointCount();
      if (n == 0)
        continue;
      const TBrush* br = s->BrushOrNull();
      // Points that are missing count as (0, 0), so a shape with too few points is still drawn
      // without reading past the array. A line with one point ends at the origin.
      auto pt = [&](int i) { return i < n ? p[i] : TPointD{}; };
      switch (s->ShapeKind) {
      case skLine:
        RenderLine(s->Pen, pt(0).x, pt(0).y, pt(1).x, pt(1).y);
        break;
      case skRectangle:
        RenderRectangle(s->Pen, br, pt(0).x, pt(0).y, pt(1).x, pt(1).y);
        break;
      case skRoundRect:
        RenderRoundRect(s->Pen, br, pt(0).x, pt(0).y, pt(1).x, pt(1).y, pt(2).x, pt(2).y);
        break;
      case skEllipse:
        RenderEllipse(s->Pen, br, pt(0).x, pt(0).y, pt(1).x, pt(1).y);
        break;
      case skPolygon:
        RenderPolygon(p, n, true, s->Pen, br);
        break;
      case skPolyline:
        RenderPolygon(p, n, false, s->Pen, br);
        break;
      case skArc:
        RenderArc(s->Pen, pt(0).x, pt(0).y, pt(1).x, pt(1).y, pt(2).x, pt(2).y, pt(3).x, pt(3).y);
        break;
      case skChord:
        RenderChord(s->Pen, br, pt(0).x, pt(0).y, pt(1).x, pt(1).y, pt(2).x, pt(2).y, pt(3).x, pt(3).y);
        break;
      case skPie:
        RenderPie(s->Pen, br, pt(0).x, pt(0).y, pt(1).x, pt(1).y, pt(2).x, pt(2).y, pt(3).x, pt(3).y);
        break;
      case skPolyBezier:
        RenderPolyBezier(p, n, s->Pen);
        break;
      default:
        RenderCustomItem(*s);
      }
    } else if (auto* ps = dynamic_cast<TgtPolyShapeItem*>(it)) {
      // An empty Shapes list gives false, which also keeps front() below from being called on it.
      // The first shape alone decides whether the whole group is passed as closed.
      const bool any = std::any_of(ps->Shapes.begin(), ps->Shapes.end(), [](const auto& sh) {
        return sh->ShapeKind == skPolygon || sh->ShapeKind == skPolyline;
      });
      if (any)
        RenderPolyShape(*ps, ps->Shapes.front()->ShapeKind == skPolygon);
    } else if (auto* tab = dynamic_cast<TgtTableItem*>(it)) {
      RenderTable(*tab);
    } else if (auto* par = dynamic_cast<TgtParagraphItem*>(it)) {
      RenderParagraph(*par);
    } else if (auto* c = dynamic_cast<TgtClipItem*>(it)) {
      RenderClip(*c);
    } else if (auto* pa = dynamic_cast<TgtPathItem*>(it)) {
      RenderPath(*pa);
    } else if (auto* pp = dynamic_cast<TgtPolyPolygonItem*>(it)) {
      RenderPolyPolygon(*pp);
    } else if (auto* eof = dynamic_cast<TgtEOFItem*>(it)) {
      RenderMetafileEnd(*eof);
    } else if (auto* pd = dynamic_cast<TgtPolyDrawItem*>(it)) {
      RenderPolyDraw(*pd);
    } else {
      RenderCustomItem(*it);
    }
  }
}

// --- engine states --------------------------------------------------------------------------------

int TgtCustomDocumentEngine::SaveEngineState() {
  // Stores a copy of the current settings and returns its index for RestoreEngineState, or -1
  // without a document.
  if (!documentActive_)
    return -1;
  TgtEngineState s;
  s.Font = font_;
  s.Pen = pen_;
  s.Brush = brush_;
  s.ImageSettings.Assign(imageSettings_);
  s.TextFormatting = textFormatting_;
  s.TableSettings = tableSettings_;
  s.Page.Assign(page_);
  s.TextEffects = textEffects_;
  in_->states.push_back(std::move(s));
  return static_cast<int>(in_->states.size()) - 1;
}

// Puts a saved state back and removes it from the list; -1 stands for the latest one. Removal
// shifts the later indices: after restoring 1 out of 0 to 3, the former 2 is now 1.
void TgtCustomDocumentEngine::RestoreEngineState(int index) {
  if (!documentActive_)
    return;
  const int size = static_cast<int>(in_->states.size());
  if (index < -1 || index >= size || (index == -1 && size == 0)) {
    Error(EInvalidEngineState());
    return;
  }
  if (index == -1)
    index = size - 1;
  const TgtEngineState& s = in_->states[index];
  font_ = s.Font;
  pen_ = s.Pen;
  brush_ = s.Brush;
  imageSettings_.Assign(s.ImageSettings);
  textFormatting_ = s.TextFormatting;
  tableSettings_ = s.TableSettings;
  page_.Assign(s.Page);
  textEffects_ = s.TextEffects;
  // The document's base state stays until the document is released.
  if (index != in_->baseState)
    in_->states.erase(in_->states.begin() + index);
}

void TgtCustomDocumentEngine::ClearEngineStates() {
  if (!documentActive_)
    return;
  // The base state goes too, so afterwards ReleaseDocument has nothing to restore and leaves the
  // settings as they are.
  in_->states.clear();
  in_->baseState = -1;
}

// --- images ---------------------------------------------------------------------------------------

int TgtCustomDocumentEngine::AddImage(const TgtGraphic& graphic) {
  if (!ItemEnabled(irImage))
    return -1;
  if (graphic.Kind == TgtGraphicKind::gkOther) {
    Error(EUnsupportedGraphics());
    return -1;
  }
  // Stores a clone, so the document does not depend on the caller's graphic. The returned index is
  // the position in the image list.
  in_->images.push_back(graphic.Clone());
  return static_cast<int>(in_->images.size()) - 1;
}

int TgtCustomDocumentEngine::AppendImage(TgtGraphic graphic) {
  // Takes over the graphic without cloning it and, unlike AddImage, does not check whether images
  // are enabled or the kind is supported.
  if (!in_)
    return -1;
  in_->images.push_back(std::move(graphic));
  return static_cast<int>(in_->images.size()) - 1;
}

const TgtGraphic* TgtCustomDocumentEngine::GetImage(int index) const {
  return in_ && index >= 0 && index < static_cast<int>(in_->images.size()) ? &in_->images[index] : nullptr;
}
TgtGraphic* TgtCustomDocumentEngine::MutableImage(int index) {
  return in_ && index >= 0 && index < static_cast<int>(in_->images.size()) ? &in_->images[index] : nullptr;
}
int TgtCustomDocumentEngine::ImageCount() const {
  // -1 means no document, as opposed to 0 for a document without images.
  return in_ ? static_cast<int>(in_->images.size()) : -1;
}
void TgtCustomDocumentEngine::DropLastImage() {
  if (in_ && !in_->images.empty())
    in_->images.pop_back();
}

// --- items ----------------------------------------------------------------------------------------

void TgtCustomDocumentEngine::AddItem(std::unique_ptr<TgtDocumentItem> item) {
  // Without a target list the item is destroyed on return.
  if (primary_)
    primary_->push_back(std::move(item));
}

void TgtCustomDocumentEngine::AddTextItem(std::unique_ptr<TgtTextItem> item) {
  if (TgtItemList* l = TextTargetList())
    l->push_back(std::move(item));
}

// --- output files ---------------------------------------------------------------------------------

std::string TgtCustomDocumentEngine::DocumentFileName() const {
  return fileName_ + "." + fileExtension_;
}
// Puts the number straight after the base name: "report", page 3 and extension "png" give
// "report3.png".
std::string TgtCustomDocumentEngine::PageFileName(int page) const {
  return fileName_ + std::to_string(page) + "." + fileExtension_;
}

// Keeps names unique and in order of first use; EndDoc opens the one at the front.
void TgtCustomDocumentEngine::AddOutputFile(const std::string& fullName) {
  if (std::find(outputFiles_.begin(), outputFiles_.end(), fullName) == outputFiles_.end())
    outputFiles_.push_back(fullName);
}

void TgtCustomDocumentEngine::DeleteOutputs() {
  StopBackgroundOutput();
  pending_.clear(); // the temporary files go; files of an earlier document stay
  outputFiles_.clear();
}

void TgtCustomDocumentEngine::CommitOutputs() {
  if (pending_.empty())
    return;
  // Listeners get the target names before any file is committed.
  if (OnCommitOutputs) {
    std::vector<std::string> names;
    names.reserve(pending_.size());
    for (const auto& p : pending_)
      names.push_back(p->Target().string());
    OnCommitOutputs(names);
  }
  // Lives until the function returns and so spans all the commits.
  const TCommitTogether together;
  for (const auto& p : pending_) {
    try {
      p->Commit();
    } catch (const std::system_error& e) {
      // A failure stops the loop and skips the clear below, so the files not yet committed remain
      // in pending_ until ReleaseDocument or DeleteOutputs drops them.
      throw EFileCreateError(p->Target().string(), e.code().message());
    }
  }
  pending_.clear();
}

std::unique_ptr<std::ostream> TgtCustomDocumentEngine::CreatePending(const std::string& fullName) {
  try {
    // A name made again at once (a writer starting its file anew) is written once.
    if (!pending_.empty() && pending_.back()->Target() == fullName)
      pending_.pop_back();
    auto out = std::make_unique<TAtomicOutput>(fullName);
    auto stream = out->OpenStream();
    // Added only after the stream has opened, so a file that failed to open never becomes pending.
    pending_.push_back(std::move(out));
    return stream;
  } catch (const std::system_error& e) {
    docState_ = dsFileError;
    DeleteOutputs();
    // Inside a document operation the release waits until the stack has unwound past the
    // operation, so no caller is left holding freed pages.
    if (!in_ || in_->depth == 0)
      ReleaseDocument();
    throw EFileCreateError(fullName, e.code().message());
  }
}

// Creates a file that counts as a result of the document and is listed in outputFiles_;
// CreateSideFile makes one that is committed in the same way but not listed.
std::unique_ptr<std::ostream> TgtCustomDocumentEngine::CreateOutputFile(const std::string& fullName) {
  auto stream = CreatePending(fullName);
  AddOutputFile(fullName);
  return stream;
}

std::unique_ptr<std::ostream> TgtCustomDocumentEngine::CreateSideFile(const std::string& fullName) {
  return CreatePending(fullName);
}

void TgtCustomDocumentEngine::DiscardOutputFile(const std::string& fullName) {
  // Dropped from the pending files, it is no longer there for CommitOutputs to commit.
  std::erase_if(pending_, [&](const auto& p) { return p->Target() == fullName; });
}

} // namespace qb
