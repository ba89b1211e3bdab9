#include "platform/text/RichEditLayout.h"

#include <algorithm>

namespace qb {

namespace {

bool isSpace(char16_t c) {
  return c == u' ' || c == chTab;
}

// Walks a paragraph's characters, keeping the format of the run it is in.
class TCharIt {
public:
  TCharIt(const TParagraph& p, TRunCursor c) : p_(&p), s_(p.Text.data()), n_(p.Text.size()), c_(c) { load(); }
  bool atEnd() const { return c_.index >= n_; }
  const TRunCursor& cursor() const { return c_; }
  char16_t ch() const { return s_[c_.index]; }
  const TCharFormat* format() const { return format_; }
  // The code point to measure: a surrogate pair's whole on its high half, 0 on its low half (a pair
  // is one only inside a run).
  char32_t code() const {
    const std::size_t i = c_.index;
    char16_t c = s_[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < runEnd_ && s_[i + 1] >= 0xDC00 && s_[i + 1] <= 0xDFFF)
      return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s_[i + 1] - 0xDC00);
    if (c >= 0xDC00 && c <= 0xDFFF && i > runStart_ && s_[i - 1] >= 0xD800 && s_[i - 1] <= 0xDBFF)
      return 0;
    return c;
  }
  void next() {
    if (++c_.index >= runEnd_)
      load();
  }

private:
  // Finds the run holding the cursor's character. A cursor taken at the end of the text held of a
  // paragraph still being read points past its last run; the text read since may have gone on in
  // that run or in new ones.
  void load() {
    const TRunRange& runs = p_->Runs;
    if (runs.empty())
      return;
    const std::uint32_t base = static_cast<std::uint32_t>(p_->Start);
    c_.run = std::min(c_.run, runs.size() - 1);
    while (c_.run > 0 && c_.index < runs.StartOf(c_.run) - base)
      --c_.run;
    while (c_.run + 1 < runs.size() && c_.index >= runs.EndOf(c_.run) - base)
      ++c_.run;
    runStart_ = runs.StartOf(c_.run) - base;
    runEnd_ = runs.EndOf(c_.run) - base;
    format_ = &runs.FormatOf(c_.run);
  }
  const TParagraph* p_;
  const char16_t* s_;
  std::size_t n_;
  TRunCursor c_;
  std::size_t runStart_ = 0, runEnd_ = 0;
  const TCharFormat* format_ = nullptr;
};

} // namespace

TRichEditLayout::TRichEditLayout(const TRichText& text, int ppi) : text_(text), ppi_(ppi > 0 ? ppi : 96) {}

void TRichEditLayout::SetWidth(int widthPixels) {
  widthPixels = std::max(1, widthPixels);
  if (widthPixels == width_)
    return;
  width_ = widthPixels;
  paras_.clear();
}

TRichEditLayout::TParaState& TRichEditLayout::state(std::size_t paragraph) {
  // Pages are laid out forwards: a paragraph before the kept ones, or past a gap after them,
  // starts the cache afresh there.
  if (paras_.empty() || paragraph < base_ || paragraph > base_ + paras_.size()) {
    paras_.clear();
    base_ = paragraph;
  }
  if (paragraph == base_ + paras_.size())
    paras_.emplace_back();
  return paras_[paragraph - base_];
}

void TRichEditLayout::ReleaseBefore(std::size_t paragraph, int cp) {
  while (!paras_.empty() && base_ < paragraph) {
    paras_.pop_front();
    ++base_;
  }
  if (paras_.empty() || paragraph != base_)
    return;
  TParaState& st = paras_.front();
  // The line LineAt finds for cp stays: the last one starting at or before it.
  std::size_t n = 0;
  while (n + 1 < st.lines.size() && st.lines[n + 1].cpFirst <= cp)
    ++n;
  st.lines.erase(st.lines.begin(), st.lines.begin() + static_cast<std::ptrdiff_t>(n));
  st.dropped += n;
}

int TRichEditLayout::TwipsToPixels(int twips) const {
  long long v = static_cast<long long>(twips) * ppi_;
  return static_cast<int>(v >= 0 ? (v + 720) / 1440 : -((-v + 720) / 1440));
}

int TRichEditLayout::PixelsToTwips(int pixels) const {
  return static_cast<int>(static_cast<long long>(pixels) * 1440 / ppi_);
}

const TFontFace& TRichEditLayout::FaceOf(const TCharFormat& f) {
  if (&f == lastFormat_)
    return *lastFace_;
  auto it = std::find_if(faces_.begin(), faces_.end(), [&](const TFaceEntry& e) {
    return e.sizeHalfPoints == f.SizeHalfPoints && e.style == f.Style && e.charset == f.Charset &&
           e.faceName == f.FaceName;
  });
  if (it == faces_.end()) {
    TFont font;
    font.Name = f.FaceName;
    font.Size = std::max(1, (f.SizeHalfPoints + 1) / 2);
    font.Style = f.Style;
    font.Charset = f.Charset;
    int em = static_cast<int>((static_cast<long long>(f.SizeHalfPoints) * ppi_ + 72) / 144);
    faces_.push_back(
        {f.FaceName, f.SizeHalfPoints, f.Style, f.Charset, GetFontFace(font, -std::max(1, em), ppi_)});
    it = faces_.end() - 1;
  }
  lastFormat_ = &f;
  lastFace_ = it->face.get();
  return *lastFace_;
}

int TRichEditLayout::nextTab(const TParaFormat& f, int x) const {
  for (int t : f.Tabs) {
    int px = TwipsToPixels(t);
    if (px > x)
      return px;
  }
  int step = std::max(1, TwipsToPixels(720));
  return (x / step + 1) * step;
}

int TRichEditLayout::rightEdge(const TParaFormat& f) const {
  return std::max(1, width_ - std::max(0, TwipsToPixels(f.RightIndent)));
}

int TRichEditLayout::KeptFrom(std::size_t paragraph) const {
  if (paras_.empty() || paragraph < base_ || paragraph >= base_ + paras_.size())
    return -1;
  const TParaState& st = paras_[paragraph - base_];
  return st.lines.empty() ? -1 : st.lines.front().cpFirst;
}

void TRichEditLayout::Rebase(std::size_t paragraph, int delta, std::size_t runs) {
  if (paras_.empty() || paragraph != base_)
    return;
  TParaState& st = paras_.front();
  auto move = [&](TRunCursor& c) {
    c.run -= runs;
    c.index -= static_cast<std::size_t>(delta);
  };
  for (TLineLayout& l : st.lines)
    move(l.start);
  move(st.next);
  st.nextIndex -= delta;
}

bool TRichEditLayout::layNextLine(std::size_t paragraph) {
  bool lastText = false;
  for (;;) {
    const TLay r = layLine(paragraph, lastText);
    if (r != TLay::NeedMore)
      return r == TLay::Laid;
    // A line is only known once the text past it is: read on, or take it as it stands.
    if (!more_ || !more_())
      lastText = true;
  }
}

TRichEditLayout::TLay TRichEditLayout::layLine(std::size_t paragraph, bool lastText) {
  TParaState& st = state(paragraph);
  if (st.done)
    return TLay::Done;
  const TParagraph p = text_.Paragraph(paragraph);
  const bool open = p.Open && !lastText;
  const TParaFormat& pf = p.Format;
  const int right = rightEdge(pf);
  const bool first = st.lines.empty() && st.dropped == 0;

  TLineLayout L;
  L.cpFirst = p.Start + st.nextIndex;
  L.start = st.next;
  L.indent = std::clamp(TwipsToPixels(pf.LeftIndent + (first ? pf.FirstIndent : 0)), 0, right - 1);
  if (first)
    L.spaceBefore = pf.SpaceBefore;

  TCharIt it(p, st.next);
  int x = L.indent, visible = L.indent;
  int count = 0;
  // The last place after a space or tab where the line may end, with the state there.
  int breakCount = -1, breakVisible = 0, breakAsc = 0, breakDesc = 0;
  TRunCursor breakCursor;
  int asc = 0, desc = 0;
  bool hardBreak = false;
  // The face and its metrics change with the run, not with the character.
  const TCharFormat* runFormat = nullptr;
  const TFontFace* runFace = nullptr;
  int faceAsc = 0, faceDesc = 0;
  bool broke = false;
  while (!it.atEnd()) {
    char16_t c = it.ch();
    // The other half of a pair decides its width.
    if (open && c >= 0xD800 && c <= 0xDBFF && it.cursor().index + 1 >= p.Text.size())
      return TLay::NeedMore;
    if (it.format() != runFormat) {
      runFormat = it.format();
      runFace = &FaceOf(*runFormat);
      faceAsc = runFace->Metrics().Ascent;
      faceDesc = runFace->Metrics().Descent;
    }
    const TFontFace& face = *runFace;
    if (c == chLineBreak) {
      asc = std::max(asc, faceAsc);
      desc = std::max(desc, faceDesc);
      ++count;
      it.next();
      hardBreak = true;
      broke = true;
      break;
    }
    char32_t code = it.code();
    int w = c == chTab ? nextTab(pf, x) - x : (code == 0 || c < 0x20 ? 0 : face.CharWidthW(code));
    // Spaces and tabs hang past the edge; anything else that overflows starts the next line.
    if (!isSpace(c) && x + w > right && count > 0 && code != 0) {
      if (breakCount > 0) {
        count = breakCount;
        visible = breakVisible;
        asc = breakAsc;
        desc = breakDesc;
        it = TCharIt(p, breakCursor);
      }
      broke = true;
      break;
    }
    asc = std::max(asc, faceAsc);
    desc = std::max(desc, faceDesc);
    x += w;
    ++count;
    it.next();
    if (isSpace(c)) {
      breakCount = count;
      breakVisible = visible;
      breakAsc = asc;
      breakDesc = desc;
      breakCursor = it.cursor();
    } else {
      visible = x;
    }
  }
  if (!broke && open)
    return TLay::NeedMore;
  if (count == 0) {
    const TFontMetrics& m = FaceOf(p.EndFormat).Metrics();
    asc = m.Ascent;
    desc = m.Descent;
  }
  L.ascent = asc;
  L.descent = desc;
  L.width = visible - L.indent;
  st.nextIndex += count;
  st.next = it.cursor();
  L.cpLimit = p.Start + st.nextIndex;
  // After a line break at the paragraph's end there is still one (empty) line to come.
  if (it.atEnd() && !hardBreak) {
    st.done = true;
    L.last = true;
    L.spaceAfter = pf.SpaceAfter;
    if (p.HasEnd)
      L.cpLimit += 1;
  }
  st.lines.push_back(L);
  return TLay::Laid;
}

const TLineLayout* TRichEditLayout::Line(std::size_t paragraph, std::size_t index) {
  TParaState* st = &state(paragraph);
  if (index < st->dropped)
    *st = TParaState{};
  while (st->dropped + st->lines.size() <= index) {
    if (!layNextLine(paragraph))
      return nullptr;
    st = &state(paragraph);
  }
  return &st->lines[index - st->dropped];
}

std::size_t TRichEditLayout::LineAt(std::size_t paragraph, int cp) {
  TParaState& st = state(paragraph);
  const int keptFrom =
      st.lines.empty() ? text_.Paragraph(paragraph).Start + st.nextIndex : st.lines.front().cpFirst;
  if (st.dropped > 0 && cp < keptFrom)
    st = TParaState{};
  while (!st.done && (st.lines.empty() || st.lines.back().cpLimit <= cp))
    layNextLine(paragraph);
  auto it = std::upper_bound(st.lines.begin(), st.lines.end(), cp,
                             [](int v, const TLineLayout& l) { return v < l.cpFirst; });
  return st.dropped + (it == st.lines.begin() ? 0 : static_cast<std::size_t>(it - st.lines.begin()) - 1);
}

void TRichEditLayout::Place(std::size_t paragraph, const TLineLayout& line, std::vector<TPlacedChar>& out) {
  const TParagraph p = text_.Paragraph(paragraph);
  const TParaFormat& pf = p.Format;
  int n = line.cpLimit - line.cpFirst - (line.last && p.HasEnd ? 1 : 0);
  // Sized once and written in place; the face is looked up per run, not per character.
  out.resize(static_cast<std::size_t>(std::max(0, n)));
  TCharIt it(p, line.start);
  int x = line.indent;
  const TCharFormat* runFormat = nullptr;
  const TFontFace* runFace = nullptr;
  std::size_t placed = 0;
  for (; placed < out.size() && !it.atEnd(); ++placed, it.next()) {
    char16_t c = it.ch();
    char32_t code = it.code();
    if (it.format() != runFormat) {
      runFormat = it.format();
      runFace = &FaceOf(*runFormat);
    }
    int w = c == chTab                                    ? nextTab(pf, x) - x
            : (c == chLineBreak || code == 0 || c < 0x20) ? 0
                                                          : runFace->CharWidthW(code);
    out[placed] = {c, runFormat, x, w};
    x += w;
  }
  out.resize(placed);
  int slack = std::max(0, rightEdge(pf) - line.indent - line.width);
  int offset = 0;
  if (pf.Alignment == TParaAlignment::paCenter)
    offset = slack / 2;
  if (pf.Alignment == TParaAlignment::paRight)
    offset = slack;
  if (pf.Alignment == TParaAlignment::paJustify && !line.last && !out.empty() &&
      out.back().ch != chLineBreak) {
    // Spread the slack over the inner spaces, the remainder a pixel at a time from the left.
    int lastVisible = static_cast<int>(out.size()) - 1;
    while (lastVisible >= 0 && isSpace(out[lastVisible].ch))
      --lastVisible;
    int spaces = 0;
    for (int k = 0; k < lastVisible; ++k)
      spaces += out[k].ch == u' ';
    int shift = 0, seen = 0;
    for (int k = 0; k <= lastVisible && spaces > 0; ++k) {
      out[k].x += shift;
      if (out[k].ch == u' ' && k < lastVisible) {
        int extra = slack / spaces + (seen < slack % spaces ? 1 : 0);
        out[k].advance += extra;
        shift += extra;
        ++seen;
      }
    }
  }
  for (TPlacedChar& pc : out)
    pc.x += offset;
}

} // namespace qb
