/*
 * Holds a document as one character store with run and paragraph records that index into it, and
 * builds it front to back. Append adds characters and runs after heldEnd_, EndParagraph turns them
 * into a paragraph record, and Close or Finish settles what is left open. Positions and indices
 * count from the start of the whole document, so a store access first subtracts charBase_,
 * runBase_ or paraBase_, and dropping text at the front raises these to match.
 */
#include "platform/text/RichText.h"

#include <algorithm>
#include <functional>

namespace qb {

using richtext::TParaRecord;
using richtext::TRunRecord;

TRichText::TRichText() {
  charFormats_.emplace_back();
  paraFormats_.emplace_back();
  paras_.push_back(TParaRecord{0, 0, 0, 0, false, false});
}

std::uint32_t TRichText::textEnd(std::size_t paragraph) const {
  const std::size_t k = paragraph - paraBase_;
  if (k >= paras_.size())
    return charsEnd(); // the open one
  const std::uint32_t next = k + 1 < paras_.size() ? paras_[k + 1].Start : heldEnd_;
  return next - (paras_[k].HasEnd ? 1 : 0);
}

TParagraph TRichText::Paragraph(std::size_t i) const {
  const std::size_t k = i - paraBase_;
  // Until the text is closed the last ended paragraph counts as open too, since Close may still
  // take its mark: with 5 ended, both 4 and 5 are open.
  const bool open = !closed_ && i + 1 >= endedCount();
  if (k >= paras_.size()) {
    const std::uint32_t end = charsEnd();
    return TParagraph{
        paraFormats_[openFormat_],
        charFormats_[openEndFormat_],
        TRunRange(*this, runs_.data() + (heldRuns_ - runBase_), runBase_ + runs_.size() - heldRuns_, end),
        std::u16string_view(chars_.data() + (heldEnd_ - charBase_), end - heldEnd_),
        false,
        false,
        static_cast<int>(heldEnd_),
        true};
  }
  const TParaRecord& p = paras_[k];
  const std::uint32_t end = textEnd(i);
  // The last ended paragraph stops at heldRuns_, as runs_ may already hold runs of the one being
  // written.
  const std::uint32_t runEnd = k + 1 < paras_.size() ? paras_[k + 1].FirstRun : heldRuns_;
  return TParagraph{paraFormats_[p.Format],
                    charFormats_[p.EndFormat],
                    TRunRange(*this, runs_.data() + (p.FirstRun - runBase_), runEnd - p.FirstRun, end),
                    std::u16string_view(chars_.data() + (p.Start - charBase_), end - p.Start),
                    p.HasEnd,
                    p.PageBreak,
                    static_cast<int>(p.Start),
                    open};
}

std::size_t TRichText::ParagraphAt(int cp) const {
  // Widened so that a negative cp stays below the unsigned position instead of wrapping to a large
  // one.
  if (openShown_ && static_cast<long long>(cp) >= heldEnd_)
    return endedCount();
  // Finds the first paragraph that starts after cp; the one before it holds cp. With starts 0, 4
  // and 9, cp 4 stops at 9 and gives the second paragraph.
  auto it = std::upper_bound(paras_.begin(), paras_.end(), cp, [](int v, const TParaRecord& p) {
    return static_cast<long long>(v) < static_cast<long long>(p.Start);
  });
  if (it == paras_.begin())
    return paraBase_;
  return paraBase_ + static_cast<std::size_t>(it - paras_.begin()) - 1;
}

void TRichText::DropBefore(std::size_t paragraph) {
  if (paragraph <= paraBase_ || paras_.empty())
    return;
  std::size_t k = paragraph - paraBase_;
  if (k >= paras_.size() && openShown_) {
    // All ended ones: the open paragraph, long by what the counting found, keeps their marks.
    chars_.erase_front(heldEnd_ - charBase_);
    runs_.erase_front(heldRuns_ - runBase_);
    paraBase_ += paras_.size();
    paras_.clear();
    charBase_ = heldEnd_;
    runBase_ = heldRuns_;
    return;
  }
  // The last ended paragraph stays: the builder may still take its mark back.
  k = std::min(k, paras_.size() - 1);
  const TParaRecord first = paras_[k];
  chars_.erase_front(first.Start - charBase_);
  runs_.erase_front(first.FirstRun - runBase_);
  paras_.erase_front(k);
  charBase_ = first.Start;
  runBase_ = first.FirstRun;
  paraBase_ += k;
}

std::size_t TRichText::ClipFront(std::uint32_t cp) {
  const bool open = paras_.empty();
  if (open && !openShown_)
    return 0;
  const std::uint32_t start = open ? heldEnd_ : paras_[0].Start;
  const std::uint32_t end = open ? charsEnd() : textEnd(paraBase_);
  const std::uint32_t firstRun = open ? heldRuns_ : paras_[0].FirstRun;
  const std::uint32_t runEnd = open ? runBase_ + static_cast<std::uint32_t>(runs_.size())
                                    : (paras_.size() > 1 ? paras_[1].FirstRun : heldRuns_);
  // Only inside the text, so the paragraph keeps a character and its place.
  if (cp <= start || cp >= end || firstRun >= runEnd)
    return 0;
  // The run holding cp: the last one of the paragraph starting at or before it.
  std::uint32_t r = firstRun;
  // With runs at 10, 14 and 20 and cp 16, this stops at the run of 14, which then starts at 16;
  // one run is dropped and 1 returned.
  while (r + 1 < runEnd && runs_[r + 1 - runBase_].Start <= cp)
    ++r;
  chars_.erase_front(cp - charBase_);
  runs_.erase_front(r - runBase_);
  charBase_ = cp;
  runBase_ = r;
  runs_[0].Start = cp;
  // The paragraph's own start has to move with the bases, or offsets taken from it would fall
  // before the stores.
  if (open) {
    heldEnd_ = cp;
    heldRuns_ = r;
  } else {
    paras_[0].Start = cp;
    paras_[0].FirstRun = r;
  }
  return r - firstRun;
}

std::size_t TRichText::MemoryBytes() const {
  std::size_t n = chars_.capacity_bytes() + runs_.capacity_bytes() + paras_.capacity_bytes();
  n += charFormats_.size() * (sizeof(TCharFormat) + 16);
  for (const TParaFormat& f : paraFormats_)
    n += sizeof(TParaFormat) + f.Tabs.capacity() * sizeof(int);
  return n;
}

namespace {
void hashMix(std::size_t& h, std::size_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}
} // namespace

// Has to agree with operator==: equal formats must hash alike. A field left out here would only
// add collisions.
std::size_t TRichTextBuilder::TCharFormatHash::operator()(const TCharFormat& f) const {
  std::size_t h = std::hash<std::string>()(f.FaceName);
  hashMix(h, static_cast<std::size_t>(f.SizeHalfPoints));
  hashMix(h, static_cast<std::size_t>(f.Style));
  hashMix(h, static_cast<std::size_t>(f.Charset));
  hashMix(h, static_cast<std::size_t>(f.Color));
  hashMix(h, static_cast<std::size_t>(f.BackColor));
  return h;
}

std::size_t TRichTextBuilder::TParaFormatHash::operator()(const TParaFormat& f) const {
  std::size_t h = static_cast<std::size_t>(f.Alignment);
  for (int v : {f.LeftIndent, f.RightIndent, f.FirstIndent, f.SpaceBefore, f.SpaceAfter})
    hashMix(h, static_cast<std::size_t>(v));
  for (int t : f.Tabs)
    hashMix(h, static_cast<std::size_t>(t));
  return h;
}

TRichTextBuilder::TRichTextBuilder(std::size_t expectedChars) {
  // A default text has one empty paragraph; here a record appears only when a paragraph ends, so
  // it is removed.
  text_.paras_.clear();
  text_.closed_ = false;
  // Registers the default formats under index 0, so interning them again finds that entry and
  // lastParaFmt_ is valid from the start.
  charIndex_.emplace(text_.charFormats_.front(), 0);
  paraIndex_.emplace(text_.paraFormats_.front(), 0);
  // Reserved room that is never written costs address space, not memory; Finish trims it.
  text_.chars_.reserve(expectedChars);
}

TRichTextBuilder::TRichTextBuilder(TCountOnly) : TRichTextBuilder(0) {
  countOnly_ = true;
}

std::uint32_t TRichTextBuilder::Intern(const TCharFormat& f) {
  auto [it, added] = charIndex_.try_emplace(f, static_cast<std::uint32_t>(text_.charFormats_.size()));
  if (added)
    text_.charFormats_.push_back(f);
  return it->second;
}

std::uint32_t TRichTextBuilder::Intern(const TParaFormat& f) {
  // Paragraphs mostly repeat the one before.
  if (text_.paraFormats_[lastParaFmt_] == f)
    return lastParaFmt_;
  auto [it, added] = paraIndex_.try_emplace(f, static_cast<std::uint32_t>(text_.paraFormats_.size()));
  if (added)
    text_.paraFormats_.push_back(f);
  lastParaFmt_ = it->second;
  return it->second;
}

void TRichTextBuilder::Append(std::u16string_view s, std::uint32_t charFormat) {
  if (s.empty())
    return;
  if (!countOnly_) {
    auto& runs = text_.runs_;
    // The first test is true while the open paragraph has no run, so runs do not cross paragraphs
    // and back() is not asked of an empty array. Appending ab and c in format 1, then d in format
    // 2, leaves runs at 0 and 3.
    if (text_.runBase_ + runs.size() == text_.heldRuns_ || runs.back().Format != charFormat)
      runs.push_back(TRunRecord{end_, charFormat});
    text_.chars_.append(s.data(), s.size());
  }
  end_ += static_cast<std::uint32_t>(s.size());
}

void TRichTextBuilder::ShowOpen(const TParaFormat& format, const TCharFormat& endFormat) {
  text_.openFormat_ = Intern(format);
  text_.openEndFormat_ = Intern(endFormat);
  text_.openShown_ = true;
}

std::size_t TRichTextBuilder::DropBefore(std::size_t paragraph, std::uint32_t cp) {
  text_.DropBefore(paragraph);
  // The drop can stop short to keep the last ended paragraph; clipping then would work on a
  // different paragraph than the caller means.
  return text_.FirstParagraph() == paragraph ? text_.ClipFront(cp) : 0;
}

void TRichTextBuilder::noteLength(std::uint32_t paraFormat, std::uint32_t endFormat) {
  if (countOnly_ && end_ - text_.heldEnd_ >= kLongParagraph)
    long_.push_back({text_.endedCount(), text_.paraFormats_[paraFormat], text_.charFormats_[endFormat]});
}

void TRichTextBuilder::EndParagraph(std::uint32_t paraFormat, std::uint32_t endFormat, bool pageBreak) {
  // Must come before heldEnd_ and the paragraph count move, since it takes the length and index of
  // the open paragraph from them.
  noteLength(paraFormat, endFormat);
  if (countOnly_) {
    // No record is kept, so raising paraBase_ is what counts the paragraph, and charBase_ follows
    // the end because no characters are held.
    ++text_.paraBase_;
    text_.charBase_ = ++end_;
  } else {
    text_.paras_.push_back(
        TParaRecord{text_.heldEnd_, text_.heldRuns_, paraFormat, endFormat, true, pageBreak});
    text_.chars_.push_back(chParaEnd);
    ++end_;
    text_.heldRuns_ = text_.runBase_ + static_cast<std::uint32_t>(text_.runs_.size());
  }
  text_.heldEnd_ = end_;
  text_.openShown_ = false;
  lastPageBreak_ = pageBreak;
}

void TRichTextBuilder::Close(std::uint32_t paraFormat, std::uint32_t endFormat) {
  auto& paras = text_.paras_;
  // A text of ab and one ordinary mark arrives with end_ 3 and nothing open: the mark goes, the
  // length becomes 2 and no empty paragraph is added.
  if (OpenParagraphEmpty() && text_.endedCount() > 0 && !lastPageBreak_) {
    --end_;
    if (!countOnly_ && !paras.empty()) {
      paras.back().HasEnd = false;
      text_.chars_.pop_back();
    }
  } else {
    noteLength(paraFormat, endFormat);
    if (countOnly_) {
      ++text_.paraBase_;
    } else {
      paras.push_back(TParaRecord{text_.heldEnd_, text_.heldRuns_, paraFormat, endFormat, false, false});
      text_.heldRuns_ = text_.runBase_ + static_cast<std::uint32_t>(text_.runs_.size());
    }
  }
  text_.heldEnd_ = end_;
  if (countOnly_)
    text_.charBase_ = end_;
  text_.openShown_ = false;
  text_.closed_ = true;
  // Trimming may move the stores, so views taken from Text() before this have to be taken again.
  text_.chars_.shrink_to_fit();
  text_.runs_.shrink_to_fit();
  paras.shrink_to_fit();
}

TRichText TRichTextBuilder::Finish(std::uint32_t paraFormat, std::uint32_t endFormat) {
  Close(paraFormat, endFormat);
  return std::move(text_);
}

} // namespace qb
