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
  const TParaRecord& p = paras_[paragraph];
  const std::size_t next = paragraph + 1 < paras_.size() ? paras_[paragraph + 1].Start : chars_.size();
  return static_cast<std::uint32_t>(next - (p.HasEnd ? 1 : 0));
}

TParagraph TRichText::Paragraph(std::size_t i) const {
  const TParaRecord& p = paras_[i];
  const std::uint32_t end = textEnd(i);
  const std::size_t runEnd = i + 1 < paras_.size() ? paras_[i + 1].FirstRun : runs_.size();
  return TParagraph{paraFormats_[p.Format],
                    charFormats_[p.EndFormat],
                    TRunRange(*this, runs_.data() + p.FirstRun, runEnd - p.FirstRun, end),
                    std::u16string_view(chars_.data() + p.Start, end - p.Start),
                    p.HasEnd,
                    p.PageBreak,
                    static_cast<int>(p.Start)};
}

std::size_t TRichText::ParagraphAt(int cp) const {
  auto it = std::upper_bound(paras_.begin(), paras_.end(), cp, [](int v, const TParaRecord& p) {
    return static_cast<long long>(v) < static_cast<long long>(p.Start);
  });
  if (it == paras_.begin())
    return 0;
  return static_cast<std::size_t>(it - paras_.begin()) - 1;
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
  text_.paras_.clear();
  charIndex_.emplace(text_.charFormats_.front(), 0);
  paraIndex_.emplace(text_.paraFormats_.front(), 0);
  // Reserved room that is never written costs address space, not memory; Finish trims it.
  text_.chars_.reserve(expectedChars);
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
  auto& runs = text_.runs_;
  if (runs.size() == openRun_ || runs.back().Format != charFormat)
    runs.push_back(TRunRecord{static_cast<std::uint32_t>(text_.chars_.size()), charFormat});
  text_.chars_.append(s.data(), s.size());
}

void TRichTextBuilder::EndParagraph(std::uint32_t paraFormat, std::uint32_t endFormat, bool pageBreak) {
  text_.paras_.push_back(TParaRecord{openStart_, openRun_, paraFormat, endFormat, true, pageBreak});
  text_.chars_.push_back(chParaEnd);
  openStart_ = static_cast<std::uint32_t>(text_.chars_.size());
  openRun_ = static_cast<std::uint32_t>(text_.runs_.size());
}

TRichText TRichTextBuilder::Finish(std::uint32_t paraFormat, std::uint32_t endFormat) {
  auto& paras = text_.paras_;
  if (OpenParagraphEmpty() && !paras.empty() && !paras.back().PageBreak) {
    paras.back().HasEnd = false;
    text_.chars_.pop_back();
  } else {
    paras.push_back(TParaRecord{openStart_, openRun_, paraFormat, endFormat, false, false});
  }
  text_.chars_.shrink_to_fit();
  text_.runs_.shrink_to_fit();
  paras.shrink_to_fit();
  return std::move(text_);
}

} // namespace qb
