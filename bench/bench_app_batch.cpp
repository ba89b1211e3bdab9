// A batch of many files through the desktop program's dialog "Exporting Files..." (offscreen),
// against quorbel-convert --jobs 1 on the same list: wall time of each, the median of several, and
// their ratio, which is to stay within 1.2. Each side's CPU time and waits are shown beside it: under load
// the wall times say more about the machine than about us, the CPU ratio less so.
//
//   bench_app_batch [FORMAT...]   (default: pdf html; names as --to takes them; "all": the ten)
//   QUORBEL_BENCH_FILES=N         how many files (default 500)
//   QUORBEL_BENCH_RUNS=N          runs of each side, alternating; medians are shown (default 5)
//   QUORBEL_BENCH_SERVICE=1       also the service's batch in this process without the dialog
//   QUORBEL_BENCH_OVERWRITE=1     every run writes over the outputs of the one before (default:
//                                 they are removed first, untimed)
#include "app/MultipleFiles.h"
#include "app/start.h"
#include "app/widgets/FileDialogs.h"
#include "app/widgets/MessageBoxes.h"
#include "convert/FormatTable.h"
#include "convert/Session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kGoal = 1.2;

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

// One side's run: wall time, CPU time of every thread and process it took (user + system), and how
// often it waited for something (voluntary context switches), which is what load on other cores
// makes dear.
struct TSample {
  double wall = 0, cpu = 0;
  long waits = 0;
};

// Every file of the folder but the inputs: each run writes its outputs afresh. Writing over a file
// costs more than a new one on some file systems (blocks freed and discarded at once, on a loaded
// disk for milliseconds a file), and a side that always found the other's outputs would pay it alone.
void RemoveOutputs(const fs::path& dir, const std::vector<std::string>& inputs) {
  const std::set<fs::path> keep(inputs.begin(), inputs.end());
  std::vector<fs::path> outputs;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (!keep.count(e.path()))
      outputs.push_back(e.path());
  for (const fs::path& p : outputs)
    fs::remove_all(p);
}

double CpuSeconds(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

TSample Delta(const rusage& before, const rusage& after, double wall) {
  return {wall, CpuSeconds(after) - CpuSeconds(before), after.ru_nvcsw - before.ru_nvcsw};
}

TSample RunCli(const fs::path& data, const std::string& format, const std::vector<std::string>& files) {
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
  rusage ru{};
  wait4(pid, &status, 0, &ru); // the command line, its worker and the formatter it waited for
  const double seconds = t.nsecsElapsed() / 1e9;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "quorbel-convert failed (status %d)\n", status);
  return Delta(rusage{}, ru, seconds);
}

TSample RunDialog(qapp::TMainForm& form, const qconv::TFormatInfo& info) {
  rusage before{}, beforeKids{}, after{}, afterKids{};
  getrusage(RUSAGE_SELF, &before);
  getrusage(RUSAGE_CHILDREN, &beforeKids);
  QElapsedTimer t;
  t.start();
  form.Actions()[std::string(info.commandName)]->trigger();
  const double seconds = t.nsecsElapsed() / 1e9;
  getrusage(RUSAGE_SELF, &after);
  getrusage(RUSAGE_CHILDREN, &afterKids); // the formatter
  TSample s = Delta(before, after, seconds);
  const TSample kids = Delta(beforeKids, afterKids, seconds);
  s.cpu += kids.cpu;
  s.waits += kids.waits;
  return s;
}

// The service's batch in this process, with no window in the loop: tells the dialog's own cost from
// that of converting in the window's process.
TSample RunService(qconv::TConversionSession& session, const fs::path& data, qconv::TFormat format,
                   const std::vector<std::string>& files) {
  qconv::TConversionContext ctx;
  ctx.dataDir = data;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  QElapsedTimer t;
  t.start();
  const qconv::TBatchResult r = session.RunBatch(format, files, ctx);
  const double seconds = t.nsecsElapsed() / 1e9;
  getrusage(RUSAGE_SELF, &after);
  if (r.error)
    std::fprintf(stderr, "the service's batch failed: %s\n", r.error->c_str());
  return Delta(before, after, seconds);
}

// The median of each figure: one run slowed by other work on the machine moves it little.
TSample Median(std::vector<TSample> runs) {
  auto mid = [&](auto field) {
    std::vector<double> v;
    for (const TSample& r : runs)
      v.push_back(static_cast<double>(r.*field));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {mid(&TSample::wall), mid(&TSample::cpu), static_cast<long>(mid(&TSample::waits))};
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
  if (formats == std::vector<std::string>{"all"}) {
    formats.clear();
    for (const qconv::TFormatInfo& f : qconv::FormatTable())
      if (!f.commandName.empty()) // the formats of the batch's commands
        formats.emplace_back(f.cliName);
  }
  auto setting = [](const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
  };
  const int count = std::max(1, setting("QUORBEL_BENCH_FILES", 500));
  const int runs = std::max(1, setting("QUORBEL_BENCH_RUNS", 5));
  const bool overwrite = setting("QUORBEL_BENCH_OVERWRITE", 0) != 0;
  const bool service = setting("QUORBEL_BENCH_SERVICE", 0) != 0;
  qconv::TConversionSession session;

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
  std::printf(
      "%d runs of each side, alternating; medians (wall s, CPU s, waits: voluntary context switches)\n",
      runs);
  std::printf("%-6s %9s %9s %7s   %9s %9s %7s   %6s %6s\n", "format", "dialog", "cpu", "waits", "cli -j1",
              "cpu", "waits", "wall", "cpu");
  for (const std::string& name : formats) {
    const auto format = qconv::FormatByCliName(name);
    if (!format) {
      std::fprintf(stderr, "unknown format %s\n", name.c_str());
      return 2;
    }
    const qconv::TFormatInfo& info = qconv::FormatInfo(*format);
    std::vector<TSample> cliRuns, dialogRuns, serviceRuns;
    // Alternating, so both sides meet the same state of the machine and of the files.
    auto fresh = [&] {
      if (!overwrite)
        RemoveOutputs(dir / "in", files);
    };
    if (overwrite)
      RunCli(dir / "data", name, files); // the outputs every timed run writes over
    for (int run = 0; run < runs; ++run) {
      fresh();
      cliRuns.push_back(RunCli(dir / "data", name, files));
      fresh();
      dialogRuns.push_back(RunDialog(form, info));
      if (service) {
        fresh();
        serviceRuns.push_back(RunService(session, dir / "data", *format, files));
      }
    }
    if (!boxes.Shown().empty()) {
      std::fprintf(stderr, "the window reported: %s\n", boxes.Shown().front().text.toUtf8().constData());
      return 1;
    }
    const TSample cli = Median(cliRuns), dialog = Median(dialogRuns);
    const double ratio = dialog.wall / cli.wall;
    std::printf("%-6s %9.3f %9.3f %7ld   %9.3f %9.3f %7ld   %6.2f %6.2f %s\n", name.c_str(), dialog.wall,
                dialog.cpu, dialog.waits, cli.wall, cli.cpu, cli.waits, ratio, dialog.cpu / cli.cpu,
                ratio <= kGoal ? "ok" : "SLOWER THAN THE GOAL");
    std::printf("       runs (wall s): dialog");
    for (const TSample& r : dialogRuns)
      std::printf(" %.3f", r.wall);
    std::printf("; cli");
    for (const TSample& r : cliRuns)
      std::printf(" %.3f", r.wall);
    std::printf("\n");
    if (service) {
      const TSample in = Median(serviceRuns);
      std::printf("       service in this process: %.3f s, cpu %.3f s, waits %ld (runs", in.wall, in.cpu,
                  in.waits);
      for (const TSample& r : serviceRuns)
        std::printf(" %.3f", r.wall);
      std::printf(")\n");
    }
    std::fflush(stdout);
    failed += ratio > kGoal;
  }
  return failed ? 1 : 0;
}
