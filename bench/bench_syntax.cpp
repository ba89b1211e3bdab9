// ParseLine throughput over 5 MB of HTML (data/html.sch) and 5 MB of C (the C test scheme), one core;
// then every bundled language scheme over 1 MB of its test fixture, against the 100 MB/s it must keep.
// Usage: bench_syntax [SOURCE_DIR]
#include "syntax/dcSyntax.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open " + p.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

// Repeats the sample until the text has at least `size` bytes.
static std::vector<std::string> Corpus(const std::string& sample, std::size_t size, std::size_t& bytes) {
  const auto lines = qb::SplitLines(sample);
  std::vector<std::string> out;
  bytes = 0;
  while (bytes < size)
    for (const auto& l : lines) {
      out.push_back(l);
      bytes += l.size() + 1;
    }
  return out;
}

static double Seconds(qb::TSyntaxParser& p, const std::vector<std::string>& lines, std::size_t from,
                      std::size_t to) {
  std::string attrs;
  qb::TLineState s = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = from; i < to; ++i)
    s = p.ParseLine(lines[i], s, attrs);
  const auto t1 = std::chrono::steady_clock::now();
  if (s == 0xFFFFFFFFu)
    std::puts(""); // keeps the loop from being optimised away
  return std::chrono::duration<double>(t1 - t0).count();
}

static void Run(const char* name, const fs::path& scheme, const fs::path& sample) {
  qb::TSyntaxParser p;
  p.LoadSchemeFile(scheme);
  std::size_t bytes = 0;
  const auto lines = Corpus(ReadFile(sample), 5u << 20, bytes);
  if (lines.empty())
    return;
  double best = 1e9;
  for (int k = 0; k < 10; ++k) // best of several: other work on the machine only slows runs down
    best = std::min(best, Seconds(p, lines, 0, lines.size()));
  // The cost of a line must not grow with the lines before it: first tenth against last tenth.
  const std::size_t tenth = lines.size() / 10;
  double first = 1e9, last = 1e9;
  for (int k = 0; k < 5; ++k) {
    first = std::min(first, Seconds(p, lines, 0, tenth));
    last = std::min(last, Seconds(p, lines, lines.size() - tenth, lines.size()));
  }
  std::printf("%-5s %6.2f MB in %7.2f ms: %7.1f MB/s  (first tenth %.2f ms, last tenth %.2f ms)\n", name,
              bytes / 1e6, best * 1e3, bytes / 1e6 / best, first * 1e3, last * 1e3);
}

// Best of several runs over 1 MB; returns false below the floor.
static bool RunLanguage(const fs::path& scheme, const fs::path& sample, double floorMBs) {
  qb::TSyntaxParser p;
  p.LoadSchemeFile(scheme);
  std::size_t bytes = 0;
  const auto lines = Corpus(ReadFile(sample), 1u << 20, bytes);
  double best = 1e9;
  for (int k = 0; k < 10; ++k)
    best = std::min(best, Seconds(p, lines, 0, lines.size()));
  const double rate = bytes / 1e6 / best;
  std::printf("  %-16s %7.1f MB/s%s\n", scheme.stem().c_str(), rate, rate < floorMBs ? "  BELOW 100 MB/s" : "");
  return rate >= floorMBs;
}

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(__FILE__).parent_path().parent_path();
  try {
    Run("html", root / "data" / "html.sch", root / "tests" / "syntax" / "fixtures" / "page.html");
    Run("c", root / "tests" / "syntax" / "fixtures" / "c.sch",
        root / "tests" / "syntax" / "fixtures" / "sample.c");
    std::puts("bundled languages, 1 MB of each fixture:");
    std::vector<fs::path> fixtures;
    for (const auto& e : fs::directory_iterator(root / "tests" / "syntax" / "fixtures" / "languages"))
      fixtures.push_back(e.path());
    std::sort(fixtures.begin(), fixtures.end());
    int slow = 0;
    for (const fs::path& f : fixtures) {
      const std::string name = f.filename().string();
      slow += !RunLanguage(root / "data" / "schemes" / (name.substr(0, name.find('.')) + ".sch"), f, 100);
    }
    if (slow)
      std::printf("%d language(s) below 100 MB/s\n", slow);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_syntax: %s\n", e.what());
    return 1;
  }
  return 0;
}
