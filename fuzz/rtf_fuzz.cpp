// The RTF reader and the page layout on arbitrary bytes: neither may crash or hang, what is read
// must be a consistent document, laying it out page by page must reach its end, and the same bytes
// opened as a file and read as the pages need them must give the same pages.
#include "platform/text/RichEdit.h"
#include "platform/text/RtfReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The bytes as a file of their own, closed with the guard.
struct TMemFile {
  int fd;
  explicit TMemFile(std::string_view bytes) : fd(::memfd_create("rtf_fuzz", MFD_CLOEXEC)) {
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
  }
  ~TMemFile() { ::close(fd); }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

struct TPage {
  int next;
  std::vector<qb::TLaidOutLine> lines;
};

std::vector<TPage> paginate(qb::TRichEdit& edit) {
  std::vector<TPage> pages;
  qb::TFormatRange fr;
  const int len = edit.GetTextLength();
  for (int pos = 0; pos < len;) {
    fr.rc = fr.rcPage = {375, 375, 9000, 12000};
    fr.chrg = {pos, -1};
    int next = edit.FormatRange(&fr, false);
    if (next <= pos || next > len)
      std::abort(); // every page must move on, and never past the end
    pages.push_back({next, edit.LastLines()});
    pos = next;
  }
  edit.FormatRange(nullptr, false);
  return pages;
}

bool sameLines(const std::vector<qb::TLaidOutLine>& a, const std::vector<qb::TLaidOutLine>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].cpFirst != b[i].cpFirst || a[i].cpLimit != b[i].cpLimit || a[i].top != b[i].top ||
        a[i].height != b[i].height || a[i].left != b[i].left)
      return false;
  return true;
}

} // namespace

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
  const std::vector<TPage> whole = paginate(edit);

  TMemFile file(bytes);
  qb::TRichEdit streamed;
  streamed.OpenFile(file.path());
  const qb::TRtfReadReport &a = edit.LoadReport(), &b = streamed.LoadReport();
  if (streamed.GetTextLength() != edit.GetTextLength() || a.Complete != b.Complete ||
      a.StopOffset != b.StopOffset || a.Message != b.Message || a.PlainText != b.PlainText)
    std::abort();
  const std::vector<TPage> pages = paginate(streamed);
  if (pages.size() != whole.size())
    std::abort();
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i].next != whole[i].next || !sameLines(pages[i].lines, whole[i].lines))
      std::abort();
  return 0;
}
