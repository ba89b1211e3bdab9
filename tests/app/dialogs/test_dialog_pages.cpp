// Every page of every setup dialog, shown as it is before a document: no caption is cut off and
// every control fits the page. With QUORBEL_SCREENSHOT_DIR set, each page is saved there as a PNG
// for a person to look at.
#include "app/dialogs/gtDialogProvider.h"
#include "app/dialogs/gtImgPrvwDlg.h"
#include "image/gtBMPEng.h"
#include "image/gtJPEGEng.h"
#include "image/gtPNGEng.h"
#include "image/gtSVGEng.h"
#include "pdf/gtExPDFEng.h"
#include "spreadsheet/gtExXLSEng.h"
#include "spreadsheet/gtLotusEng.h"
#include "spreadsheet/gtQProEng.h"
#include "support_dialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <cstdlib>

using namespace qapp;

// Builds the setup dialog of every engine kind, walks its page list and measures each visible
// control, then checks the size of the preview window by itself. Clipped returns an empty string
// for a control that fits and a description of the first fault otherwise, so the description goes
// straight into the failure message. A page can be measured only after it has been selected and
// the event loop has run.
class TestDialogPages : public QObject {
  Q_OBJECT
private slots:
  void nothingClipped_data();
  void nothingClipped();
  void previewWindow();
};

namespace {
// The factors keep the channels within a byte: red ends at 119 * 2 = 238 and green at 79 * 3 =
// 237.
QImage Gradient() {
  QImage img(120, 80, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixel(x, y, qRgb(x * 2, y * 3, 160));
  return img;
}
// A QVERIFY that fails here marks the test as failed but returns only from this helper, so the
// calling page loop goes on.
void Save(QWidget& w, const QString& name) {
  const QString shots = qEnvironmentVariable("QUORBEL_SCREENSHOT_DIR");
  if (shots.isEmpty())
    return;
  QDir().mkpath(shots);
  // Turns "bmp-4-Quality & Scaling.png" into "bmp-4-Quality_and_Scaling.png".
  QVERIFY(w.grab().save(shots + "/" + QString(name).replace(' ', '_').replace('&', "and")));
}
} // namespace

namespace {
// The text a control shows does not fit its width.
QString Clipped(QWidget* w) {
  // Controls of the pages not selected are hidden and skipped here; they are measured when their
  // own page comes up.
  if (!w->isVisible())
    return {};
  // A label that wraps is left out, because it can be narrower than its hint and still show all
  // its text on more lines.
  if (auto* l = qobject_cast<QLabel*>(w);
      l && !l->text().isEmpty() && !l->wordWrap() && l->width() < l->sizeHint().width())
    return "label " + l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w);
      b && !b->text().isEmpty() && b->width() < b->sizeHint().width())
    return "button " + b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w); g && !g->title().isEmpty()) {
    // The title needs its own width plus two indicator widths as an allowance for the frame and a
    // possible check box.
    const int need = g->fontMetrics().horizontalAdvance(g->title()) +
                     2 * g->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    if (g->width() < need)
      return "group " + g->title();
  }
  // An entry fails when its text is wider than its row, or when the row reaches past the right
  // edge of the viewport.
  if (auto* list = qobject_cast<QListWidget*>(w))
    for (int i = 0; i < list->count(); ++i)
      if (list->visualItemRect(list->item(i)).width() <
              list->fontMetrics().horizontalAdvance(list->item(i)->text()) ||
          list->visualItemRect(list->item(i)).right() > list->viewport()->width())
        return "page list entry " + list->item(i)->text();
  if (auto* c = qobject_cast<QComboBox*>(w); c && c->width() < c->minimumSizeHint().width())
    return "list " + c->currentText();
  return {};
}
} // namespace

void TestDialogPages::nothingClipped_data() {
  QTest::addColumn<QString>("kind");
  for (const char* kind : {"pdf", "excel", "lotus", "quattro", "bmp", "jpeg", "png", "svg"})
    QTest::newRow(kind) << kind;
}

void TestDialogPages::nothingClipped() {
  QFETCH(QString, kind);
  auto engine = dlgtest::MakeEngine(kind);
  auto dlg = TgtQtDialogProvider::CreateSetupDialog(*engine);
  // LoadFromEngine reads through this plain pointer, so it is set first. The engine is declared
  // before the dialog and is therefore destroyed after it.
  dlg->Engine = engine.get();
  dlg->LoadFromEngine();
  // The PDF dialog is shown with a background picture, the others without.
  if (kind == "pdf")
    dlg->SetBackgroundPicture(GraphicFromImage(Gradient()));
  dlg->show();
  QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
  auto* list = dlg->findChild<QListWidget*>("lbPages");
  for (int i = 0; i < list->count(); ++i) {
    list->setCurrentRow(i);
    // Lets the page switch and its layout take effect before anything is measured.
    QApplication::processEvents();
    const QString page = list->item(i)->text();
    QCOMPARE(dlg->Heading(), page);
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
      const QString cut = Clipped(w);
      QVERIFY2(cut.isEmpty(), qPrintable(kind + " / " + page + ": " + cut));
      // Position and size are mapped into the dialog's coordinates, because a control's own
      // geometry is relative to its parent.
      if (w->isVisible() && w != dlg.get())
        QVERIFY2(dlg->rect().contains(QRect(w->mapTo(dlg.get(), QPoint(0, 0)), w->size())),
                 qPrintable(kind + " / " + page + ": outside the dialog: " + w->objectName()));
    }
    Save(*dlg, QString("%1-%2-%3.png").arg(kind).arg(i + 1).arg(page));
  }
}

void TestDialogPages::previewWindow() {
  TgtImgPrvwDlg preview;
  preview.SetPicture(Gradient());
  preview.show();
  QVERIFY(QTest::qWaitForWindowExposed(&preview));
  // The 120 x 80 picture plus 10 pixels each way for the border.
  QCOMPARE(preview.size(), QSize(130, 90));
  Save(preview, "preview.png");
  // A page picture taller than the screen: the window stays on the screen, the picture in its
  // proportions.
  const QRect room = preview.screen()->availableGeometry();
  TgtImgPrvwDlg tall;
  // Three times the height of the free screen area, so it cannot be shown at full size.
  tall.SetPicture(Gradient().scaled(room.width(), room.height() * 3));
  tall.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tall));
  QVERIFY2(room.contains(tall.frameGeometry()), qPrintable(QString("%1x%2 at %3,%4 on a %5x%6 screen")
                                                               .arg(tall.width())
                                                               .arg(tall.height())
                                                               .arg(tall.x())
                                                               .arg(tall.y())
                                                               .arg(room.width())
                                                               .arg(room.height())));
  const QSize shown = tall.size() - QSize(10, 10);
  QVERIFY(std::abs(shown.height() - 3 * shown.width()) <= 3);
}

QTEST_MAIN(TestDialogPages)
#include "test_dialog_pages.moc"
