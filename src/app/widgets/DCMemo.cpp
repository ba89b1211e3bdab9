/*
 * Builds a plain-text editor widget on QPlainTextEdit, with syntax colours, a line number gutter,
 * code page checks, and search and replace. Text from a file or a byte string enters through
 * StartText, which shows a small text at once and feeds a large one in slices from a timer;
 * FPending, FPendingAt and FAppending carry that load. Methods that need the whole text therefore
 * call FinishLoading first. Pasted, composed, typed and replacing text is checked against
 * FCodePage, and losses are told through codePageLoss. Keys pass through IsMappedKey twice, in
 * event and in MappedKey. Searches leave their options in FSearch for Find Next.
 */
#include "app/widgets/DCMemo.h"

#include "app/widgets/DCEditorOptionsDialog.h"
#include "app/widgets/DCFindDialog.h"
#include "app/widgets/DCReplaceDialog.h"
#include "app/widgets/MessageBoxes.h"
#include "platform/base/CodePage.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <climits>

namespace qapp {

namespace {

// encodeName gives the bytes Qt itself uses for file names, so the buffer's file routines open the
// same file a Qt class would.
std::filesystem::path ToPath(const QString& fileName) {
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

QString Quoted(const QString& s) {
  return "\"" + s + "\"";
}

// The notice of characters the code page could not hold: the first ten lines and "..." for more.
QString LossNotice(const QString& subject, int count, const std::vector<int>& lines, int codePage) {
  QStringList named;
  for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 10); ++i)
    named << QString::number(lines[i]);
  // With 12 lines the notice names the first ten and then "...".
  if (lines.size() > 10)
    named << "...";
  return QString("%1: %2 character(s) on line(s) %3 cannot be held by code page %4 and were replaced by '?'.")
      .arg(subject)
      .arg(count)
      .arg(named.join(", "))
      .arg(codePage);
}

// Tab stops as 0-based columns, the listed ones followed by more at the distance of the last two,
// as the exports expand them; enough for any line a person reads.
QList<QTextOption::Tab> TabPositions(const QString& list, qreal columnWidth, qreal& step) {
  qb::TTabStops stops = qb::ParseTabStops(list.toStdString());
  int distance = 8;
  // Stops 4 and 10 give a distance of 6, so the tabs are 4, 10, 16, 22 and so on. A single stop of
  // 3 repeats itself: 3, 6, 9. The std::max keeps two equal or falling stops from giving a
  // distance the fill loop could not advance by.
  if (stops.size() == 1)
    distance = stops[0];
  else if (stops.size() >= 2)
    distance = std::max(1, stops[stops.size() - 1] - stops[stops.size() - 2]);
  // The caller sets this as the tab stop distance, which Qt uses to the right of the last listed
  // tab.
  step = distance * columnWidth;
  QList<QTextOption::Tab> tabs;
  int last = 0;
  auto add = [&](int column) {
    tabs.append(QTextOption::Tab(column * columnWidth, QTextOption::LeftTab));
    last = column;
  };
  // A stop that does not lie beyond the one before it is dropped, so the list rises strictly and
  // column 0 is never a tab.
  for (int s : stops)
    if (s > last)
      add(s);
  // With the default distance of 8 this adds 128 tabs, the last one at column 1024.
  while (last < 1024)
    add(last + distance);
  return tabs;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Gutter

class TDCMemoGutter : public QWidget {
public:
  // The gutter keeps no state of its own: its width and its painting come from the memo, which as
  // parent widget also deletes it.
  explicit TDCMemoGutter(TDCMemo& memo) : QWidget(&memo), memo_(memo) {}
  QSize sizeHint() const override { return QSize(memo_.GutterWidth(), 0); }

protected:
  void paintEvent(QPaintEvent* e) override { memo_.PaintGutter(e); }

private:
  TDCMemo& memo_;
};

// The font starts from the text buffer's own default, the same one CopyTo begins with. The style
// hint lets Qt choose a similar family where the named one is not installed.
QFont TDCMemoOptions::DefaultFont() {
  const qb::TFont f = qb::TTextBuffer::DefaultFont();
  QFont font(QString::fromStdString(f.Name), f.Size);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// ---------------------------------------------------------------------------------------------
// The memo

TDCMemo::TDCMemo(QWidget* parent)
    : QPlainTextEdit(parent), FCodePage(qb::AnsiCodePage()),
      FOwnParser(std::make_unique<qb::TSyntaxParser>()), FParser(FOwnParser.get()) {
  // CopyTo uses this name as the export title while no file name is known.
  setObjectName("DCMemo");
  FHighlighter =
      std::make_unique<TDCMemoHighlighter>(*document(), static_cast<TDCHighlightView&>(*this), FCodePage);
  FHighlighter->SetParser(FParser);
  // A parser owned elsewhere that goes away leaves the memo with its own again.
  connect(FHighlighter.get(), &TDCMemoHighlighter::parserFreed, this, [this] { SetSyntaxParser(nullptr); });
  FGutter = new TDCMemoGutter(*this);
  setTabChangesFocus(false);
  setCenterOnScroll(false);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateGutterWidth(); });
  connect(this, &QPlainTextEdit::updateRequest, this, &TDCMemo::UpdateGutter);
  // Scrolling brings other blocks into view, and the highlighter has to be told of them.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FHighlighter->UpdateVisible(); });
  FLoadTimer = new QTimer(this);
  // An interval of 0 fires when the event loop has nothing else to do, so the slices run between
  // the user's events.
  FLoadTimer->setInterval(0);
  connect(FLoadTimer, &QTimer::timeout, this, &TDCMemo::LoadSlice);
  // characterCount() includes the closing paragraph separator, so the text itself is one shorter.
  // An empty document counts 1, so a change at position 0 that adds nothing and leaves it empty
  // passes the test too: clearing the text also drops the load. FAppending keeps the loader's own
  // insertions from being taken for a replacement.
  connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
    // Someone replaced the whole text while the rest of a load was pending: it is not wanted any more.
    if (Loading() && !FAppending && position == 0 && added >= document()->characterCount() - 1) {
      FPending.clear();
      FPendingAt = 0;
      FLoadTimer->stop();
      // StartText switched undo off for the load, and FinishLoading will no longer get to switch
      // it back on.
      setUndoRedoEnabled(!isReadOnly());
    }
  });
  // This comes last because it uses the gutter and the highlighter made above.
  ApplyLook();
}

TDCMemo::~TDCMemo() {
  FHighlighter.reset(); // leaves the parser's listener list before the parser goes
}

void TDCMemo::SetSyntaxParser(qb::TSyntaxParser* parser) {
  // Null selects the memo's own parser, so FParser always points to one.
  FParser = parser ? parser : FOwnParser.get();
  // The parser must read text in the same mode as the code page before the highlighter starts to
  // use it.
  if (FParser->UnicodeText() != Unicode())
    FParser->SetUnicodeText(Unicode());
  FHighlighter->SetParser(FParser);
}

const qb::TSyntaxScheme& TDCMemo::EmptyScheme() {
  static const qb::TSyntaxScheme empty;
  return empty;
}

void TDCMemo::SetScheme(const qb::TSyntaxScheme& scheme) {
  // The scheme goes to the parser in use. If that one is owned elsewhere, whoever shares it gets
  // the new scheme as well.
  FParser->SetSyntaxScheme(scheme);
  FHighlighter->FormatsChanged();
}

void TDCMemo::SetEmptyScheme() {
  SetScheme(EmptyScheme());
}

// --- Look

void TDCMemo::ApplyLook() {
  setFont(FOptions.Font);
  QPalette p = palette();
  // All three groups get the same colours, so the selection stays visible while the find dialog
  // has the focus.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Base, ToQColor(qb::clWindow));
    p.setColor(group, QPalette::Text, ToQColor(qb::clWindowText));
    p.setColor(group, QPalette::Highlight, QColor(0x00, 0x00, 0x80)); // navy
    p.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  setPalette(p);
  setLineWrapMode(FOptions.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // A word longer than the window is broken inside, since no horizontal scrolling is wanted in
  // wrap mode.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  ApplyTabStops();
  FGutter->setVisible(FOptions.LineNumbers);
  UpdateGutterWidth();
  FHighlighter->SetEnabled(FOptions.ColorHighlighting);
  // AttrFormat compares the parser's colours with the palette, so the formats are renewed only
  // after the palette is set.
  FHighlighter->FormatsChanged();
}

void TDCMemo::ApplyTabStops() {
  qreal step = 0;
  // Stops are given in columns but Qt wants pixels, so they depend on the font and must be set
  // again whenever it changes.
  const qreal column = QFontMetricsF(FOptions.Font).averageCharWidth();
  QTextOption option = document()->defaultTextOption();
  option.setTabs(TabPositions(FOptions.TabStops, column, step));
  option.setTabStopDistance(step);
  document()->setDefaultTextOption(option);
}

void TDCMemo::SetOptions(const TDCMemoOptions& options) {
  FOptions = options;
  ApplyLook();
}

void TDCMemo::changeEvent(QEvent* e) {
  QPlainTextEdit::changeEvent(e);
  // Read-only text keeps no undo history. During a load undo has to stay off, and FinishLoading
  // then looks at the read-only state itself.
  if (e->type() == QEvent::ReadOnlyChange && !Loading())
    setUndoRedoEnabled(!isReadOnly());
}

QTextCharFormat TDCMemo::AttrFormat(std::uint8_t a) const {
  QTextCharFormat f;
  if (const qb::TFont* font = FParser->GetAttrFont(a)) {
    const QColor c = ToQColor(font->Color);
    // A colour equal to the palette's is left out of the format, so plain text follows the palette
    // instead of carrying a colour of its own.
    if (c != palette().color(QPalette::Text))
      f.setForeground(c);
    if (font->bold())
      f.setFontWeight(QFont::Bold);
    if (font->italic())
      f.setFontItalic(true);
    if (font->underline())
      f.setFontUnderline(true);
    if (font->strikeOut())
      f.setFontStrikeOut(true);
  }
  // -1 stands for no background, both before the call and as an answer from the parser.
  qb::TColor back = -1;
  if (FParser->GetAttrBackColor(a, back) && back != -1) {
    const QColor b = ToQColor(back);
    if (b != palette().color(QPalette::Base))
      f.setBackground(b);
  }
  return f;
}

// This is an estimate from the line height, not a measurement. A viewport 400 high with lines of
// 16 gives 25 + 2 = 27, so from block 100 the range is 100 to 127, cut at the last block. Wrapped
// lines only make the range larger than needed.
std::pair<int, int> TDCMemo::VisibleBlocks() const {
  const int first = std::max(0, firstVisibleBlock().blockNumber());
  const int lines = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 2;
  return {first, std::min(document()->blockCount() - 1, first + lines)};
}

void TDCMemo::RepaintText() {
  viewport()->update();
}

// --- Gutter

int TDCMemo::GutterWidth() const {
  if (!FOptions.LineNumbers)
    return 0;
  int digits = 1;
  // During a load the expected line count is used, so the gutter has its final width from the
  // start and the text does not shift as slices arrive. For 12345 lines the loop divides four
  // times and gives 5 digits.
  for (int n = std::max({1, blockCount(), Loading() ? FLoadLines : 0}); n >= 10; n /= 10)
    ++digits;
  return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void TDCMemo::UpdateGutterWidth() {
  // The margin frees the strip at the left of the viewport and the gutter is laid over exactly
  // that strip, so both must use the same width.
  setViewportMargins(GutterWidth(), 0, 0, 0);
  const QRect r = contentsRect();
  FGutter->setGeometry(QRect(r.left(), r.top(), GutterWidth(), r.height()));
}

void TDCMemo::UpdateGutter(const QRect& rect, int dy) {
  // A nonzero dy means the text was scrolled: the gutter's pixels move along and only the
  // uncovered part is painted.
  if (dy)
    FGutter->scroll(0, dy);
  else
    FGutter->update(0, rect.y(), FGutter->width(), rect.height());
  // A request for the whole viewport can follow a change of font or layout, so the width is worked
  // out again.
  if (rect.contains(viewport()->rect()))
    UpdateGutterWidth();
}

void TDCMemo::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  UpdateGutterWidth();
  FHighlighter->UpdateVisible();
}

void TDCMemo::PaintGutter(QPaintEvent* e) {
  QPainter p(FGutter);
  p.fillRect(e->rect(), ToQColor(qb::clBtnFace));
  p.setPen(ToQColor(qb::clBtnShadow));
  p.drawLine(FGutter->width() - 1, e->rect().top(), FGutter->width() - 1, e->rect().bottom());
  p.setPen(ToQColor(qb::clGrayText));
  p.setFont(font());
  QTextBlock block = firstVisibleBlock();
  // The first visible block may begin above the viewport, so its top can be negative. The later
  // tops are summed from the block heights.
  qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
  const int h = fontMetrics().height();
  while (block.isValid() && top <= e->rect().bottom()) {
    const qreal bottom = top + blockBoundingRect(block).height();
    // Only blocks that touch the exposed area are drawn. The text box is one line high, so a
    // wrapped line has its number beside its first row.
    if (block.isVisible() && bottom >= e->rect().top())
      p.drawText(0, int(top), FGutter->width() - 6, h, Qt::AlignRight,
                 QString::number(block.blockNumber() + 1));
    block = block.next();
    top = bottom;
  }
}

// --- Files and text

qb::TLoadReport TDCMemo::LoadFromFile(const QString& fileName) {
  qb::TTextBuffer buffer;
  // The page has to be set before loading, because the report counts what this page cannot hold.
  buffer.CodePage = CodePage();
  qb::TLoadReport report = buffer.LoadFromFile(ToPath(fileName));
  std::vector<std::string_view> lines;
  lines.reserve(std::size_t(buffer.Count()));
  for (int i = 0; i < buffer.Count(); ++i)
    lines.push_back(buffer.Line(i));
  // The lines are views into the local buffer; JoinLines copies them into a QString before the
  // buffer goes.
  StartText(JoinLines(lines));
  FFileName = fileName;
  // The signal comes last, so a receiver already finds the new text started and the file name set.
  if (report.unmappableCount > 0)
    emit codePageLoss(
        LossNotice("File " + Quoted(fileName), report.unmappableCount, report.unmappableLines, CodePage()));
  return report;
}

void TDCMemo::Close() {
  clear();
  SetModified(false);
  FFileName.clear();
}

void TDCMemo::SaveToFile(const QString& fileName) {
  // Without this, a save during a load would write only the part shown so far.
  FinishLoading();
  std::string bytes;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    // An empty document still has one block, whose length of 1 is just its separator.
    if (document()->blockCount() == 1 && b.length() <= 1)
      break; // an empty editor writes an empty file
    std::vector<int> unmapped;
    bytes += FCodePage.ToAnsi(b.text(), &unmapped);
    // The whole text is converted before the file is opened, so a character that cannot be held
    // stops the save with the old file untouched.
    if (!unmapped.empty())
      throw qb::EFileError(
          QString("Cannot save file %1. Line %2 holds characters that code page %3 cannot hold.")
              .arg(Quoted(fileName))
              .arg(b.blockNumber() + 1)
              .arg(CodePage())
              .toStdString());
    // Each line gets its line end, the last one included.
    bytes += "\r\n";
  }
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
  // normally leaves the old file as it was. With the fallback below, it writes into the file
  // directly where no temporary one can be made.
  QSaveFile file(fileName);
  file.setDirectWriteFallback(true); // a folder we may not create files in, holding a file we may write
  if (!file.open(QIODevice::WriteOnly))
    throw qb::EFileError(
        QString("Cannot create file %1. %2").arg(Quoted(fileName), file.errorString()).toStdString());
  if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
    throw qb::EFileError(
        QString("Cannot write file %1. %2").arg(Quoted(fileName), file.errorString()).toStdString());
  // Reached only after the commit: a failed save keeps the old name and the modified mark.
  FFileName = fileName;
  SetModified(false);
}

std::string TDCMemo::AnsiText() const {
  // Completing a pending load changes the document but not the text the caller asked for, hence
  // the cast in a const method.
  const_cast<TDCMemo*>(this)->FinishLoading();
  std::string out;
  if (document()->isEmpty())
    return out;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    out += FCodePage.ToAnsi(b.text());
    out += "\r\n";
  }
  return out;
}

// The input's line breaks are not kept as they were: the lines are split here and joined again
// with '\n'. FFileName stays as it is.
void TDCMemo::SetAnsiText(std::string_view text) {
  std::vector<std::string_view> lines;
  for (const qb::TLineSpan& s : qb::SplitLineSpans(text))
    lines.push_back(text.substr(s.offset, s.length));
  StartText(JoinLines(lines));
}

QString TDCMemo::JoinLines(const std::vector<std::string_view>& lines) const {
  // In Unicode mode a line can decode to fewer characters than it has bytes, so the length is not
  // known beforehand and the text grows by appending.
  if (FCodePage.Unicode()) {
    QString all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i)
        all += u'\n';
      all += FCodePage.FromAnsi(lines[i]);
    }
    return all;
  }
  // One character per byte: the text is made in place.
  qsizetype size = lines.empty() ? 0 : qsizetype(lines.size()) - 1;
  // The lines "ab", "" and "c" need 3 characters and 2 breaks, so 5 in all.
  for (std::string_view l : lines)
    size += qsizetype(l.size());
  // The memory is not filled, so the loop below must write every character: one per byte and one
  // per break.
  QString all(size, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(all.data());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i)
      *out++ = u'\n';
    FCodePage.FromAnsi(lines[i], out);
    out += lines[i].size();
  }
  return all;
}

QString TDCMemo::SetUnicode(bool on, const QString& subject) {
  if (on == FCodePage.Unicode())
    return {};
  // The rest of a load was decoded with the old page, so it has to be in the document before the
  // page changes.
  FinishLoading();
  FCodePage = TCodePageMap(on ? qb::kUtf8CodePage : qb::AnsiCodePage());
  // The memo's own parser follows even while another is in use, so it is ready if
  // SetSyntaxParser(nullptr) brings it back.
  FOwnParser->SetUnicodeText(on);
  if (FParser != FOwnParser.get())
    FParser->SetUnicodeText(on);
  QString notice;
  // Only leaving Unicode can lose characters. The notice is returned to the caller here, not
  // emitted.
  if (!on) {
    notice = HoldText(subject);
    // The undo steps could bring back characters that the new page cannot hold.
    document()->clearUndoRedoStacks();
  }
  FHighlighter->FormatsChanged();
  return notice;
}

QString TDCMemo::HoldText(const QString& subject) {
  QString text = toPlainText();
  std::vector<int> lines;
  // Hold changes the text in place, fills in the affected lines and returns the number lost. With
  // none lost the document is not touched at all.
  const int lost = FCodePage.Hold(text, lines);
  if (!lost)
    return {};
  // The caret stays on its line, as near its column as the shorter line allows.
  const QTextCursor was = textCursor();
  const int line = was.blockNumber();
  const int column = was.positionInBlock();
  // setPlainText clears the modified mark, so it is kept and put back.
  const bool modified = document()->isModified();
  setPlainText(text);
  document()->setModified(modified);
  QTextCursor c(document()->findBlockByNumber(line));
  // A block's length includes its separator, so length - 1 is the last column the caret can take.
  c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::min(column, c.block().length() - 1));
  setTextCursor(c);
  return LossNotice(subject, lost, lines, CodePage());
}

void TDCMemo::StartText(QString text) {
  // A new text ends any load still running, and what was left of it is dropped.
  FLoadTimer->stop();
  FPending.clear();
  FPendingAt = 0;
  // Marks the change as the loader's own for the contentsChange handler.
  FAppending = true;
  if (text.size() < kLoadInSlices) {
    setPlainText(text);
    FAppending = false;
    document()->setModified(false);
    return;
  }
  // The first part up to a line end; the rest, from that line break on, follows in slices.
  qsizetype cut = text.indexOf(QLatin1Char('\n'), kFirstPart);
  // With no line end past the first part, the whole text is shown at once and nothing is left to
  // append.
  if (cut < 0)
    cut = text.size();
  FLoadLines = int(std::min<qsizetype>(text.count(QLatin1Char('\n')) + 1, INT_MAX));
  // The slices must not become undo steps, or Undo would take loaded text away again.
  setUndoRedoEnabled(false);
  setPlainText(text.left(cut));
  FAppending = false;
  FPending = std::move(text);
  // The index is that of the '\n' itself. If it stands at 70000, characters 0 to 69999 are shown
  // now and the next slice begins with the line break.
  FPendingAt = cut;
  UpdateGutterWidth();
  document()->setModified(false);
  // If the first part was the whole text, FinishLoading only tidies up and turns undo on again.
  if (Loading())
    FLoadTimer->start();
  else
    FinishLoading();
}

// upTo is an index into FPending, not a length. An index past the end is cut to the end, and one
// already reached does nothing.
void TDCMemo::AppendPending(qsizetype upTo) {
  upTo = std::min(upTo, FPending.size());
  if (upTo <= FPendingAt)
    return;
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  FAppending = true;
  end.insertText(QStringView(FPending).mid(FPendingAt, upTo - FPendingAt).toString());
  FAppending = false;
  FPendingAt = upTo;
}

void TDCMemo::LoadSlice() {
  QElapsedTimer clock;
  clock.start();
  // The clock is read between pieces, so a slice can run over its time by one piece.
  while (Loading() && clock.elapsed() < kLoadSliceMs) {
    // Each piece takes at least 32768 characters and then runs to the next line break, so no line
    // is split between two insertions.
    qsizetype next = FPending.indexOf(QLatin1Char('\n'), FPendingAt + 32 * 1024);
    AppendPending(next < 0 ? FPending.size() : next);
  }
  if (!Loading())
    FinishLoading();
}

void TDCMemo::FinishLoading() {
  // With nothing pending this returns at once, so the other methods can call it freely.
  if (FPending.isEmpty())
    return;
  AppendPending(FPending.size());
  FLoadTimer->stop();
  FPending.clear();
  FPendingAt = 0;
  // Undo comes back only after the last insertion, which keeps the loaded text out of the undo
  // history.
  setUndoRedoEnabled(!isReadOnly());
  document()->setModified(false); // a load leaves the text unmodified
}

std::string TDCMemo::AnsiLine(int line) const {
  const_cast<TDCMemo*>(this)->FinishLoading();
  const QTextBlock b = document()->findBlockByNumber(line);
  // A line number outside the text gives an empty string, the same as an empty line.
  return b.isValid() ? FCodePage.ToAnsi(b.text()) : std::string();
}

void TDCMemo::CopyTo(qb::TTextBuffer& buffer) const {
  buffer.SetText(AnsiText());
  buffer.Font = qb::TTextBuffer::DefaultFont();
  buffer.Font.Name = FOptions.Font.family().toStdString();
  // pointSize() is -1 for a font sized in pixels, so the export then gets size 1.
  buffer.Font.Size = std::max(1, FOptions.Font.pointSize());
  buffer.TabStops = qb::ParseTabStops(FOptions.TabStops.toStdString());
  buffer.ColorSyntax = FOptions.ColorHighlighting;
  buffer.CodePage = CodePage();
  // The exports' title: the file last loaded or saved, else the editor's name.
  buffer.Name = (FFileName.isEmpty() ? objectName() : FFileName).toStdString();
}

void TDCMemo::SaveAsHTML(const QString& fileName) const {
  // The buffer is built on the parser in use, so the export is coloured by the same rules as the
  // screen.
  qb::TTextBuffer buffer(*FParser);
  CopyTo(buffer);
  buffer.SaveAsHTML(ToPath(fileName));
}

void TDCMemo::SaveAsRTF(const QString& fileName) const {
  qb::TTextBuffer buffer(*FParser);
  CopyTo(buffer);
  buffer.SaveAsRTF(ToPath(fileName));
}

bool TDCMemo::Modified() const {
  const_cast<TDCMemo*>(this)->FinishLoading();
  return document()->isModified();
}

void TDCMemo::SetModified(bool modified) {
  // The load must end first: FinishLoading clears the mark and would later wipe out a true set
  // here.
  FinishLoading();
  document()->setModified(modified);
}

std::string TDCMemo::LineAttributes(int line) {
  FinishLoading();
  return FHighlighter->Attributes(line);
}

qb::TLineState TDCMemo::LineStateAfter(int line) {
  FinishLoading();
  return FHighlighter->StateAfter(line);
}

// --- The code page on the way in

void TDCMemo::ReportLoss(int count, int line, const QString& what) {
  emit codePageLoss(
      QString("%1 character(s) %2 on line %3 cannot be held by code page %4 and were replaced by '?'.")
          .arg(count)
          .arg(what)
          .arg(line)
          .arg(CodePage()));
}

QString TDCMemo::Hold(const QString& text, const QString& what) {
  std::vector<int> unmapped;
  const std::string ansi = FCodePage.ToAnsi(text, &unmapped);
  if (unmapped.empty())
    return text;
  const int line = textCursor().blockNumber() + 1 + int(text.left(unmapped.front()).count(QLatin1Char('\n')));
  ReportLoss(int(unmapped.size()), line, what);
  // Converting the bytes back yields the text as the code page can hold it, with the replacements
  // in it.
  return FCodePage.FromAnsi(ansi);
}

void TDCMemo::insertFromMimeData(const QMimeData* source) {
  FinishLoading();
  if (!source || !source->hasText() || isReadOnly())
    return;
  QTextCursor c = textCursor();
  // Only plain text is taken, whatever else the clipboard offers. It replaces the selection.
  c.insertText(Hold(source->text(), "pasted"));
  setTextCursor(c);
  ensureCursorVisible();
}

bool TDCMemo::canInsertFromMimeData(const QMimeData* source) const {
  return !isReadOnly() && source && source->hasText();
}

QMimeData* TDCMemo::createMimeDataFromSelection() const {
  if (isReadOnly())
    return new QMimeData; // the output's text leaves only through Save Output
  return QPlainTextEdit::createMimeDataFromSelection();
}

void TDCMemo::inputMethodEvent(QInputMethodEvent* e) {
  FinishLoading();
  const QString commit = e->commitString();
  // Without committed text there is only a preview of the composition, which does not enter the
  // document yet.
  if (commit.isEmpty() || isReadOnly()) {
    QPlainTextEdit::inputMethodEvent(e);
    return;
  }
  const QString held = Hold(commit, "typed");
  if (held == commit) {
    QPlainTextEdit::inputMethodEvent(e);
    return;
  }
  // The new event keeps the preview, the attributes and the replaced range; only the committed
  // text differs.
  QInputMethodEvent copy(e->preeditString(), e->attributes());
  copy.setCommitString(held, e->replacementStart(), e->replacementLength());
  QPlainTextEdit::inputMethodEvent(&copy);
}

// --- Keys: the "Visual Studio" mapping over the platform's editing keys

bool TDCMemo::IsMappedKey(const QKeyEvent* e) const {
  // Other modifiers, such as the keypad's, are masked out, so the keypad's Enter and arrows count
  // like the main ones.
  const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  // A read-only memo keeps just the keys that move, scroll, search or switch the mode; the editing
  // keys are left to the platform.
  const bool editable = !isReadOnly();
  switch (e->key()) {
  case Qt::Key_Insert:
    return mods == Qt::NoModifier;
  case Qt::Key_Home:
    return FOptions.SmartHome && (mods == Qt::NoModifier || mods == Qt::ShiftModifier);
  case Qt::Key_Up:
  case Qt::Key_Down:
    return mods == Qt::ControlModifier;
  case Qt::Key_L:
  case Qt::Key_U:
    return editable && (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier));
  case Qt::Key_Y:
    return editable && mods == Qt::ControlModifier;
  case Qt::Key_Backspace:
    return editable && mods == Qt::AltModifier;
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return editable && (mods == Qt::NoModifier || mods == Qt::ShiftModifier);
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Plain Enter is taken over only for auto indent; otherwise the platform breaks the line.
    return editable && (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier) ||
                        (mods == Qt::NoModifier && FOptions.AutoIndent));
  case Qt::Key_F3:
    return mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
  default:
    return false;
  }
}

bool TDCMemo::event(QEvent* e) {
  // Accepting the override makes Qt deliver the key to this widget as a key press, so a menu
  // shortcut on the same key does not fire instead.
  if (e->type() == QEvent::ShortcutOverride && IsMappedKey(static_cast<QKeyEvent*>(e))) {
    e->accept();
    return true;
  }
  return QPlainTextEdit::event(e);
}

bool TDCMemo::MappedKey(QKeyEvent* e) {
  if (!IsMappedKey(e))
    return false;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  // True only if the selection's two ends lie in different lines; a selection within one line is
  // simply replaced by a tab.
  const bool multiLine = [this] {
    const QTextCursor c = textCursor();
    return c.hasSelection() &&
           document()->findBlock(c.selectionStart()) != document()->findBlock(c.selectionEnd());
  }();
  switch (e->key()) {
  case Qt::Key_Insert:
    ToggleOverwrite();
    return true;
  case Qt::Key_Home:
    SmartHome(shift);
    return true;
  case Qt::Key_Up:
    ScrollLines(-1);
    return true;
  case Qt::Key_Down:
    ScrollLines(1);
    return true;
  case Qt::Key_L:
    CutLine(!shift);
    return true;
  case Qt::Key_U:
    ChangeCase(shift);
    return true;
  case Qt::Key_Y:
    Redo();
    return true;
  case Qt::Key_Backspace:
    Undo();
    return true;
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    if (e->key() == Qt::Key_Backtab || shift || multiLine) {
      IndentSelection(e->key() == Qt::Key_Backtab || shift);
      return true;
    }
    return false; // the platform inserts the tab, overwriting in overwrite mode
  case Qt::Key_Return:
  case Qt::Key_Enter: {
    if (!(e->modifiers() & Qt::ControlModifier)) {
      InsertNewLine();
      return true;
    }
    QTextCursor c = textCursor();
    c.beginEditBlock();
    // Ctrl+Shift+Enter opens a line below the current one, Ctrl+Enter one above. In the second
    // case the break pushes the old line down with the cursor on it, so the cursor steps back to
    // the new empty line.
    if (shift) {
      c.movePosition(QTextCursor::EndOfBlock);
      c.insertBlock();
    } else {
      c.movePosition(QTextCursor::StartOfBlock);
      c.insertBlock();
      c.movePosition(QTextCursor::PreviousBlock);
    }
    c.endEditBlock();
    setTextCursor(c);
    return true;
  }
  case Qt::Key_F3: {
    QTextCursor c = textCursor();
    // Without a selection the word at the caret is searched for; if there is none, the key is used
    // up and nothing happens.
    if (!c.hasSelection())
      c.select(QTextCursor::WordUnderCursor);
    if (c.selectedText().isEmpty())
      return true;
    TDCSearchOptions o = FSearch;
    o.Text = c.selectedText();
    o.Backward = shift;
    // The search starts from the word itself. Search then stores these options, so Find Next goes
    // on with this word.
    o.EntireScope = false;
    setTextCursor(c);
    Search(o);
    return true;
  }
  default:
    return false;
  }
}

void TDCMemo::keyPressEvent(QKeyEvent* e) {
  FinishLoading(); // keys act on the whole text
  if (MappedKey(e))
    return;
  if (isReadOnly() && (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut))) {
    e->accept(); // the output's text leaves only through Save Output
    return;
  }
  const QString text = e->text();
  // Only printable text is tested. The control characters that keys such as Backspace carry go on
  // to the platform's handling.
  if (!isReadOnly() && !text.isEmpty() && text[0].isPrint()) {
    for (QChar ch : text)
      if (!FCodePage.CanHold(ch)) {
        QApplication::beep();
        ReportLoss(1, textCursor().blockNumber() + 1, "typed");
        e->accept();
        return;
      }
  }
  QPlainTextEdit::keyPressEvent(e);
}

void TDCMemo::ToggleOverwrite() {
  setOverwriteMode(!overwriteMode());
  emit overwriteChanged(overwriteMode());
}

void TDCMemo::SmartHome(bool select) {
  QTextCursor c = textCursor();
  const QString line = c.block().text();
  int first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t'))
    ++first;
  const int column = c.positionInBlock();
  // Home goes to the first character that is not blank, and from there to column 0. In a line with
  // 4 blanks, column 9 goes to 4, then to 0, then to 4 again.
  const int target = column == first ? 0 : first;
  c.setPosition(c.block().position() + target, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
  setTextCursor(c);
}

void TDCMemo::ScrollLines(int lines) {
  // QPlainTextEdit's scroll bar counts in lines, so 1 is one line. The caret does not move.
  verticalScrollBar()->setValue(verticalScrollBar()->value() + lines);
}

void TDCMemo::CutLine(bool toClipboard) {
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::StartOfBlock);
  // The last line has no next block, so only its text is taken and an empty line remains.
  if (!c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor))
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  // selectedText() marks line breaks with the paragraph separator, which other programs would not
  // take as a line end.
  if (toClipboard)
    QApplication::clipboard()->setText(c.selectedText().replace(QChar::ParagraphSeparator, '\n'));
  c.removeSelectedText();
  setTextCursor(c);
}

void TDCMemo::ChangeCase(bool upper) {
  QTextCursor c = textCursor();
  if (!c.hasSelection())
    return;
  QString s = c.selectedText();
  for (QChar& ch : s) {
    const QChar changed = upper ? ch.toUpper() : ch.toLower();
    if (FCodePage.CanHold(changed))
      ch = changed; // a letter whose other case the code page lacks stays as it is
  }
  // insertText drops the selection. Each character was changed one for one, so the old positions
  // still fit, and setting the anchor first keeps the selection's direction.
  const int anchor = c.anchor(), position = c.position();
  c.insertText(s);
  c.setPosition(anchor);
  c.setPosition(position, QTextCursor::KeepAnchor);
  setTextCursor(c);
}

void TDCMemo::IndentSelection(bool outdent) {
  QTextCursor c = textCursor();
  QTextBlock b = document()->findBlock(c.selectionStart());
  QTextBlock last = document()->findBlock(c.selectionEnd());
  // A selection ending at the start of a line leaves that line alone.
  if (last != b && c.selectionEnd() == last.position())
    last = last.previous();
  // The edit block makes the change of all lines a single undo step.
  c.beginEditBlock();
  for (;; b = b.next()) {
    QTextCursor at(b);
    if (!outdent) {
      at.insertText("\t");
    } else {
      const QString t = b.text();
      int n = 0;
      // Outdent takes one leading tab or else up to 8 spaces: 3 spaces all go, of 12 spaces 4
      // stay.
      if (t.startsWith('\t'))
        n = 1;
      else
        while (n < t.size() && n < 8 && t[n] == ' ')
          ++n;
      at.setPosition(b.position() + n, QTextCursor::KeepAnchor);
      at.removeSelectedText();
    }
    if (b == last)
      break;
  }
  c.endEditBlock();
}

void TDCMemo::InsertNewLine() {
  QTextCursor c = textCursor();
  const QString line = c.block().text();
  int n = 0;
  // Only blanks to the left of the caret are copied. In a line starting with two tabs and the
  // caret after the first, one tab is copied and the other moves down with the text, so the new
  // line again has two.
  while (n < line.size() && n < c.positionInBlock() && (line[n] == ' ' || line[n] == '\t'))
    ++n;
  c.beginEditBlock();
  c.insertBlock();
  c.insertText(line.left(n));
  c.endEditBlock();
  setTextCursor(c);
}

// --- Commands

void TDCMemo::Undo() {
  FinishLoading();
  undo();
}
void TDCMemo::Redo() {
  FinishLoading();
  redo();
}
void TDCMemo::Cut() {
  FinishLoading();
  cut();
}
void TDCMemo::Copy() {
  FinishLoading();
  if (!isReadOnly())
    copy();
}
void TDCMemo::Paste() {
  FinishLoading();
  // The text arrives through insertFromMimeData, where the code page is checked.
  paste();
}
void TDCMemo::Delete() {
  FinishLoading();
  if (!isReadOnly())
    textCursor().removeSelectedText();
}
void TDCMemo::SelectAll() {
  FinishLoading();
  selectAll();
}

void TDCMemo::SetContextMenu(QMenu* menu) {
  FContextMenu = menu;
}

void TDCMemo::SetContextActions(const QList<QAction*>& actions) {
  FContextActions = actions;
}

void TDCMemo::contextMenuEvent(QContextMenuEvent* e) {
  // A menu that was set wins over the action list. With neither, no menu appears, and the
  // platform's own is not shown in its place.
  if (FContextMenu) {
    FContextMenu->exec(e->globalPos());
  } else if (!FContextActions.isEmpty()) {
    QMenu menu(this);
    menu.addActions(FContextActions);
    menu.exec(e->globalPos());
  }
  e->accept();
}

// --- Search and replace

bool TDCMemo::Matches(const QTextCursor& c, const TDCSearchOptions& o) const {
  if (!c.hasSelection())
    return false;
  const Qt::CaseSensitivity cs = o.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // The selection has to be the search text as a whole, not merely contain it. WholeWords is not
  // looked at here.
  return c.selectedText().compare(o.Text, cs) == 0;
}

QTextCursor TDCMemo::FindFrom(const QTextCursor& from, const TDCSearchOptions& o) const {
  QTextDocument::FindFlags flags;
  if (o.MatchCase)
    flags |= QTextDocument::FindCaseSensitively;
  if (o.WholeWords)
    flags |= QTextDocument::FindWholeWords;
  if (o.Backward)
    flags |= QTextDocument::FindBackward;
  // Qt searches on from the end of the cursor's selection, or from its start when going backward,
  // so a hit that is still selected is not found again. There is no wrapping round; a miss gives a
  // null cursor.
  return document()->find(o.Text, from, flags);
}

void TDCMemo::NotFound(const TDCSearchOptions& o) {
  // Without a message box service the miss is silent, and callers rely on the result of Search.
  if (FMessageBoxes)
    FMessageBoxes->Inform(this, "Find", QString("Search string '%1' not found.").arg(o.Text));
}

bool TDCMemo::Search(const TDCSearchOptions& options) {
  FinishLoading();
  FSearch = options;
  // An empty text counts as no search, so Find Next opens the dialog instead of repeating it.
  FSearched = !options.Text.isEmpty();
  if (options.Text.isEmpty())
    return false;
  QTextCursor from = textCursor();
  if (options.EntireScope)
    from.movePosition(options.Backward ? QTextCursor::End : QTextCursor::Start);
  const QTextCursor found = FindFrom(from, options);
  // On a miss the caret and the selection stay where they were.
  if (found.isNull()) {
    NotFound(options);
    return false;
  }
  setTextCursor(found);
  ensureCursorVisible();
  return true;
}

void TDCMemo::FindNext() {
  if (!FSearched) {
    Find();
    return;
  }
  TDCSearchOptions o = FSearch;
  // Left on, this would start each repeat at the end of the text again and find the same hit every
  // time.
  o.EntireScope = false;
  Search(o);
}

void TDCMemo::FindPrevious() {
  if (!FSearched) {
    Find();
    return;
  }
  TDCSearchOptions o = FSearch;
  o.EntireScope = false;
  o.Backward = true;
  Search(o);
  // Search stored the backward direction; putting it back lets the next Find Next go forward.
  FSearch.Backward = false;
}

bool TDCMemo::ReplaceOne(const TDCSearchOptions& options) {
  FinishLoading();
  if (isReadOnly())
    return false;
  QTextCursor c = textCursor();
  // The first call usually just finds and selects a hit; the next one replaces it and moves on.
  // The result says whether another hit was found, not whether something was replaced.
  if (Matches(c, options)) {
    c.insertText(Hold(options.ReplaceWith, "replaced"));
    if (options.Backward)
      c.setPosition(c.position() - int(options.ReplaceWith.size()));
    setTextCursor(c);
    TDCSearchOptions next = options;
    next.EntireScope = false;
    return Search(next);
  }
  return Search(options);
}

int TDCMemo::ReplaceAll(const TDCSearchOptions& options) {
  FinishLoading();
  FSearch = options;
  FSearched = !options.Text.isEmpty();
  if (isReadOnly() || options.Text.isEmpty())
    return 0;
  // Converted once before the loop, so a loss is reported once and not for each hit.
  const QString with = Hold(options.ReplaceWith, "replaced");
  // Without EntireScope the search begins at the near edge of the selection, so a hit that is
  // selected now is replaced too.
  QTextCursor from = textCursor();
  if (options.EntireScope)
    from.movePosition(options.Backward ? QTextCursor::End : QTextCursor::Start);
  else
    from.setPosition(options.Backward ? from.selectionEnd() : from.selectionStart());
  bool prompt = options.PromptOnReplace && FMessageBoxes;
  int count = 0;
  QTextCursor edit(document());
  // A single edit block spans all replacements, so one Undo takes them all back.
  edit.beginEditBlock();
  for (QTextCursor found = FindFrom(from, options); !found.isNull(); found = FindFrom(from, options)) {
    if (prompt) {
      setTextCursor(found);
      ensureCursorVisible();
      const auto answer = FMessageBoxes->Ask(
          this, "Replace", QString("Replace this occurrence of '%1'?").arg(options.Text),
          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll, QMessageBox::Yes);
      // Cancel keeps what was replaced so far; the edit block is still closed below.
      if (answer == QMessageBox::Cancel)
        break;
      if (answer == QMessageBox::No) {
        from = found;
        // The search goes on past the refused hit, or it would be offered again.
        from.setPosition(options.Backward ? found.selectionStart() : found.selectionEnd());
        continue;
      }
      if (answer == QMessageBox::YesToAll)
        prompt = false;
    }
    // Taken before the insertion, since insertText moves the cursor and drops the selection.
    const int start = found.selectionStart();
    found.insertText(with);
    ++count;
    from = found;
    // Going on behind the inserted text keeps it from being searched itself. Replacing "a" by "aa"
    // in "aba" gives "aaba", goes on at 2, finds the last "a" and ends with "aabaa" and a count of
    // 2.
    from.setPosition(options.Backward ? start : found.position());
  }
  edit.endEditBlock();
  if (count == 0)
    NotFound(options);
  else if (FMessageBoxes)
    FMessageBoxes->Inform(this, "Replace",
                          QString("%1 occurrence(s) of '%2' replaced.").arg(count).arg(options.Text));
  return count;
}

TDCFindDialog* TDCMemo::FindDialog() const {
  return FFindDialog;
}

TDCReplaceDialog* TDCMemo::ReplaceDialog() const {
  return FReplaceDialog;
}

void TDCMemo::Find() {
  // The dialog is made on first use and kept; each opening gets the last search options and the
  // current selection.
  if (!FFindDialog)
    FFindDialog = new TDCFindDialog(*this);
  FFindDialog->Open(FSearch, textCursor().selectedText());
}

void TDCMemo::Replace() {
  if (isReadOnly())
    return;
  if (!FReplaceDialog)
    FReplaceDialog = new TDCReplaceDialog(*this);
  FReplaceDialog->Open(FSearch, textCursor().selectedText());
}

bool TDCMemo::EditorOptions() {
  TDCEditorOptionsDialog dialog(FOptions, qb::GlobalTextStyles(), this);
  // The dialog is modal, and Apply runs only after OK.
  if (dialog.exec() != QDialog::Accepted)
    return false;
  dialog.Apply(*this);
  return true;
}

} // namespace qapp
