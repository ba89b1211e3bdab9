// A batch of many files through the desktop program's dialog "Exporting Files..." (offscreen),
// against quorbel-convert --jobs 1 on the same list: wall time of each, best of three, and their
// ratio, which is to stay within 1.2.
//
//   bench_app_batch [FORMAT...]   (default: pdf html; names as --to takes them)
//   QUORBEL_BENCH_FILES=N         how many files (default 500)
#include "app/MultipleFiles.h"
#include "app/start.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/MessageBoxes.h"
#include "convert/FormatTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kGoal = 1.2;
constexpr int kRuns = 3; // the best of them: other work on the machine only ever adds time

// Files of a few kilobytes of C, each a little different.
std::vector<std::string> MakeFiles(const fs::path& dir, int count) {
  fs::create_directories(dir);
  std::vector<std::string> files;
  for (int f = 0; f < count; ++f) {
    const fs::path p = dir / ("source" + std::to_string(f) + (f % 2 ? ".txt" : ".ini"));
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < 60 + f % 40; ++i)
      out << "    int value_" << i << " = compute(" << i * f << ", \"text " << i << "\"); /* note */\n";
    files.push_back(p.string());
  }
  return files;
}

double RunCli(const fs::path& data, const std::string& format, const std::vector<std::string>& files) {
  std::vector<const char*> argv = {"quorbel-convert", "--data", data.c_str(), "-q", "-j", "1", "--to",
                                   format.c_str()};
  for (const std::string& f : files)
    argv.push_back(f.c_str());
  argv.push_back(nullptr);
  QElapsedTimer t;
  t.start();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(QUORBEL_BIN_DIR "/quorbel-convert", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = t.nsecsElapsed() / 1e9;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "quorbel-convert failed (status %d)\n", status);
  return seconds;
}

double RunDialog(qapp::TMainForm& form, const qconv::TFormatInfo& info) {
  QElapsedTimer t;
  t.start();
  form.Actions()[std::string(info.commandName)]->trigger();
  return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<std::string> formats;
  for (int i = 1; i < argc; ++i)
    formats.emplace_back(argv[i]);
  if (formats.empty())
    formats = {"pdf", "html"};
  const char* countText = std::getenv("QUORBEL_BENCH_FILES");
  const int count = countText && *countText ? std::atoi(countText) : 500;

  QTemporaryDir tmp;
  const fs::path dir = tmp.path().toStdString();
  fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", dir / "data", fs::copy_options::recursive);
  for (const char* settings : {"Options.ini", "HotKeys.ini", "Layout.ini"})
    fs::remove(dir / "data" / settings);
  const std::vector<std::string> files = MakeFiles(dir / "in", count);

  qapp::TRecordingMessageBoxes boxes;
  qapp::TScriptedFileDialogs dialogs;
  qapp::TMainFormSetup setup;
  setup.dataDir = dir / "data";
  setup.boxes = &boxes;
  setup.dialogs = &dialogs;
  qapp::TMainForm form(std::move(setup));
  form.show();
  form.PageControl->setCurrentIndex(1);
  QStringList names;
  for (const std::string& f : files)
    names << QString::fromStdString(f);
  form.ListBox->AddFiles(names);
  app.processEvents();

  int failed = 0;
  std::printf("%d files of %.1f KB on average\n", count, [&] {
    std::uintmax_t bytes = 0;
    for (const std::string& f : files)
      bytes += fs::file_size(f);
    return bytes / 1024.0 / count;
  }());
  std::printf("%-6s %12s %12s %8s\n", "format", "dialog s", "cli -j1 s", "ratio");
  for (const std::string& name : formats) {
    const auto format = qconv::FormatByCliName(name);
    if (!format) {
      std::fprintf(stderr, "unknown format %s\n", name.c_str());
      return 2;
    }
    const qconv::TFormatInfo& info = qconv::FormatInfo(*format);
    double cli = 1e9, dialog = 1e9;
    // Alternating, so both sides meet the same state of the machine and of the files.
    for (int run = 0; run < kRuns; ++run) {
      cli = std::min(cli, RunCli(dir / "data", name, files));
      dialog = std::min(dialog, RunDialog(form, info));
    }
    if (!boxes.Shown().empty()) {
      std::fprintf(stderr, "the window reported: %s\n", boxes.Shown().front().text.toUtf8().constData());
      return 1;
    }
    const double ratio = dialog / cli;
    std::printf("%-6s %12.3f %12.3f %8.2f %s\n", name.c_str(), dialog, cli, ratio,
                ratio <= kGoal ? "ok" : "SLOWER THAN THE GOAL");
    failed += ratio > kGoal;
  }
  return failed ? 1 : 0;
}
