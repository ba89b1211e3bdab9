// Rich text laid out page by page: the control typesets each page into the current page's
// metafile canvas through its format-range request; a page the text runs past starts a new one.
#include "docengine/gtCstDocEng.h"

#include "docengine/gtCstDocEngInternals.h"

#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"
#include "platform/text/RichEdit.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace qb {

namespace {

// Pixels to twips as the control expects them: rounded to nearest (ties to even) first, then
// integer division.
int Twips(double px, int ppi) {
  return static_cast<int>(static_cast<std::int64_t>(std::nearbyint(px)) * 1440 / ppi);
}

// Whether text from pos on still needs a page: anything but the final paragraph mark alone does
// (the text length counts the marks of every paragraph that has one).
bool TextRemainsFrom(TRichEdit& control, int pos) {
  const int length = control.GetTextLength();
  if (pos >= length)
    return false;
  if (pos < length - 1)
    return true;
  const TParagraph para = control.ParagraphAt(pos);
  return !(para.HasEnd && pos == para.Start + para.TextLength());
}

} // namespace

void TgtCustomDocumentEngine::RenderDocument(TRichEdit& control, int startPosition, double left, double top,
                                             double right, double bottom, int endPosition,
                                             TColor backgroundColor) {
  if (!documentActive_)
    return;
  Guarded([&] {
    const int ppi = ScreenPPI();
    const TRect rc = TextAreaTwips(left, top, right, bottom);
    const TRect saved = rc;
    control.SetPixelsPerInch(ppi);
    TFormatRange fr;
    fr.hdc = fr.hdcTarget = PageCanvas();
    fr.rc = rc;
    fr.rcPage = rc;
    fr.chrg.cpMax = endPosition;
    int pos = startPosition;
    for (;;) {
      if (backgroundColor != 0xFFFFFF && fr.hdc) {
        auto px = [](int tw) { return static_cast<int>(std::lround(tw * 96 / 1440.0)); };
        TBrush brush;
        brush.Color = backgroundColor;
        fr.hdc->FillRect(TRect{px(saved.left), px(saved.top), px(saved.right), px(saved.bottom)}, brush);
      }
      fr.rc = saved;
      fr.chrg.cpMin = pos;
      const int next = control.FormatRange(&fr, true);
      // A control that makes no progress would open pages for ever.
      if (next != -1 && next > pos && TextRemainsFrom(control, next)) {
        pos = next;
        NewPage();
        if (!documentActive_)
          break;
        fr.hdc = fr.hdcTarget = PageCanvas();
        continue;
      }
      break;
    }
    control.FormatRange(nullptr, false);
  });
}

TRect TgtCustomDocumentEngine::TextAreaTwips(double left, double top, double right, double bottom) const {
  const int ppi = ScreenPPI();
  // The top edge goes through the horizontal conversion and the right edge through the
  // vertical one; they agree whenever both input resolutions do.
  const double l = ConvX(left), t = ConvX(top), r = ConvY(right), b = ConvY(bottom);
  TRect rc;
  rc.left = Twips(l, ppi);
  rc.top = Twips(t, ppi);
  rc.right = Twips(r - l, ppi) + rc.left;
  rc.bottom = Twips(b - t, ppi) + rc.top;
  return rc;
}

int TgtCustomDocumentEngine::CountDocumentPages(TRichEdit& control, int startPosition, double left,
                                                double top, double right, double bottom, int endPosition) {
  // The same requests as RenderDocument's, measured only: the control lays the text out alike.
  const TRect rc = TextAreaTwips(left, top, right, bottom);
  control.SetPixelsPerInch(ScreenPPI());
  TFormatRange fr;
  fr.rcPage = rc;
  fr.chrg.cpMax = endPosition;
  int pos = startPosition, pages = 1;
  for (;;) {
    fr.rc = rc;
    fr.chrg.cpMin = pos;
    const int next = control.FormatRange(&fr, false);
    if (next == -1 || next <= pos || !TextRemainsFrom(control, next))
      break;
    pos = next;
    ++pages;
  }
  control.FormatRange(nullptr, false);
  return pages;
}

void TgtCustomDocumentEngine::RenderDocumentText(const std::string& richText, int startPosition, double left,
                                                 double top, double right, double bottom, int endPosition,
                                                 TColor backgroundColor) {
  if (!documentActive_)
    return;
  auto control = std::make_unique<TRichEdit>();
  control->LoadFromString(richText);
  RenderDocument(*control, startPosition, left, top, right, bottom, endPosition, backgroundColor);
}

void TgtCustomDocumentEngine::RenderDocumentStream(std::istream& stream, int startPosition, double left,
                                                   double top, double right, double bottom, int endPosition,
                                                   TColor backgroundColor) {
  if (!documentActive_)
    return;
  stream.clear();
  stream.seekg(0);
  auto control = std::make_unique<TRichEdit>();
  control->LoadFromStream(stream);
  RenderDocument(*control, startPosition, left, top, right, bottom, endPosition, backgroundColor);
}

} // namespace qb
