// Rich-text layout cost: a writer-made RTF document of about 5 MB (or the size given in MB) is
// read and laid out page by page into page metafiles, as the page formats do. Prints the time of
// the read, of the first and the last tenth of the pages (equal when no page lays out an earlier
// one again) and the throughput.
//   bench_richtext_layout [MB] [--measure-only]
#include "export/TextBuffer.h"
#include "platform/gfx/Emf.h"
#include "platform/text/RichEdit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
} // namespace

int main(int argc, char** argv) {
  double mb = argc > 1 ? std::atof(argv[1]) : 5.0;
  bool render = !(argc > 2 && std::string(argv[2]) == "--measure-only");
  std::string text;
  for (int i = 0; text.size() < mb * 1024 * 1024 * 0.72; ++i)
    text += "    for (int i" + std::to_string(i) + " = 0; i < count; ++i) total += values[i] * factor;\r\n";
  qb::TTextBuffer buffer;
  buffer.SetText(text);
  std::string rtf = buffer.RTFText();

  auto t0 = std::chrono::steady_clock::now();
  qb::TRichEdit re;
  re.LoadFromString(rtf);
  auto t1 = std::chrono::steady_clock::now();

  const qb::TRect rect{375, 375, 9000, 12000};
  std::vector<double> pageTimes;
  int pos = 0, len = re.GetTextLength();
  while (pos < len) {
    auto a = std::chrono::steady_clock::now();
    qb::TMetafileCanvas canvas(794, 1123, 96);
    qb::TFormatRange fr;
    fr.hdc = fr.hdcTarget = render ? &canvas : nullptr;
    fr.rc = fr.rcPage = rect;
    fr.chrg = {pos, -1};
    int next = re.FormatRange(&fr, render);
    canvas.Close();
    pageTimes.push_back(seconds(a, std::chrono::steady_clock::now()));
    if (next <= pos)
      break;
    pos = next;
  }
  re.FormatRange(nullptr, false);
  auto t2 = std::chrono::steady_clock::now();

  std::size_t tenth = std::max<std::size_t>(1, pageTimes.size() / 10);
  double first = 0, last = 0;
  for (std::size_t i = 0; i < tenth; ++i)
    first += pageTimes[i], last += pageTimes[pageTimes.size() - 1 - i];
  std::printf("RTF %.1f MB, %d characters, %zu pages (%s)\n", rtf.size() / 1048576.0, len, pageTimes.size(),
              render ? "rendered" : "measured");
  std::printf("read %.3f s, layout %.3f s (%.1f MB/s of RTF)\n", seconds(t0, t1), seconds(t1, t2),
              rtf.size() / 1048576.0 / seconds(t1, t2));
  std::printf("first tenth of the pages %.3f s, last tenth %.3f s\n", first, last);
  return 0;
}
