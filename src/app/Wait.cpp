#include "app/Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

namespace qapp {

namespace {

constexpr int kPathWidth = 420; // the current file's label; a longer path is shortened in its middle

QString ToQt(const std::string& s) {
  return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

QString ToQt(const std::filesystem::path& p) {
  return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

} // namespace

TWaitDlg::TWaitDlg(TWaitSetup setup, QWidget* parent) : QDialog(parent), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("WaitDlg"));
  setWindowTitle(QStringLiteral("Exporting Files..."));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel(QStringLiteral("Current File :"), this), 0, 0);
  CurrentFile = new QLabel(this);
  CurrentFile->setObjectName(QStringLiteral("CurrentFile"));
  CurrentFile->setFixedWidth(kPathWidth);
  CurrentFile->setTextFormat(Qt::PlainText);
  grid->addWidget(CurrentFile, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Files Exported:"), this), 1, 0);
  Counter = new QLabel(QStringLiteral("0"), this);
  Counter->setObjectName(QStringLiteral("Counter"));
  grid->addWidget(Counter, 1, 1);

  Report = new QListWidget(this);
  Report->setObjectName(QStringLiteral("Report"));
  Report->setFixedHeight(fontMetrics().height() * 6);
  Report->setFocusPolicy(Qt::NoFocus);
  Report->setWordWrap(true);
  Report->hide();

  StopButton = new QPushButton(QStringLiteral("&Stop"), this);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  StopButton->setDefault(true); // Enter
  connect(StopButton, &QPushButton::clicked, this, &TWaitDlg::StopClick);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(StopButton);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(Report);
  layout->addLayout(buttons);
  // Fixed border: the dialog takes its size once (and again when the list of notes appears), not
  // at every new path or number, which would lay it out again for each file.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  setFixedSize(sizeHint());

  // 1. A fresh stop flag and the timer that starts the run inside the dialog's own event loop.
  stop_ = false;
  Timer.setSingleShot(true);
  Timer.setInterval(1);
  connect(&Timer, &QTimer::timeout, this, &TWaitDlg::TimerTimer);
  Timer.start();
}

TWaitDlg::~TWaitDlg() {
  if (finished_)
    QApplication::restoreOverrideCursor();
}

void TWaitDlg::StopClick() {
  if (finished_) {
    done(QDialog::Accepted);
    return;
  }
  stop_ = true;
  StopButton->setEnabled(false);
}

void TWaitDlg::reject() {
  // Leaving the dialog does not leave a batch running behind it.
  StopClick();
}

void TWaitDlg::TimerTimer() {
  // 2.
  Timer.stop();
  if (running_ || finished_)
    return;
  running_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    ExportFiles();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
  QApplication::restoreOverrideCursor();
  running_ = false;
  Finish();
}

void TWaitDlg::Finish() {
  // An error is told by the caller once the dialog has gone; a clean run closes at once.
  if (error_ || Report->count() == 0) {
    done(QDialog::Accepted);
    return;
  }
  // Files were left out or HTML Tidy had trouble: the list stays until it has been read.
  finished_ = true;
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  CurrentFile->clear();
  StopButton->setText(QStringLiteral("&Close"));
  StopButton->setEnabled(true);
  StopButton->setFocus();
}

void TWaitDlg::Note(const QString& line) {
  Report->addItem(line);
  Report->item(Report->count() - 1)->setToolTip(line);
  Report->scrollToBottom();
  if (Report->isHidden()) {
    Report->show();
    layout()->activate();
    setFixedSize(sizeHint());
  }
}

void TWaitDlg::Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TWaitDlg::ExportFiles() {
  qconv::TConversionContext ctx = setup_.context;
  ctx.stop = &stop_;
  ctx.warn = [this](const std::string& m) { Note(ToQt(m)); };
  ctx.pageDone = nullptr;
  // Pages and small files come faster than anyone reads them: the dialog gets its turn (repaints,
  // "&Stop") about every 20 ms, which keeps it responsive at a small cost to the run.
  auto turn = std::make_shared<QElapsedTimer>();
  auto pump = [this, turn] {
    if (turn->isValid() && turn->elapsed() < 20)
      return;
    Pump();
    turn->start();
  };
  ctx.pump = pump;

  qconv::TBatchOptions options;
  options.stop = &stop_;
  options.progress = [this](const std::filesystem::path& current, int count) {
    const QString path = ToQt(current);
    if (path != shownPath_) {
      shownPath_ = path;
      CurrentFile->setText(CurrentFile->fontMetrics().elidedText(path, Qt::ElideMiddle, kPathWidth));
      CurrentFile->setToolTip(path);
    }
    Counter->setText(QString::number(count));
    emit progressed(path, count);
  };
  // HTML Tidy's one run over the outputs takes a while after the last file: it is told, or the
  // dialog would seem to hang on that file.
  options.afterBatchStarts = [this](std::size_t outputs) {
    shownPath_.clear();
    CurrentFile->setText(outputs == 1 ? QStringLiteral("HTML Tidy is formatting 1 file")
                                      : QStringLiteral("HTML Tidy is formatting %1 files").arg(outputs));
    CurrentFile->setToolTip(QString());
    // HTML Tidy rewrites the outputs in place and is never stopped halfway.
    StopButton->setEnabled(false);
    Pump();
  };
  options.fileDone = [this, pump](const qconv::TFileResult& r, int) {
    // A refused name fails its file alone; any other failure ends the run with the error box.
    if (r.outcome == qconv::TOutcome::Failed && r.refused)
      Note(ToQt(r.message));
    pump();
  };
  if (!setup_.session)
    throw std::logic_error("the batch dialog was given no conversion session");
  result_ = setup_.session->RunBatch(TypeCode, setup_.entries, ctx, options);
  for (const std::string& n : result_.notices)
    Note(ToQt(n));
  if (result_.error)
    throw std::runtime_error(*result_.error);
}

} // namespace qapp
