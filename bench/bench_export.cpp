// Saving a large source file as HTML and as RTF (before the formatter): input throughput and peak
// memory against the output size. One format per process, so each peak is its own.
// Usage: bench_export make FILE [MB]     writes a C-like source of MB megabytes (default 5)
//        bench_export html|rtf FILE OUT  loads FILE, saves it, prints the figures
#include "export/TextBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long PeakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stol(line.substr(6));
  return -1;
}

// Indented functions with comments, strings, tabs and empty lines, as real code has.
void MakeSource(const fs::path& file, double megabytes) {
  std::ofstream out(file, std::ios::binary);
  const std::size_t want = std::size_t(megabytes * 1024 * 1024);
  std::size_t written = 0;
  for (int f = 0; written < want; ++f) {
    std::string block = "/* Function " + std::to_string(f) +
                        ": adds the values of a table. */\n"
                        "static int sum_" +
                        std::to_string(f) +
                        "(const int *values, size_t count)\n{\n"
                        "\tint total = 0; // running sum\n"
                        "\tfor (size_t i = 0; i < count; ++i) {\n"
                        "\t\tif (values[i] < 0 && values[i] != -1)\n"
                        "\t\t\tcontinue;\n"
                        "\t\ttotal += values[i] * 2 + (int)i;\n"
                        "\t}\n"
                        "\tprintf(\"sum %d = %d\\n\", " +
                        std::to_string(f) +
                        ", total);\n"
                        "\treturn total;\n}\n\n";
    out << block;
    written += block.size();
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "make") == 0) {
    MakeSource(argv[2], argc > 3 ? std::atof(argv[3]) : 5.0);
    return 0;
  }
  if (argc != 4 || (std::strcmp(argv[1], "html") != 0 && std::strcmp(argv[1], "rtf") != 0)) {
    std::fprintf(stderr, "usage: bench_export make FILE [MB] | bench_export html|rtf FILE OUT\n");
    return 2;
  }
  const bool html = std::strcmp(argv[1], "html") == 0;
  // Each round as a conversion does it: a fresh buffer, load, save. The save's first step, the
  // parser giving every line its attributes, is timed on its own too.
  double load = 1e9, parse = 1e9, write = 1e9, best = 1e9;
  for (int k = 0; k < 5; ++k) {
    qb::TTextBuffer buffer;
    double t0 = Now();
    buffer.LoadFromFile(argv[2]);
    double t1 = Now();
    buffer.Attributes(buffer.Count() - 1);
    double t2 = Now();
    html ? buffer.SaveAsHTML(argv[3]) : buffer.SaveAsRTF(argv[3]);
    double t3 = Now();
    load = std::min(load, t1 - t0);
    parse = std::min(parse, t2 - t1);
    write = std::min(write, t3 - t2);
    best = std::min(best, t3 - t1);
  }
  const double inMB = double(fs::file_size(argv[2])) / (1024 * 1024);
  const double outMB = double(fs::file_size(argv[3])) / (1024 * 1024);
  const double peakMB = double(PeakKiB()) / 1024;
  std::printf("%-4s input %.2f MB, output %.2f MB, load %.3f s, save %.3f s = %.0f MB/s of input "
              "(parse %.3f s, write %.3f s = %.0f MB/s), peak %.1f MB = %.2f x output\n",
              argv[1], inMB, outMB, load, best, inMB / best, parse, write, inMB / write, peakMB,
              peakMB / outMB);
  return 0;
}
