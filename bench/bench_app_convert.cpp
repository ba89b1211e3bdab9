// Convert To PDF from the desktop program's editor, offscreen, against quorbel-convert on the same
// file: wall time, the longest the window went without its event loop, and peak memory.
//
//   bench_app_convert [FILE]      (default: a generated 5 MB C source)
//   QUORBEL_BENCH_GAPS=1 also lists every stretch over 20 ms without the event loop.
//
// The window's memory is its growth during the command (the editor's own copy of the text is there
// before it starts); the command line's is its peak, worker included.
#include "app/ConversionCommands.h"
#include "app/start.h"
#include "app/widgets/DCMemo.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

long StatusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0)
      return std::stol(line.substr(std::string(key).size()));
  return -1;
}

// Peak resident memory is counted from here on.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void MakeSource(const fs::path& file, std::size_t bytes) {
  std::ofstream out(file, std::ios::binary);
  std::size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    const std::string line = "    int value_" + std::to_string(i) + " = compute(" + std::to_string(i * 7) +
                             ", \"text " + std::to_string(i) + "\"); /* comment */\n";
    out << line;
    size += line.size();
  }
}

struct TCliRun {
  double seconds = 0;
  long peakKB = 0;
};

// quorbel-convert in a process of its own, one job: its time and the peak of it and its worker.
TCliRun RunCli(const fs::path& data, const fs::path& file, const fs::path& out) {
  TCliRun r;
  QElapsedTimer t;
  t.start();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(QUORBEL_BIN_DIR "/quorbel-convert", "quorbel-convert", "--data", data.c_str(), "-q", "-j", "1",
          "--to", "pdf", "-o", out.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.seconds = t.nsecsElapsed() / 1e9;
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  r.peakKB = std::max(ru.ru_maxrss, children.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "quorbel-convert failed (status %d)\n", status);
  return r;
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir tmp;
  const fs::path dir = tmp.path().toStdString();
  fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", dir / "data", fs::copy_options::recursive);
  fs::path file = argc > 1 ? fs::path(argv[1]) : dir / "source.c";
  if (argc <= 1)
    MakeSource(file, 5u << 20);
  const double mb = fs::file_size(file) / 1048576.0;

  // The best of three runs each: other work on the machine only ever adds time.
  constexpr int kRuns = 3;
  TCliRun cli = RunCli(dir / "data", file, dir / "cli.pdf");
  for (int i = 1; i < kRuns; ++i) {
    const TCliRun again = RunCli(dir / "data", file, dir / "cli.pdf");
    cli.seconds = std::min(cli.seconds, again.seconds);
    cli.peakKB = std::max(cli.peakKB, again.peakKB);
  }

  qapp::TRecordingMessageBoxes boxes;
  qapp::TScriptedFileDialogs dialogs;
  qapp::TMainFormSetup setup;
  setup.dataDir = dir / "data";
  setup.boxes = &boxes;
  setup.dialogs = &dialogs;
  qapp::TMainForm form(std::move(setup));
  form.show();
  form.DCMemo->LoadFromFile(QString::fromStdString(file.string()));
  app.processEvents();

  // The window's event loop: the longest stretch between two turns while the command runs.
  QElapsedTimer gap, t0;
  t0.start();
  qint64 longestGapNs = 0;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (std::getenv("QUORBEL_BENCH_GAPS") && gap.nsecsElapsed() > 20000000)
      std::fprintf(stderr, "gap %.0f ms at %.0f ms\n", gap.nsecsElapsed() / 1e6, t0.nsecsElapsed() / 1e6);
    longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
    gap.restart();
  });
  // As a person would, the window has a moment after the file is open (its editor highlights the
  // rest of the text in the background) before the command starts.
  {
    QEventLoop settle;
    QTimer::singleShot(
        std::getenv("QUORBEL_BENCH_SETTLE_MS") ? std::atoi(std::getenv("QUORBEL_BENCH_SETTLE_MS")) : 2000,
        &settle, &QEventLoop::quit);
    settle.exec();
  }
  const long before = StatusKB("VmRSS:");
  ResetPeak();
  long peak = 0; // of the first run: later ones reuse what it freed
  double guiSeconds = 1e9;
  ticker.start();
  for (int i = 0; i < kRuns; ++i) {
    dialogs.Answer(QString::fromStdString((dir / ("gui" + std::to_string(i) + ".pdf")).string()));
    QElapsedTimer t;
    t.start();
    gap.start();
    t0.restart();
    form.Actions()["ConvertToPDF"]->trigger();
    longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
    guiSeconds = std::min(guiSeconds, t.nsecsElapsed() / 1e9);
    if (i == 0)
      peak = StatusKB("VmHWM:");
  }
  ticker.stop();

  QElapsedTimer textTime;
  textTime.start();
  const std::size_t textBytes = form.DCMemo->AnsiText().size();
  const double textSeconds = textTime.nsecsElapsed() / 1e9;
  const bool same =
      fs::exists(dir / "gui0.pdf") && fs::file_size(dir / "gui0.pdf") == fs::file_size(dir / "cli.pdf");
  std::printf("source                 %.1f MB\n", mb);
  std::printf("quorbel-convert        %.2f s, peak %ld MB\n", cli.seconds, cli.peakKB / 1024);
  std::printf("window, Convert To PDF %.2f s (%.2fx), memory growth %ld MB (%.2fx), process peak %ld MB\n",
              guiSeconds, guiSeconds / cli.seconds, (peak - before) / 1024,
              static_cast<double>(peak - before) / cli.peakKB, peak / 1024);
  std::printf("the editor's text in the code page takes: %.2f s (%zu bytes)\n", textSeconds, textBytes);
  std::printf("longest the window waited for its event loop: %.0f ms\n", longestGapNs / 1e6);
  std::printf("same size as the command line's PDF: %s\n", same ? "yes" : "no");
  for (const auto& m : boxes.Shown())
    std::printf("box: %s\n", m.text.toLocal8Bit().constData());
  return same ? 0 : 1;
}
