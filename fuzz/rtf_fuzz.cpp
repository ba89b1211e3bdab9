// The RTF reader on arbitrary bytes: it must neither crash nor hang, and what it reads must be a
// consistent document.
#include "platform/text/RtfReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qb::TRtfReadResult r = qb::ReadRtf(bytes);
  int start = 0;
  for (const qb::TParagraph& p : r.Text.Paragraphs) {
    if (p.Start != start)
      std::abort();
    start += p.Length();
  }
  if (r.Text.Paragraphs.empty() || r.Report.StopOffset > size)
    std::abort();
  if (static_cast<std::size_t>(r.Text.TextLength()) != r.Text.PlainText().size())
    std::abort();
  return 0;
}
