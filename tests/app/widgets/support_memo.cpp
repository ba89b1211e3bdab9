/*
 * Gives the memo tests a yardstick and a place to work. Reference runs a text through the headless
 * buffer and records attributes and end states line by line; SameAsReference sends the memo's own
 * text through it and compares the two, while ScreenAgrees checks the colours laid out for
 * painting against the memo's attributes. A scratch folder or file that cannot be made ends the
 * run through qFatal, since later results would mean nothing.
 */
#include "support_memo.h"

#include "app/widgets/DCMemo.h"
#include "export/TextBuffer.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextBlock>

namespace memotest {

QString SourcePath(const QString& relative) {
  return QDir(QStringLiteral(QUORBEL_SOURCE_DIR)).filePath(relative);
}

std::unique_ptr<QTemporaryDir> ScratchDir() {
  QString root = qEnvironmentVariable("QUORBEL_TEST_TMP");
  if (root.isEmpty())
    root = QDir::tempPath();
  QDir().mkpath(root);
  auto dir = std::make_unique<QTemporaryDir>(QDir(root).filePath("memo-XXXXXX"));
  if (!dir->isValid())
    qFatal("cannot create a scratch folder under %s", qPrintable(root));
  return dir;
}

void WriteBytes(const QString& fileName, const QByteArray& bytes) {
  QFile f(fileName);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(fileName));
}

QByteArray ReadBytes(const QString& fileName) {
  QFile f(fileName);
  // A file that cannot be opened comes back as a marker text, so a comparison fails and shows it
  // instead of passing for an empty file.
  if (!f.open(QIODevice::ReadOnly))
    return "<missing>";
  return f.readAll();
}

TReference Reference(qb::TSyntaxParser& parser, const std::string& ansiText) {
  qb::TTextBuffer buffer(parser);
  buffer.SetText(ansiText);
  TReference r;
  for (int i = 0; i < buffer.Count(); ++i) {
    r.attrs.emplace_back(buffer.Attributes(i));
    r.states.push_back(buffer.StateAfter(i));
  }
  return r;
}

std::string Repeated(const std::string& text, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + text.size());
  // The last copy may overshoot: 18 bytes repeated to 200000 give 11112 copies, 200016 bytes. The
  // text must not be empty, or the loop would not end.
  while (out.size() < bytes)
    out += text;
  return out;
}

bool ScreenAgrees(qapp::TDCMemo& memo) {
  const qb::TSyntaxParser& parser = memo.SyntaxParser();
  const QColor text = memo.palette().color(QPalette::Text);
  const QTextBlock top = memo.cursorForPosition(QPoint(0, 0)).block();
  for (QTextBlock b = top; b.isValid() && b.blockNumber() < top.blockNumber() + 10; b = b.next()) {
    const std::string attrs = memo.LineAttributes(b.blockNumber());
    // Characters that no format covers show in the palette's text colour, so that is the starting
    // value; the format ranges are then laid over it in order.
    std::vector<QColor> painted(attrs.size(), text);
    for (const auto& r : b.layout()->formats())
      for (int i = r.start; i < r.start + r.length && i < int(painted.size()); ++i)
        if (r.format.hasProperty(QTextFormat::ForegroundBrush))
          painted[size_t(i)] = r.format.foreground().color();
    for (size_t i = 0; i < attrs.size(); ++i) {
      const qb::TColor c = qb::ColorToRGB(parser.GetAttrFont(std::uint8_t(attrs[i]))->Color);
      const QColor want(qb::GetRValue(c), qb::GetGValue(c), qb::GetBValue(c));
      if (painted[i] != want) {
        qWarning("line %d column %d painted %s, its attribute says %s", b.blockNumber() + 1, int(i) + 1,
                 qPrintable(painted[i].name()), qPrintable(want.name()));
        return false;
      }
    }
  }
  return true;
}

bool SameAsReference(qapp::TDCMemo& memo, qb::TSyntaxParser& parser) {
  const TReference ref = Reference(parser, memo.AnsiText());
  const int lines = memo.document()->blockCount();
  // An empty QTextDocument still has one block while the reference has no lines, so the count
  // check below would fail.
  if (memo.document()->isEmpty())
    return ref.attrs.empty();
  if (int(ref.attrs.size()) != lines) {
    qWarning("line count %d, reference %d", lines, int(ref.attrs.size()));
    return false;
  }
  for (int i = 0; i < lines; ++i) {
    if (memo.LineStateAfter(i) != ref.states[size_t(i)] || memo.LineAttributes(i) != ref.attrs[size_t(i)]) {
      qWarning("line %d differs: state %08x, reference %08x", i + 1, memo.LineStateAfter(i),
               ref.states[size_t(i)]);
      return false;
    }
  }
  return true;
}

} // namespace memotest
