#pragma once
// Line breaking and pagination of a TRichText. Lines are measured in pixels of the reference device
// and cached per paragraph, so laying out page after page never measures an earlier page again;
// the lines of pages already returned are released, so the cache holds about a page.
#include "platform/gfx/Fonts.h"
#include "platform/text/RichEdit.h"
#include "platform/text/RichText.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qb {

// A position inside a paragraph: the run holding it and its index from the paragraph's start.
struct TRunCursor {
  std::size_t run = 0;
  std::size_t index = 0;
};

struct TLineLayout {
  int cpFirst = 0;                     // absolute positions
  int cpLimit = 0;                     // past the line's last character, its break or paragraph mark included
  TRunCursor start;                    // where the line's first character is in the paragraph's runs
  int ascent = 0;                      // pixels
  int descent = 0;                     // pixels
  int width = 0;                       // pixels from the indent to the end of the last visible character
  int indent = 0;                      // pixels from the rectangle's left edge to the first character
  int spaceBefore = 0, spaceAfter = 0; // twips: the paragraph's, on its first and last line
  bool last = false;                   // last line of its paragraph
  int height() const { return ascent + descent; }
};

// One character of a line, placed: x in pixels from the rectangle's left edge, its advance.
struct TPlacedChar {
  char16_t ch = 0;
  const TCharFormat* format = nullptr;
  int x = 0;
  int advance = 0;
};

class TRichEditLayout {
public:
  TRichEditLayout(const TRichText& text, int ppi);

  // Pixels of the line box; a new width drops the cache.
  void SetWidth(int widthPixels);
  int Width() const { return width_; }
  int Ppi() const { return ppi_; }

  // Line `index` of the paragraph, laying out only as far as needed; nullptr past its last line.
  const TLineLayout* Line(std::size_t paragraph, std::size_t index);
  // Index of the paragraph's line holding cp.
  std::size_t LineAt(std::size_t paragraph, int cp);
  // Forgets the paragraphs before this one and its lines before the one LineAt(paragraph, cp)
  // finds; asking for them again lays them out anew.
  void ReleaseBefore(std::size_t paragraph, int cp);

  // Reads more of an Open paragraph's text; false when no more can come. Without it an Open
  // paragraph is laid out as far as it goes.
  void SetMoreText(std::function<bool()> more) { more_ = std::move(more); }
  // The position of the first line kept for the paragraph; -1 when none is.
  int KeptFrom(std::size_t paragraph) const;
  // The text dropped the paragraph's characters before its first kept line, delta of them, and
  // its first `runs` runs: the kept lines move to match.
  void Rebase(std::size_t paragraph, int delta, std::size_t runs);

  // The characters of the line with their x and advance (tabs at their stops, alignment applied),
  // its paragraph mark left out, into out (replaced).
  void Place(std::size_t paragraph, const TLineLayout& line, std::vector<TPlacedChar>& out);

  const TFontFace& FaceOf(const TCharFormat& f);
  int TwipsToPixels(int twips) const;
  int PixelsToTwips(int pixels) const;

private:
  struct TParaState {
    std::vector<TLineLayout> lines; // from line `dropped` on
    std::size_t dropped = 0;        // lines released before lines.front()
    TRunCursor next;
    int nextIndex = 0; // characters of the paragraph already on lines
    bool done = false;
  };
  struct TFaceEntry {
    std::string faceName;
    int sizeHalfPoints;
    TFontStyles style;
    TFontCharset charset;
    TFontFacePtr face;
  };
  TParaState& state(std::size_t paragraph);
  enum class TLay { Laid, Done, NeedMore };
  TLay layLine(std::size_t paragraph, bool lastText);
  bool layNextLine(std::size_t paragraph);
  int nextTab(const TParaFormat& f, int xPixels) const;
  int rightEdge(const TParaFormat& f) const;

  const TRichText& text_;
  int ppi_;
  int width_ = -1;
  std::deque<TParaState> paras_; // paragraphs base_, base_ + 1, ...
  std::size_t base_ = 0;
  const TCharFormat* lastFormat_ = nullptr;
  const TFontFace* lastFace_ = nullptr;
  std::vector<TFaceEntry> faces_; // a document uses a handful of fonts
  std::function<bool()> more_;
};

} // namespace qb
