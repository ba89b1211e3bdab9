// The code editor on large texts: open-to-first-paint of a 5 MB source, scrolling through it, and
// highlighting 20 MB of HTML in the read-only output editor against the tokenizer's own MB/s, with
// the longest time the event loop was kept from input.
// Usage: bench_editor [SOURCE_DIR]   (runs on the offscreen platform unless QT_QPA_PLATFORM is set)
#include "app/widgets/DCMemo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open " + p.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Repeated(const std::string& sample, std::size_t size) {
  std::string out;
  while (out.size() < size)
    out += sample;
  return out;
}

double Ms(const QElapsedTimer& t) {
  return double(t.nsecsElapsed()) / 1e6;
}

// Runs the event loop until the rest of the text is in and highlighted; the longest turn is the
// longest time input would have waited.
struct TBackground {
  double total = 0, longest = 0;
  int turns = 0;
};
TBackground Finish(qapp::TDCMemo& memo) {
  TBackground b;
  QElapsedTimer whole;
  whole.start();
  while (memo.Loading() || memo.Highlighter().Pending()) {
    QElapsedTimer turn;
    turn.start();
    QApplication::processEvents();
    b.longest = std::max(b.longest, Ms(turn));
    ++b.turns;
  }
  b.total = Ms(whole);
  return b;
}

// Shows the memo highlighted with the scheme, then times the load up to its first screen painted.
template <class TLoad> double FirstScreen(qapp::TDCMemo& memo, const fs::path& scheme, TLoad load) {
  memo.SyntaxParser().LoadSchemeFile(scheme);
  memo.resize(1000, 800);
  memo.show();
  QApplication::processEvents();
  QElapsedTimer t;
  t.start();
  load();
  memo.viewport()->repaint();
  return Ms(t);
}

// The 5 MB source: load it from a file and paint the first screen; then page through to the end.
void OpenAndScroll(const fs::path& root, const QString& folder) {
  const std::string source = Repeated(ReadFile(root / "tests/syntax/fixtures/sample.c"), 5u << 20);
  const QString file = folder + "/big.c";
  std::ofstream(file.toStdString(), std::ios::binary) << source;
  qapp::TDCMemo memo;
  const double firstPaint =
      FirstScreen(memo, root / "tests/syntax/fixtures/c.sch", [&] { memo.LoadFromFile(file); });
  const TBackground rest = Finish(memo);
  QElapsedTimer t;
  // Page down to the end, painting each screen as the user would see it.
  QScrollBar* bar = memo.verticalScrollBar();
  double worst = 0, total = 0;
  int pages = 0;
  while (bar->value() < bar->maximum() && pages < 100000) {
    t.restart();
    bar->setValue(bar->value() + bar->pageStep());
    memo.viewport()->repaint();
    QApplication::processEvents();
    const double ms = Ms(t);
    worst = std::max(worst, ms);
    total += ms;
    ++pages;
  }
  t.restart();
  bar->setValue(0);
  memo.viewport()->repaint();
  const double jumpHome = Ms(t);
  // Qt's own floor: a bare QPlainTextEdit given the same text.
  QPlainTextEdit bare;
  bare.resize(1000, 800);
  bare.show();
  QApplication::processEvents();
  const QString text = QString::fromLatin1(source.data(), qsizetype(source.size()));
  t.restart();
  bare.setPlainText(text);
  bare.viewport()->repaint();
  const double floor = Ms(t);
  std::printf("open 5 MB C source: first screen %.1f ms (goal 500 ms; a bare QPlainTextEdit takes %.1f ms)\n",
              firstPaint, floor);
  std::printf("  the rest loaded and highlighted in %.1f ms, %d turns of the event loop, longest %.1f ms\n",
              rest.total, rest.turns, rest.longest);
  std::printf("page through %d screens: mean %.2f ms, worst %.2f ms per screen; back to the top %.2f ms\n",
              pages, pages ? total / pages : 0.0, worst, jumpHome);
}

// 20 MB of HTML in the read-only output editor: highlighting runs in slices; report the longest.
void HighlightHtml(const fs::path& root) {
  const std::string html = Repeated(ReadFile(root / "tests/syntax/fixtures/page.html"), 20u << 20);
  const double mb = double(html.size()) / 1e6;

  // The tokenizer alone over the same lines: the bound.
  qb::TSyntaxParser parser;
  parser.LoadSchemeFile(root / "data/html.sch");
  const auto lines = qb::SplitLines(html);
  std::string attrs;
  double tokenizer = 1e9;
  for (int k = 0; k < 3; ++k) {
    QElapsedTimer t;
    t.start();
    qb::TLineState s = 0;
    for (const auto& l : lines)
      s = parser.ParseLine(l, s, attrs);
    tokenizer = std::min(tokenizer, Ms(t));
    if (s == 0xFFFFFFFFu)
      std::puts("");
  }

  qapp::TDCMemo memo;
  memo.setReadOnly(true);
  const double firstPaint = FirstScreen(memo, root / "data/html.sch", [&] { memo.SetAnsiText(html); });
  const TBackground rest = Finish(memo);
  // Highlighting alone: the whole document again with the text in place (a scheme change does this).
  memo.SyntaxParser().Reset();
  memo.SyntaxParser().Changed();
  const TBackground again = Finish(memo);
  std::printf("load 20 MB HTML into the output editor: first screen %.1f ms\n", firstPaint);
  std::printf("  the rest loaded and highlighted in %.1f ms, %d turns of the event loop, longest %.1f ms "
              "(goal 50 ms)\n",
              rest.total, rest.turns, rest.longest);
  std::printf("highlight the whole 20 MB again: %.1f ms (%.1f MB/s) in %d turns, longest %.1f ms\n",
              again.total, mb / (again.total / 1e3), again.turns, again.longest);
  std::printf("tokenizer alone: %.1f ms (%.1f MB/s); the editor reaches %.0f%% of it\n", tokenizer,
              mb / (tokenizer / 1e3), 100.0 * tokenizer / again.total);
  // A text small enough to be read whole in one slice: the lines come from one copy, not the tree.
  memo.SetAnsiText(html.substr(0, 6u << 20));
  Finish(memo);
  memo.SyntaxParser().Reset();
  memo.SyntaxParser().Changed();
  const TBackground small = Finish(memo);
  std::printf("highlight 6 MB of it again: %.1f ms (%.1f MB/s) in %d turns, longest %.1f ms\n", small.total,
              6.0 * 1.048576 / (small.total / 1e3), small.turns, small.longest);
  QElapsedTimer t;
  t.start();
  memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
  memo.viewport()->repaint();
  std::printf("jump to the end of the HTML and paint: %.1f ms\n", Ms(t));
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(__FILE__).parent_path().parent_path();
  QTemporaryDir folder;
  try {
    OpenAndScroll(root, folder.path());
    HighlightHtml(root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_editor: %s\n", e.what());
    return 1;
  }
  return 0;
}
