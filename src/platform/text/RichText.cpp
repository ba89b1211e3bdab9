#include "platform/text/RichText.h"

#include <algorithm>

namespace qb {

int TParagraph::TextLength() const {
  std::size_t n = 0;
  for (const TTextRun& r : Runs)
    n += r.Text.size();
  return static_cast<int>(n);
}

void TRichText::Renumber() {
  if (Paragraphs.empty())
    Paragraphs.emplace_back();
  int cp = 0;
  for (TParagraph& p : Paragraphs) {
    p.Start = cp;
    cp += p.Length();
  }
  length_ = cp;
}

std::size_t TRichText::ParagraphAt(int cp) const {
  if (Paragraphs.empty())
    return 0;
  auto it = std::upper_bound(Paragraphs.begin(), Paragraphs.end(), cp,
                             [](int v, const TParagraph& p) { return v < p.Start; });
  if (it == Paragraphs.begin())
    return 0;
  return static_cast<std::size_t>(it - Paragraphs.begin()) - 1;
}

std::u16string TRichText::PlainText() const {
  std::u16string s;
  for (const TParagraph& p : Paragraphs) {
    for (const TTextRun& r : p.Runs)
      s += r.Text;
    if (p.HasEnd)
      s.push_back(chParaEnd);
  }
  return s;
}

} // namespace qb
