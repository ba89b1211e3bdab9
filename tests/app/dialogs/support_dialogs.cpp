/*
 * Puts scripted answers in place of the user and the desktop for the setup-dialog tests. THooks
 * swaps the shared dialog hooks for ones that record message boxes and answer from its own fields,
 * and puts the earlier set back when it ends. WhenModal has to be armed before the call that opens
 * a dialog, because that call blocks and the timer fires from the event loop inside it.
 */
#include "support_dialogs.h"

#include "image/gtBMPEng.h"
#include "image/gtJPEGEng.h"
#include "image/gtPNGEng.h"
#include "image/gtSVGEng.h"
#include "pdf/gtExPDFEng.h"
#include "spreadsheet/gtExXLSEng.h"
#include "spreadsheet/gtLotusEng.h"
#include "spreadsheet/gtQProEng.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace dlgtest {

// The hooks keep the address of `boxes` and the captured `this`, so this object must outlive
// whatever may still call them. The earlier hooks are copied before the body overwrites them.
THooks::THooks() : saved(qapp::DialogHooks()) {
  qapp::TDialogHooks& h = qapp::DialogHooks();
  h.messages = &boxes;
  h.chooseColor = [this](QWidget*, const QColor& initial) -> std::optional<QColor> {
    initialColor = initial;
    if (!chosenColor.isValid())
      return std::nullopt;
    return chosenColor;
  };
  h.openPicture = [this](QWidget*) { return picturePath; };
}

// Nested instances must end in reverse order, or an older set overwrites a newer one.
THooks::~THooks() {
  qapp::DialogHooks() = saved;
}

QStringList THooks::Errors() const {
  QStringList texts;
  for (const qapp::TMessage& m : boxes.Shown())
    if (m.icon == QMessageBox::Critical)
      texts << m.text;
  return texts;
}

std::unique_ptr<QTemporaryDir> ScratchDir() {
  QString base = qEnvironmentVariable("QUORBEL_TEST_TMP");
  if (base.isEmpty())
    base = QDir::tempPath();
  QDir().mkpath(base);
  auto dir = std::make_unique<QTemporaryDir>(base + "/dialogs-XXXXXX");
  return dir;
}

QString WritePicture(const QString& dir, int width, int height, QColor color) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(color);
  const QString path = dir + QString("/picture-%1x%2.png").arg(width).arg(height);
  img.save(path, "PNG");
  return path;
}

TRun Run(const QString& program, const QStringList& args) {
  TRun r;
  const QString exe = QStandardPaths::findExecutable(program);
  if (exe.isEmpty())
    return r;
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(exe, args);
  // A program still running after 60 seconds gives exitCode -1 and no output, the same as a
  // missing one.
  if (!p.waitForFinished(60000))
    return r;
  r.out = QString::fromLocal8Bit(p.readAll());
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

bool HaveTool(const QString& program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

std::unique_ptr<qb::TgtCustomDocumentEngine> MakeEngine(const QString& kind) {
  if (kind == "pdf")
    return std::make_unique<qb::TgtPDFEngine>();
  if (kind == "excel")
    return std::make_unique<qb::TgtExcelEngine>();
  if (kind == "lotus")
    return std::make_unique<qb::TgtLotusEngine>();
  if (kind == "quattro")
    return std::make_unique<qb::TgtQuattroProEngine>();
  if (kind == "bmp")
    return std::make_unique<qb::TgtBMPEngine>();
  if (kind == "jpeg")
    return std::make_unique<qb::TgtJPEGEngine>();
  if (kind == "png")
    return std::make_unique<qb::TgtPNGEngine>();
  // An unknown kind also ends here, so a misspelt name yields an SVG engine, not null.
  return std::make_unique<qb::TgtSVGEngine>();
}

void WhenModal(std::function<void(qapp::TgtDocumentDlg&)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (auto* dlg = qobject_cast<qapp::TgtDocumentDlg*>(QApplication::activeModalWidget())) {
      // Stopped before `answer` runs, since the answer may spin the event loop and would otherwise
      // be called again.
      timer->stop();
      timer->deleteLater();
      answer(*dlg);
    }
  });
  timer->start();
}

void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClicks(edit, text);
}

void Paste(QLineEdit* edit, const QString& text) {
  QApplication::clipboard()->setText(text);
  edit->setFocus();
  edit->paste();
}

} // namespace dlgtest
