// One conversion in this process with the page options given, timed: the converter as the command
// line drives it, without the worker process (so a profiler sees the work).
//   bench_page_options FORMAT INPUT OUTPUT [--option[=value]...]
//   bench_page_options pdf big.c big.pdf --line-numbers --header='<%Title%>|<%Pg#%>/<%PgCnt%>'
#include "convert/Converter.h"
#include "convert/FormatTable.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_page_options FORMAT INPUT OUTPUT [--option[=value]...]\n");
    return 2;
  }
  auto format = qconv::FormatByCliName(argv[1]);
  if (!format || !qconv::HasConverter(*format)) {
    std::fprintf(stderr, "unknown format %s\n", argv[1]);
    return 2;
  }
  qconv::TConversionContext ctx;
  ctx.dataDir = std::filesystem::temp_directory_path() / "quorbel-bench-data";
  std::filesystem::create_directories(ctx.dataDir);
  ctx.documentDate = 0;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0)
      continue;
    const std::size_t eq = a.find('=');
    ctx.options[a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2)] =
        eq == std::string::npos ? "1" : a.substr(eq + 1);
  }
  auto converter = qconv::CreateConverter(*format);
  const auto start = std::chrono::steady_clock::now();
  qconv::TFileResult r = converter->Convert(argv[2], argv[3], ctx);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.outcome != qconv::TOutcome::Converted) {
    std::fprintf(stderr, "%s\n", r.message.c_str());
    return 1;
  }
  std::printf("%.3f s, %zu file(s)\n", s, r.outputs.size());
  return 0;
}
