#include "app/Printing.h"

#include "app/start.h"
#include "app/widgets/DCMemo.h"
#include "convert/Settings.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"

#include <QApplication>
#include <QImage>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace qapp {

namespace fs = std::filesystem;

namespace {

// Rows of a page picture made at a time: a page at 1200 dpi would not fit in memory whole.
constexpr int kBandRows = 512;
// The preview shows pages on the screen: finer pictures would only cost memory.
constexpr int kPreviewDpi = 200;

int PointsToTwips(double pt) {
  return static_cast<int>(std::lround(pt * 20.0));
}

// The page in the layout's terms: the paper in pixels of the reference device and the text
// rectangle (inside the margins) in twips.
struct TPageGeometry {
  int widthPx = 0, heightPx = 0, ppi = 96;
  qb::TRect text;

  explicit TPageGeometry(const QPrinter& printer) {
    ppi = qb::ScreenPPI();
    const QPageLayout layout = printer.pageLayout();
    const QRectF paper = layout.fullRectPoints();
    // The margins, whether or not the painter is to cover the whole sheet.
    const QRectF inside = paper.marginsRemoved(layout.margins(QPageLayout::Point));
    widthPx = static_cast<int>(std::lround(paper.width() / 72.0 * ppi));
    heightPx = static_cast<int>(std::lround(paper.height() / 72.0 * ppi));
    text = qb::TRect{PointsToTwips(inside.left()), PointsToTwips(inside.top()), PointsToTwips(inside.right()),
                     PointsToTwips(inside.bottom())};
  }
};

// Walks the pages of the text: each is set into a metafile and handed on; stops when the text is
// done or a page makes no progress.
void ForEachPage(qb::TRichEdit& control, const TPageGeometry& g,
                 const std::function<bool(const qb::TMetafile&)>& page) {
  control.SetPixelsPerInch(g.ppi);
  const int length = control.GetTextLength();
  int pos = 0;
  struct TRelease {
    qb::TRichEdit& c;
    ~TRelease() { c.FormatRange(nullptr, false); }
  } release{control};
  do {
    qb::TMetafileCanvas canvas(g.widthPx, g.heightPx, g.ppi);
    qb::TFormatRange fr;
    fr.hdc = fr.hdcTarget = &canvas;
    fr.rc = g.text;
    fr.rcPage = g.text;
    fr.chrg = {pos, -1};
    const int next = control.FormatRange(&fr, true);
    if (!page(canvas.Close()))
      return;
    if (next <= pos)
      return; // nothing more fits: never loop on the same text
    pos = next;
  } while (pos < length && !(pos == length - 1 && control.ParagraphAt(pos).TextLength() == 0));
}

QImage ToImage(const qb::TBitmap& b) {
  QImage image(b.Width(), b.Height(), QImage::Format_RGB32);
  for (int y = 0; y < b.Height(); ++y)
    std::memcpy(image.scanLine(y), b.ScanLine(y), static_cast<std::size_t>(b.Width()) * 4);
  return image;
}

// The page's text at the places the metafile gives it, drawn without ink.
void DrawTextLayer(const qb::TMetafile& mf, QPainter& painter, double scale) {
  QFont font(QStringLiteral("Liberation Mono"));
  int fontHeight = 13;
  painter.save();
  painter.setPen(QColor(0, 0, 0, 0));
  mf.Enumerate([&](const qb::TEmfRecord& r) {
    if (r.Type == qb::EMR_EXTCREATEFONTINDIRECTW) {
      if (auto f = qb::ParseEmfFont(r)) {
        fontHeight = std::max(1, std::abs(f->Font.Height));
        font.setFamily(QString::fromStdString(f->Font.FaceName));
      }
      return;
    }
    if (r.Type != qb::EMR_EXTTEXTOUTW)
      return;
    const auto t = qb::ParseEmfText(r);
    if (!t || t->Chars.empty())
      return;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontHeight * scale))));
    painter.setFont(font);
    double x = t->Reference.x;
    const double y = t->Reference.y + fontHeight * 0.8; // the record's top to a baseline
    for (std::size_t i = 0; i < t->Chars.size(); ++i) {
      const QChar c(static_cast<char16_t>(t->Chars[i]));
      if (!c.isSpace())
        painter.drawText(QPointF(x * scale, y * scale), QString(c));
      x += i < t->Dx.size() ? t->Dx[i] : fontHeight * 0.6;
    }
  });
  painter.restore();
}

// One page: the metafile played into bands of a picture at the printer's resolution (at most
// maxDpi: a sheet at 1200 dpi is half a gigabyte of pixels), laid over the sheet.
void DrawPage(const qb::TMetafile& mf, QPainter& painter, const QPrinter& printer, int maxDpi) {
  const int deviceDpi = printer.resolution();
  const int dpi = std::min(deviceDpi, maxDpi);
  const double scale = static_cast<double>(deviceDpi) / dpi;
  const QRect paper = printer.pageLayout().fullRectPixels(dpi);
  const int w = paper.width(), h = paper.height();
  for (int y0 = 0; y0 < h; y0 += kBandRows) {
    const int rows = std::min(kBandRows, h - y0);
    qb::TBitmap band(w, rows, qb::TPixelFormat::pf32bit, qb::clWhite);
    qb::PlayEmf(mf, band, qb::TRect{0, -y0, w, h - y0});
    painter.drawImage(QRectF(0, y0 * scale, w * scale, rows * scale), ToImage(band));
  }
  DrawTextLayer(mf, painter, w * scale / std::max(1, mf.Width()));
}

} // namespace

int CountPages(qb::TRichEdit& control, const QPrinter& printer) {
  int pages = 0;
  ForEachPage(control, TPageGeometry(printer), [&](const qb::TMetafile&) { return ++pages, true; });
  return pages;
}

bool PrintRichText(qb::TRichEdit& control, QPrinter& printer, int maxDpi) {
  // The pictures cover the whole sheet: the margins are the layout's own.
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer))
    return false;
  bool first = true;
  ForEachPage(control, TPageGeometry(printer), [&](const qb::TMetafile& mf) {
    if (!first && !printer.newPage())
      return false;
    first = false;
    DrawPage(mf, painter, printer, maxDpi);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // a long text keeps the window painted
    return true;
  });
  return painter.end();
}

TPrinting::TPrinting(TMainForm& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("Printing"));
  pageSetupDialog = [](QPrinter& p, QWidget* parent) {
    QPageSetupDialog dialog(&p, parent);
    return dialog.exec() == QDialog::Accepted;
  };
  previewDialog = [](QPrinter& p, QWidget* parent, const std::function<void(QPrinter*)>& paint) {
    QPrintPreviewDialog dialog(&p, parent);
    dialog.setWindowTitle(QStringLiteral("Print Preview"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&](QPrinter* target) { paint(target); });
    // The screen's size too, for a desktop whose window manager does not maximize.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
      dialog.setGeometry(screen->availableGeometry());
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    dialog.exec();
  };
  printDialog = [](QPrinter& p, QWidget* parent) {
    QPrintDialog dialog(&p, parent);
    // No page range: the whole text prints.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    return dialog.exec() == QDialog::Accepted;
  };
}

TPrinting::~TPrinting() = default;

QPrinter& TPrinting::Printer() {
  if (printer_)
    return *printer_;
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // The text starts where the PDF converter's does, 25 px from the left and top edges, and ends at
  // its "PDF Page Width" and "PDF Page Height", so a page prints as the PDF shows it until Page
  // Setup says otherwise.
  const qconv::TOptions o = qconv::LoadOptions(form_.DataDir());
  const double pt = 72.0 / qb::ScreenPPI();
  const QSizeF paper = printer_->pageLayout().fullRectPoints().size();
  const QMarginsF margins(25 * pt, 25 * pt, std::max(0.0, paper.width() - o.PdfRenderWidth() * pt),
                          std::max(0.0, paper.height() - o.PdfRenderHeight() * pt));
  QPageLayout layout = printer_->pageLayout();
  layout.setMinimumMargins(QMarginsF());
  layout.setMargins(margins);
  printer_->setPageLayout(layout);
  return *printer_;
}

fs::path TPrinting::WorkFile() const {
  return form_.DataDir() / "Printer" / "print.rtf";
}

bool TPrinting::LoadFocusedEditor() {
  if (form_.ActiveTab() != TTab::SingleFile)
    return false;
  const fs::path work = WorkFile();
  std::error_code ec;
  fs::create_directories(work.parent_path(), ec);
  if (ec)
    throw std::runtime_error("Cannot create the folder \"" + work.parent_path().string() +
                             "\": " + ec.message());
  // A work file left by a failed conversion holds an older text: it is never printed.
  fs::remove(work, ec);
  struct TRemove {
    fs::path file;
    ~TRemove() {
      std::error_code e;
      fs::remove(file, e);
    }
  } remove{work};
  const QWidget* focus = form_.focusWidget();
  const TDCMemo* memo = focus == form_.DCMemo1  ? form_.DCMemo1
                        : focus == form_.DCMemo ? form_.DCMemo
                                                : nullptr;
  if (!memo)
    return false;
  memo->SaveAsRTF(QString::fromStdString(work.string()));
  fs::permissions(work, fs::perms::owner_read | fs::perms::owner_write, ec);
  if (!fs::exists(work))
    return false;
  RichEdit.LoadFromFile(work);
  return true;
}

void TPrinting::PageSetupClick() {
  if (LoadFocusedEditor())
    pageSetupDialog(Printer(), &form_);
}

void TPrinting::PrintPreviewClick() {
  if (!LoadFocusedEditor())
    return;
  QApplication::restoreOverrideCursor();
  previewDialog(Printer(), &form_, [this](QPrinter* target) {
    // Drawn from inside the preview's own event handling, where no failure may pass.
    form_.RunCommand([&] { PrintRichText(RichEdit, *target, kPreviewDpi); });
  });
}

void TPrinting::PrintClick() {
  if (!LoadFocusedEditor())
    return;
  QPrinter& printer = Printer();
  if (!printDialog(printer, &form_))
    return;
  if (!PrintRichText(RichEdit, printer))
    throw std::runtime_error("Cannot print: the printer \"" + printer.printerName().toStdString() +
                             "\" could not be started.");
}

TPrinting* AttachPrinting(TMainForm& form) {
  auto* p = new TPrinting(form);
  form.OnCommand("PageSetup", [p] { p->PageSetupClick(); });
  form.OnCommand("PrintPreview", [p] { p->PrintPreviewClick(); });
  form.OnCommand("Print", [p] { p->PrintClick(); });
  return p;
}

} // namespace qapp
