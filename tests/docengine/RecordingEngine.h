/*
 * Overrides the drawing and lifecycle hooks of the document engine base, so that a test can draw
 * through the engine's public calls, end the document and then compare what reached the writer.
 * The hooks append one line of text to `log` in call order; text and shape bitmaps are also kept
 * as numbers in `texts` and `shapeBitmaps`. Setting `rasterise` sends lines, rectangles, ellipses
 * and polygons to the base instead, and those hooks then log nothing themselves. A fixed dialog
 * provider replaces the user, so the document can be started or cancelled without a window.
 */
#pragma once
// A writer that logs every hook call with its arguments, so tests read like the engine's
// algorithms: "BeginPage 2", "RenderText 25,25 'int main'", ...
#include "docengine/gtCstDocEng.h"
#include "platform/gfx/Bitmap.h"

#include <cstdio>
#include <string>
#include <vector>

namespace qtest {

// %g prints at most six significant digits and drops trailing zeros: 25.0 becomes "25", 0.5 stays
// "0.5", and 1234567 would become "1.23457e+06". Expected log strings have to be written in that
// form.
inline std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Characters from 128 up become '?', one for each wchar_t, so log lines stay plain ASCII. Compare
// `texts` instead when the exact characters matter.
inline std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w)
    s += c < 128 ? static_cast<char>(c) : '?';
  return s;
}

class TRecordingEngine : public qb::TgtCustomDocumentEngine {
public:
  std::vector<std::string> log;
  // Texts of RenderText calls with their page, as the writer sees them after the base.
  struct TText {
    int page;
    double x, y;
    // Kept wide and with variables already replaced, unlike the narrowed copy in the log.
    std::wstring text;
  };
  std::vector<TText> texts;
  struct TShapeBitmap {
    int width, height;
    double x, y;
  };
  std::vector<TShapeBitmap> shapeBitmaps;
  bool rasterise = false; // let shape hooks fall back to the base (bitmaps)

  void Say(std::string s) { log.push_back(std::move(s)); }
  // rfind starting at position 0 can match only there, which makes it a starts-with test.
  bool Has(const std::string& prefix) const {
    for (auto& l : log)
      if (l.rfind(prefix, 0) == 0)
        return true;
    return false;
  }
  // Counts by prefix too: "RenderTable 1" would also count a line "RenderTable 12".
  int CountOf(const std::string& prefix) const {
    int n = 0;
    for (auto& l : log)
      n += l.rfind(prefix, 0) == 0;
    return n;
  }

  void BeginPage() override { Say("BeginPage " + std::to_string(CurrentPage())); }
  void EndPage() override { Say("EndPage " + std::to_string(CurrentPage())); }
  void OpenDocumentOutput() override { Say("OpenDocumentOutput"); }
  void CloseDocumentOutput() override { Say("CloseDocumentOutput"); }
  // The base gets the item first, so position and text are read after whatever it does to them.
  // Variables are replaced here, at output time, with true as the second argument; with false a
  // page number token would stay as it is.
  void RenderText(qb::TgtTextItem& item) override {
    qb::TgtCustomDocumentEngine::RenderText(item);
    const std::wstring t = SubstituteVariables(item.Text(), true);
    texts.push_back({CurrentPage(), item.X, item.Y, t});
    Say("RenderText " + Num(item.X) + "," + Num(item.Y) + " '" + Narrow(t) + "'");
  }
  // The item's text is logged as it stands, without the substitution done in RenderText.
  void RenderTextBox(qb::TgtTextBoxItem& item) override {
    Say("RenderTextBox '" + Narrow(item.Text()) + "'");
  }
  void RenderParagraph(qb::TgtParagraphItem& item) override { Say("RenderParagraph"); }
  void RenderImage(qb::TgtImageItem& item) override {
    Say("RenderImage " + Num(item.X) + "," + Num(item.Y) + " " + Num(item.Width) + "x" + Num(item.Height) +
        " #" + std::to_string(item.ImageIndex));
  }
  void RenderImageStream(qb::TgtImageStream& item) override { Say("RenderImageStream"); }
  void RenderTable(qb::TgtTableItem& item) override { Say("RenderTable " + std::to_string(item.RowCount)); }
  void RenderCustomItem(qb::TgtDocumentItem& item) override { Say("RenderCustomItem"); }
  void RenderClip(qb::TgtClipItem& item) override {
    Say(std::string("RenderClip ") + (item.Reset ? "reset" : std::to_string(item.RectCount())));
  }
  void RenderPath(qb::TgtPathItem& item) override { Say("RenderPath " + std::to_string(item.Operation)); }
  void RenderPolyPolygon(qb::TgtPolyPolygonItem& item) override {
    Say("RenderPolyPolygon " + std::to_string(item.PolygonCount));
  }
  void RenderMetafileEnd(qb::TgtEOFItem&) override { Say("RenderMetafileEnd"); }
  void RenderPolyDraw(qb::TgtPolyDrawItem& item) override {
    Say("RenderPolyDraw " + std::to_string(item.PointCount()));
  }
  // With `rasterise` on, no "RenderLine" entry appears; what shows up depends on the hooks the
  // base calls in turn.
  void RenderLine(const qb::TPen& pen, double x1, double y1, double x2, double y2) override {
    if (rasterise)
      return qb::TgtCustomDocumentEngine::RenderLine(pen, x1, y1, x2, y2);
    Say("RenderLine " + Num(x1) + "," + Num(y1) + "," + Num(x2) + "," + Num(y2));
  }
  void RenderRectangle(const qb::TPen& pen, const qb::TBrush* brush, double x1, double y1, double x2,
                       double y2) override {
    if (rasterise)
      return qb::TgtCustomDocumentEngine::RenderRectangle(pen, brush, x1, y1, x2, y2);
    Say("RenderRectangle " + Num(x1) + "," + Num(y1) + "," + Num(x2) + "," + Num(y2) +
        (brush ? " filled" : ""));
  }
  // Only the last pair is logged, the corner size: a call with 8 and 6 gives "RenderRoundRect
  // 8,6".
  void RenderRoundRect(const qb::TPen&, const qb::TBrush*, double, double, double, double, double x3,
                       double y3) override {
    Say("RenderRoundRect " + Num(x3) + "," + Num(y3));
  }
  void RenderEllipse(const qb::TPen& pen, const qb::TBrush* brush, double x1, double y1, double x2,
                     double y2) override {
    if (rasterise)
      return qb::TgtCustomDocumentEngine::RenderEllipse(pen, brush, x1, y1, x2, y2);
    Say("RenderEllipse");
  }
  // One hook serves both outlines and open lines, and `closed` picks the logged name. The number
  // is `count` as passed, not the size of the vector.
  void RenderPolygon(const std::vector<qb::TPointD>& points, int count, bool closed, const qb::TPen& pen,
                     const qb::TBrush* brush) override {
    if (rasterise)
      return qb::TgtCustomDocumentEngine::RenderPolygon(points, count, closed, pen, brush);
    Say(std::string(closed ? "RenderPolygon " : "RenderPolyline ") + std::to_string(count));
  }
  void RenderPolyShape(qb::TgtPolyShapeItem& item, bool closed) override {
    Say("RenderPolyShape " + std::to_string(item.Shapes.size()) + (closed ? " closed" : " open"));
  }
  void RenderArc(const qb::TPen&, double, double, double, double, double, double, double, double) override {
    Say("RenderArc");
  }
  void RenderPie(const qb::TPen&, const qb::TBrush*, double, double, double, double, double, double, double,
                 double) override {
    Say("RenderPie");
  }
  void RenderChord(const qb::TPen&, const qb::TBrush*, double, double, double, double, double, double, double,
                   double) override {
    Say("RenderChord");
  }
  void RenderPolyBezier(const std::vector<qb::TPointD>&, int count, const qb::TPen&) override {
    Say("RenderPolyBezier " + std::to_string(count));
  }
  // Only the size and position are kept, so tests can check the extent of a shape but not its
  // pixels.
  void RenderShapeBitmap(const qb::TBitmap& bitmap, double x, double y) override {
    shapeBitmaps.push_back({bitmap.Width(), bitmap.Height(), x, y});
    Say("RenderShapeBitmap " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) +
        " at " + Num(x) + "," + Num(y));
  }
  // The path is logged in place of calling the base, so a test run does not open its output.
  void OpenOutputFile(const std::string& path) override { Say("Open " + path); }

  using qb::TgtCustomDocumentEngine::SetCapabilities;
};

// Answers the setup dialog with a fixed result and counts the questions.
class TFixedDialog : public qb::TgtDialogProvider {
public:
  explicit TFixedDialog(int result) : result_(result) {}
  int asked = 0;
  std::vector<std::string> errors;
  // Counting is separate from the answer, so a test can tell a dialog that was skipped from one
  // that returned OK.
  int ShowSetupDialog(qb::TgtCustomDocumentEngine&) override {
    ++asked;
    return result_;
  }
  // Collected in order, so a test can check both the wording and the number of messages.
  void ShowErrorBox(const std::string& m) override { errors.push_back(m); }

private:
  int result_;
};

} // namespace qtest
