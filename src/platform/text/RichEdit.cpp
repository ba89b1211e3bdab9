#include "platform/text/RichEdit.h"

#include "platform/base/CodePage.h"
#include "platform/gfx/Emf.h"
#include "platform/text/RichEditLayout.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

// A file mapped read-only. Its pages are file-backed, so the ones given back with Release are
// read from the file again if touched; the mapping keeps the file readable after it is deleted.
class TFileMapping {
public:
  TFileMapping() = default;
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;
  ~TFileMapping() {
    if (data_)
      ::munmap(data_, size_);
  }

  // False when the file is not one that maps (a pipe, an empty file): it is then read whole.
  bool Open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw std::runtime_error("Cannot open file \"" + path.string() + "\": " + std::strerror(errno));
    struct stat st {};
    void* p = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
      p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
      return false;
    data_ = p;
    size_ = static_cast<std::size_t>(st.st_size);
    ::madvise(data_, size_, MADV_SEQUENTIAL);
    return true;
  }

  std::string_view Bytes() const { return {static_cast<const char*>(data_), size_}; }

  // Gives back the whole pages between the last release and upTo, once there is enough of them.
  void ReleaseTo(std::size_t upTo, bool force = false) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kStep = 1 << 20;
    const std::size_t end = std::min(upTo, size_) / page * page;
    if (end <= released_ || (!force && end - released_ < kStep))
      return;
    ::madvise(static_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
  }
  // Reading starts over: what it touches again is given back again.
  void Rewind() { released_ = 0; }

private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

// Paragraphs the counting pass reads between two releases of the mapping.
constexpr std::size_t kCountStep = 4096;

} // namespace

struct TRichEdit::TStream {
  TFileMapping file;
  std::unique_ptr<TRtfStreamReader> counted; // the counting pass, for its long paragraphs
  std::unique_ptr<TRtfStreamReader> reader;
  int codePage = 0;
};

TRichEdit::TRichEdit() : defaultCodePage_(AnsiCodePage()) {
  Clear();
}
TRichEdit::~TRichEdit() = default;

void TRichEdit::Assign(TRtfReadResult&& r) {
  layout_.reset();
  lastLines_.clear();
  stream_.reset();
  streamLength_ = 0;
  text_ = std::move(r.Text);
  report_ = std::move(r.Report);
}

const TRichText& TRichEdit::Text() const {
  return stream_ ? stream_->reader->Text() : text_;
}

void TRichEdit::OpenFile(const std::filesystem::path& path) {
  auto s = std::make_unique<TStream>();
  if (!s->file.Open(path)) {
    LoadFromFile(path);
    return;
  }
  const std::string_view bytes = s->file.Bytes();
  if (RtfStart(bytes) == std::string_view::npos) {
    LoadFromString(bytes);
    return;
  }
  // The length and the report are wanted before the first page: a pass that keeps nothing.
  auto counter = std::make_unique<TRtfStreamReader>(bytes, defaultCodePage_, TRtfStreamReader::TMode::Count);
  while (counter->ReadUntil(counter->Text().ParagraphCount() + kCountStep))
    s->file.ReleaseTo(counter->BytesRead());
  s->file.ReleaseTo(bytes.size(), true);
  s->file.Rewind();
  s->codePage = defaultCodePage_;
  s->counted = std::move(counter);
  TRtfReadResult empty;
  empty.Report = s->counted->Report();
  Assign(std::move(empty));
  streamLength_ = s->counted->Text().TextLength();
  stream_ = std::move(s);
  restartStream();
}

void TRichEdit::restartStream() {
  layout_.reset();
  clipped_ = SIZE_MAX;
  stream_->file.Rewind();
  stream_->reader = std::make_unique<TRtfStreamReader>(stream_->file.Bytes(), stream_->codePage);
  stream_->reader->ShowLongParagraphs(*stream_->counted);
}

bool TRichEdit::readMore() {
  TRtfStreamReader& r = *stream_->reader;
  const bool more = r.ReadMore();
  stream_->file.ReleaseTo(r.BytesRead(), !more);
  return more;
}

std::size_t TRichEdit::paragraphFor(int cp, bool drop) {
  if (!stream_)
    return text_.ParagraphAt(cp);
  if (cp < stream_->reader->Text().FirstPosition())
    restartStream();
  TRtfStreamReader& r = *stream_->reader;
  while (r.AvailableEnd() <= cp && readMore()) {
  }
  const std::size_t p = r.Text().ParagraphAt(cp);
  if (drop)
    r.DropBefore(p, 0);
  return p;
}

bool TRichEdit::haveParagraph(std::size_t p) {
  if (!stream_)
    return p < text_.ParagraphCount();
  TRtfStreamReader& r = *stream_->reader;
  for (;;) {
    if (p < r.SettledParagraphs() || r.Streams(p))
      return true;
    if (!readMore())
      return p < r.SettledParagraphs();
  }
}

void TRichEdit::clipTo(std::size_t p) {
  const int from = layout_->KeptFrom(p);
  const int start = Text().Paragraph(p).Start;
  if (from <= start)
    return;
  const std::size_t runs = stream_->reader->DropBefore(p, from);
  const int delta = Text().Paragraph(p).Start - start;
  if (delta > 0) {
    layout_->Rebase(p, delta, runs);
    clipped_ = p;
  }
}

TParagraph TRichEdit::ParagraphAt(int cp) {
  const std::size_t p = paragraphFor(cp, false);
  // Its mark is known only once it is settled.
  if (stream_)
    while (p >= stream_->reader->SettledParagraphs() && readMore()) {
    }
  return Text().Paragraph(p);
}

void TRichEdit::LoadFromString(std::string_view rtf) {
  Assign(ReadRtf(rtf, defaultCodePage_));
}

namespace {
// The rest of the stream, read in large blocks.
std::string readAll(std::istream& in) {
  std::string bytes;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0)
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  return bytes;
}
} // namespace

void TRichEdit::LoadFromStream(std::istream& in) {
  std::string bytes = readAll(in);
  if (in.bad())
    throw std::runtime_error("Cannot read the rich text stream");
  LoadFromString(bytes);
}

void TRichEdit::LoadFromFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("Cannot open file \"" + path.string() + "\": " + std::strerror(errno));
  std::string bytes = readAll(in);
  if (in.bad())
    throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  LoadFromString(bytes);
}

void TRichEdit::Clear() {
  Assign(TRtfReadResult{});
}

int TRichEdit::GetTextLength() const {
  return stream_ ? streamLength_ : text_.TextLength();
}

void TRichEdit::SetPixelsPerInch(int ppi) {
  if (ppi <= 0 || ppi == ppi_)
    return;
  ppi_ = ppi;
  layout_.reset();
}

const std::vector<TLaidOutLine>& TRichEdit::LastLines() const {
  return lastLines_;
}

namespace {

TLogFont logFontOf(const TCharFormat& f, int ppi) {
  TFont font;
  font.Name = f.FaceName;
  font.Size = std::max(1, (f.SizeHalfPoints + 1) / 2);
  font.Style = f.Style;
  font.Charset = f.Charset;
  TLogFont lf = LogFontOf(font, ppi);
  lf.Height = -std::max(1, static_cast<int>((static_cast<long long>(f.SizeHalfPoints) * ppi + 72) / 144));
  return lf;
}

// Draws one placed line: backgrounds first, then the text in runs of one format between tabs.
class TLineDrawer {
public:
  TLineDrawer(TMetafileCanvas& canvas, TRichEditLayout& layout) : c_(canvas), layout_(layout) {
    c_.SetBkMode(TRANSPARENT);
    c_.SetTextAlign(TA_TOP | TA_LEFT);
  }

  void Draw(const std::vector<TPlacedChar>& chars, std::size_t from, std::size_t to, int originX, int top,
            int lineHeight, int lineAscent) {
    for (std::size_t i = from; i < to;) {
      std::size_t j = i;
      while (j < to && chars[j].format == chars[i].format)
        ++j;
      const TCharFormat& f = *chars[i].format;
      if (f.BackColor != clNone) {
        int x1 = originX + chars[i].x, x2 = originX + chars[j - 1].x + chars[j - 1].advance;
        if (x2 > x1)
          c_.FillRect(TRect{x1, top, x2, top + lineHeight}, TBrush{ColorToRGBSafe(f.BackColor)});
      }
      i = j;
    }
    for (std::size_t i = from; i < to;) {
      if (chars[i].ch == chTab || chars[i].ch == chLineBreak) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < to && chars[j].format == chars[i].format && chars[j].ch != chTab &&
             chars[j].ch != chLineBreak)
        ++j;
      text(chars, i, j, originX, top, lineAscent);
      i = j;
    }
  }

private:
  static TColor ColorToRGBSafe(TColor c) { return IsSystemColor(c) ? ColorToRGB(c) : c; }

  // Formats are shared by the characters that use them, and highlighted text takes turns among a
  // few: each keeps its font.
  const TLogFont& logFontFor(const TCharFormat& f) {
    for (const auto& [format, lf] : fonts_)
      if (format == &f)
        return lf;
    constexpr std::size_t kFonts = 64;
    if (fonts_.size() >= kFonts)
      fonts_.clear();
    fonts_.emplace_back(&f, logFontOf(f, layout_.Ppi()));
    return fonts_.back().second;
  }

  void text(const std::vector<TPlacedChar>& chars, std::size_t i, std::size_t j, int originX, int top,
            int lineAscent) {
    const TCharFormat& f = *chars[i].format;
    if (&f != fontFor_) {
      const TLogFont& lf = logFontFor(f);
      if (!haveFont_ || !(lf == font_)) {
        c_.SelectFont(lf);
        font_ = lf;
      }
      fontFor_ = &f;
      haveFont_ = true;
    }
    TColor color = ColorToRGBSafe(f.Color);
    if (!haveColor_ || color != color_) {
      c_.SetTextColor(color);
      color_ = color;
      haveColor_ = true;
    }
    s_.resize(j - i);
    dx_.resize(j - i);
    for (std::size_t k = i; k < j; ++k) {
      s_[k - i] = chars[k].ch;
      dx_[k - i] = chars[k].advance;
    }
    int ascent = layout_.FaceOf(f).Metrics().Ascent;
    c_.ExtTextOutW(originX + chars[i].x, top + lineAscent - ascent, 0, nullptr, s_, dx_);
  }

  TMetafileCanvas& c_;
  TRichEditLayout& layout_;
  TLogFont font_;                        // selected
  const TCharFormat* fontFor_ = nullptr; // the format whose font is selected
  std::vector<std::pair<const TCharFormat*, TLogFont>> fonts_;
  bool haveFont_ = false;
  std::u16string s_; // reused for every run
  std::vector<int> dx_;
  TColor color_ = 0;
  bool haveColor_ = false;
};

} // namespace

int TRichEdit::FormatRange(TFormatRange* fr, bool render) {
  if (!fr) {
    layout_.reset();
    return 0;
  }
  const int len = GetTextLength();
  const int cpMin = std::clamp(fr->chrg.cpMin, 0, len);
  const int cpMax = (fr->chrg.cpMax < 0 || fr->chrg.cpMax > len) ? len : std::max(cpMin, fr->chrg.cpMax);
  // First, as going back in an opened file reads it anew and drops the layout.
  std::size_t p = paragraphFor(cpMin, true);

  TMetafileCanvas* target = fr->hdcTarget ? fr->hdcTarget : fr->hdc;
  int ppi = target ? target->Ppi() : ppi_;
  auto makeLayout = [&] {
    if (!layout_ || layout_->Ppi() != ppi) {
      layout_ = std::make_unique<TRichEditLayout>(Text(), ppi);
      if (stream_)
        layout_->SetMoreText([this] { return readMore(); });
    }
    layout_->SetWidth(layout_->TwipsToPixels(fr->rc.right) - layout_->TwipsToPixels(fr->rc.left));
  };
  makeLayout();
  // A paragraph whose beginning is gone can only be laid out again from the file's start.
  if (p == clipped_ && layout_->KeptFrom(p) < 0) {
    restartStream();
    p = paragraphFor(cpMin, true);
    makeLayout();
  }
  TRichEditLayout& L = *layout_;
  const TRect rc = fr->rc;
  lastLines_.clear();

  std::optional<TLineDrawer> drawer;
  if (render && fr->hdc)
    drawer.emplace(*fr->hdc, L);
  const int originX = L.TwipsToPixels(rc.left);

  long long y = rc.top; // twips
  int result = cpMax;
  bool placed = false;
  L.ReleaseBefore(p, cpMin);
  if (stream_)
    clipTo(p);
  std::size_t li = L.LineAt(p, cpMin);
  std::vector<TPlacedChar> chars;
  bool stop = false;
  while (!stop && haveParagraph(p)) {
    for (;; ++li) {
      const TLineLayout* line = L.Line(p, li);
      if (!line)
        break;
      if (placed && line->cpFirst >= cpMax) {
        stop = true;
        break;
      }
      int before = (li == 0 && line->cpFirst >= cpMin) ? line->spaceBefore : 0;
      int h = L.PixelsToTwips(line->height());
      // A line taller than the whole rectangle still goes on a page of its own, so the caller's
      // page loop always moves on.
      if (placed && y + before + h > rc.bottom) {
        result = std::max(cpMin, line->cpFirst);
        stop = true;
        break;
      }
      long long top = y + before;
      int first = std::max(cpMin, line->cpFirst);
      lastLines_.push_back({first, line->cpLimit, static_cast<int>(top), h,
                            static_cast<int>(top) + L.PixelsToTwips(line->ascent),
                            rc.left + L.PixelsToTwips(line->indent)});
      L.Place(p, *line, chars);
      std::size_t from = static_cast<std::size_t>(first - line->cpFirst);
      std::size_t to = std::min(chars.size(), static_cast<std::size_t>(std::max(0, cpMax - line->cpFirst)));
      if (from < to) {
        lastLines_.back().left = rc.left + L.PixelsToTwips(chars[from].x);
        if (drawer)
          drawer->Draw(chars, from, to, originX, L.TwipsToPixels(static_cast<int>(top)), line->height(),
                       line->ascent);
      }
      y = top + h + (line->last ? line->spaceAfter : 0);
      placed = true;
      if (line->cpLimit >= cpMax) {
        stop = true;
        break;
      }
    }
    if (stop)
      break;
    // Only now: laying the lines out may have read on and moved the held text.
    const TParagraph para = Text().Paragraph(p);
    if (para.PageBreak && para.HasEnd && para.Start + para.Length() < cpMax) {
      result = para.Start + para.Length();
      break;
    }
    ++p;
    li = 0;
  }
  fr->rc.bottom = static_cast<int>(std::min<long long>(y, INT32_MAX));
  return result;
}

} // namespace qb
