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

namespace qb {

TRichEdit::TRichEdit() : defaultCodePage_(AnsiCodePage()) {
  Clear();
}
TRichEdit::~TRichEdit() = default;

void TRichEdit::Assign(TRtfReadResult&& r) {
  layout_.reset();
  lastLines_.clear();
  text_ = std::move(r.Text);
  report_ = std::move(r.Report);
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
  return text_.TextLength();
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

  static bool sameFont(const TCharFormat& a, const TCharFormat& b) {
    return a.SizeHalfPoints == b.SizeHalfPoints && a.Style == b.Style && a.Charset == b.Charset &&
           a.FaceName == b.FaceName;
  }

  void text(const std::vector<TPlacedChar>& chars, std::size_t i, std::size_t j, int originX, int top,
            int lineAscent) {
    const TCharFormat& f = *chars[i].format;
    if (!haveFont_ || !sameFont(f, fontFormat_)) {
      TLogFont lf = logFontOf(f, layout_.Ppi());
      if (!haveFont_ || !(lf == font_)) {
        c_.SelectFont(lf);
        font_ = std::move(lf);
      }
      fontFormat_ = f;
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
  TLogFont font_;
  TCharFormat fontFormat_; // the format font_ was made for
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
  TMetafileCanvas* target = fr->hdcTarget ? fr->hdcTarget : fr->hdc;
  int ppi = target ? target->Ppi() : ppi_;
  if (!layout_ || layout_->Ppi() != ppi)
    layout_ = std::make_unique<TRichEditLayout>(text_, ppi);
  TRichEditLayout& L = *layout_;

  const int len = GetTextLength();
  const int cpMin = std::clamp(fr->chrg.cpMin, 0, len);
  const int cpMax = (fr->chrg.cpMax < 0 || fr->chrg.cpMax > len) ? len : std::max(cpMin, fr->chrg.cpMax);
  const TRect rc = fr->rc;
  L.SetWidth(L.TwipsToPixels(rc.right) - L.TwipsToPixels(rc.left));
  lastLines_.clear();

  std::optional<TLineDrawer> drawer;
  if (render && fr->hdc)
    drawer.emplace(*fr->hdc, L);
  const int originX = L.TwipsToPixels(rc.left);

  long long y = rc.top; // twips
  int result = cpMax;
  bool placed = false;
  std::size_t p = text_.ParagraphAt(cpMin);
  L.ReleaseBefore(p, cpMin);
  std::size_t li = L.LineAt(p, cpMin);
  std::vector<TPlacedChar> chars;
  bool stop = false;
  while (!stop && p < text_.ParagraphCount()) {
    const TParagraph para = text_.Paragraph(p);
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
