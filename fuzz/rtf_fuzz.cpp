// The RTF reader and the page layout on arbitrary bytes: neither may crash or hang, what is read
// must be a consistent document, and laying it out page by page must reach its end.
#include "platform/text/RichEdit.h"
#include "platform/text/RtfReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qb::TRtfReadResult r = qb::ReadRtf(bytes);
  int start = 0;
  for (const qb::TParagraph& p : r.Text.Paragraphs()) {
    if (p.Start != start)
      std::abort();
    // The runs cover the paragraph's text exactly, in order, none of them empty.
    std::size_t covered = 0;
    for (const qb::TTextRun& run : p.Runs) {
      if (run.Text.empty() || run.Text.data() != p.Text.data() + covered)
        std::abort();
      covered += run.Text.size();
    }
    if (covered != p.Text.size() || p.Text.find(qb::chParaEnd) != std::u16string_view::npos)
      std::abort();
    start += p.Length();
  }
  if (r.Text.ParagraphCount() == 0 || r.Report.StopOffset > size || start != r.Text.TextLength())
    std::abort();
  if (static_cast<std::size_t>(r.Text.TextLength()) != r.Text.PlainText().size())
    std::abort();

  qb::TRichEdit edit;
  edit.LoadFromString(bytes);
  qb::TFormatRange fr;
  int pos = 0;
  const int len = edit.GetTextLength();
  while (pos < len) {
    fr.rc = fr.rcPage = {375, 375, 9000, 12000};
    fr.chrg = {pos, -1};
    int next = edit.FormatRange(&fr, false);
    if (next <= pos || next > len)
      std::abort(); // every page must move on, and never past the end
    pos = next;
  }
  edit.FormatRange(nullptr, false);
  return 0;
}
