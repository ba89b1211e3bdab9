// The HTML writer: tag markup straight to the stream, font elements for face, size and colour.
#include "export/dcexport.h"

#include <array>
#include <charconv>

namespace qb {

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string Decimal(int value) {
  std::array<char, 16> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), end);
}

// Attribute values come from scheme files and file names: a quote must not end the value early.
std::string AttrValue(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v) {
    switch (c) {
    case '"': out += "&quot;"; break;
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += c;
    }
  }
  return out;
}

std::string_view AlignName(int a) {
  static constexpr std::array<std::string_view, 4> names = {"left", "center", "right", "justify"};
  return a >= 0 && a < 4 ? names[a] : std::string_view{};
}

std::string_view FrameName(int f) {
  static constexpr std::array<std::string_view, 9> names = {"void",   "above",  "below", "hsides", "lhs",
                                                            "rhs",    "vsides", "box",   "border"};
  return f >= 0 && f < 9 ? names[f] : std::string_view{};
}

std::string_view RulesName(int r) {
  static constexpr std::array<std::string_view, 5> names = {"none", "groups", "rows", "cols", "all"};
  return r >= 0 && r < 5 ? names[r] : std::string_view{};
}

std::string NonZero(int v) { return v == 0 ? std::string() : Decimal(v); }

} // namespace

std::string HtmlColor(TColor color) {
  static constexpr char hex[] = "0123456789ABCDEF";
  TColor rgb = ColorToRGB(color);
  std::string out = "#";
  for (std::uint8_t b : {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)}) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

int HtmlSizeStep(int p) {
  if (p >= 1 && p <= 8) return 1;
  if (p >= 9 && p <= 11) return 2;
  if (p >= 12 && p <= 13) return 3;
  if (p >= 14 && p <= 17) return 4;
  if (p >= 18 && p <= 23) return 5;
  if (p >= 24 && p <= 35) return 6;
  return 7;
}

void TDCHTMLExporter::Open(std::string_view name) {
  std::string s = "<";
  s += name;
  s += '>';
  WriteStr(s);
}

void TDCHTMLExporter::Close(std::string_view name) {
  std::string s = "</";
  s += name;
  s += '>';
  WriteStr(s);
}

void TDCHTMLExporter::AttrTag(std::string_view name, std::initializer_list<TAttr> attrs) {
  std::string s;
  if (!FLastTag.empty() && FLastTag != name)
    s += kCrLf;
  s += '<';
  s += name;
  for (const auto& [attr, value] : attrs) {
    if (value.empty())
      continue;
    s += ' ';
    s += attr;
    s += "=\"";
    s += AttrValue(value);
    s += '"';
  }
  s += '>';
  WriteStr(s);
  FLastTag = name;
}

void TDCHTMLExporter::WriteStr(std::string_view text) { FStream.write(text.data(), std::streamsize(text.size())); }

std::string TDCHTMLExporter::ConvertStr(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    switch (c) {
    case ' ': out += "&nbsp;"; break;
    case '"': out += "&quot;"; break;
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += c;
    }
  }
  return out;
}

void TDCHTMLExporter::BeginParagraph(int a) { AttrTag("P", {{"Align", std::string(AlignName(a))}}); }
void TDCHTMLExporter::EndParagraph() { Close("P"); }
void TDCHTMLExporter::BeginDefParagraph() { BeginParagraph(0); }
void TDCHTMLExporter::EndDefParagraph() { EndParagraph(); }

void TDCHTMLExporter::NewLine() {
  Open("BR");
  WriteStr(kCrLf);
}

void TDCHTMLExporter::BeginFontName(std::string_view name) { AttrTag("font", {{"face", std::string(name)}}); }
void TDCHTMLExporter::BeginFontNameCharset(std::string_view name, TFontCharset) { BeginFontName(name); }
void TDCHTMLExporter::EndFontName() { Close("font"); }
void TDCHTMLExporter::BeginBig() { Open("BIG"); }
void TDCHTMLExporter::EndBig() { Close("BIG"); }
void TDCHTMLExporter::BeginSmall() { Open("SMALL"); }
void TDCHTMLExporter::EndSmall() { Close("SMALL"); }
void TDCHTMLExporter::BeginFontSize(int p) { AttrTag("font", {{"SIZE", Decimal(HtmlSizeStep(p))}}); }
void TDCHTMLExporter::EndFontSize() { Close("font"); }
void TDCHTMLExporter::BeginItalic() { Open("I"); }
void TDCHTMLExporter::EndItalic() { Close("I"); }
void TDCHTMLExporter::BeginBold() { Open("B"); }
void TDCHTMLExporter::EndBold() { Close("B"); }
void TDCHTMLExporter::BeginUnderline() { Open("U"); }
void TDCHTMLExporter::EndUnderline() { Close("U"); }
void TDCHTMLExporter::BeginStrikeOut() { Open("S"); }
void TDCHTMLExporter::EndStrikeOut() { Close("S"); }
void TDCHTMLExporter::BeginNumberedList() { AttrTag("ol"); }
void TDCHTMLExporter::EndNumberedList() { Close("ol"); }
void TDCHTMLExporter::BeginBulletList() { AttrTag("ul"); }
void TDCHTMLExporter::EndBulletList() { Close("ul"); }
void TDCHTMLExporter::BeginBulletItem() { AttrTag("li"); }
void TDCHTMLExporter::EndBulletItem() { Close("li"); }
void TDCHTMLExporter::BeginNumberedItem() { AttrTag("li"); }
void TDCHTMLExporter::EndNumberedItem() { Close("li"); }
void TDCHTMLExporter::BeginIndent() { Open("blockquote"); }
void TDCHTMLExporter::EndIndent() { Close("blockquote"); }
void TDCHTMLExporter::BeginSubscript() { Open("sub"); }
void TDCHTMLExporter::EndSubscript() { Close("sub"); }
void TDCHTMLExporter::BeginSuperscript() { Open("sup"); }
void TDCHTMLExporter::EndSuperscript() { Close("sup"); }
void TDCHTMLExporter::BeginFontColor(TColor c) { AttrTag("font", {{"color", HtmlColor(c)}}); }
void TDCHTMLExporter::EndFontColor() { Close("font"); }
void TDCHTMLExporter::SetBackgroundColor(TColor c) { AttrTag("Body", {{"BGCOLOR", HtmlColor(c)}}); }
void TDCHTMLExporter::EndBackground() { Close("Body"); }
// Run backgrounds are not written.
void TDCHTMLExporter::BeginHighlight(TColor) {}
void TDCHTMLExporter::EndHighlight() {}

void TDCHTMLExporter::BeginLink(std::string_view ref, int) {
  AttrTag("A", {{"href", std::string(ref) + ".html"}});
}
void TDCHTMLExporter::EndLink() { Close("A"); }

void TDCHTMLExporter::BeginTable(const TDCTableParams& t) {
  AttrTag("TABLE", {{"width", NonZero(t.Width)},
                    {"border", NonZero(t.Border)},
                    {"frame", std::string(FrameName(t.Frame))},
                    {"rules", std::string(RulesName(t.Rules))},
                    {"cellspacing", NonZero(t.CellSpacing)},
                    {"cellpadding", NonZero(t.CellPadding)}});
}
void TDCHTMLExporter::EndTable() { Close("TABLE"); }
void TDCHTMLExporter::BeginRow() { AttrTag("TR"); }
void TDCHTMLExporter::EndRow() { Close("TR"); }
void TDCHTMLExporter::BeginCell(int w) { AttrTag("TD", {{"width", NonZero(w)}}); }
void TDCHTMLExporter::EndCell() { Close("TD"); }

void TDCHTMLExporter::BeginDocument(std::string_view title) {
  Open("Html");
  Open("Head");
  if (CodePage != 1252)
    WriteStr("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-" + Decimal(CodePage) +
             "\">");
  Close("Head");
  Open("Title");
  // The title is a file name: markup characters in it must stay text.
  WriteStr(AttrValue(title));
  Close("Title");
  Open("Body");
  BeginFontName("Times New Roman");
}

void TDCHTMLExporter::EndDocument() {
  EndFontName();
  Close("Body");
  Close("Html");
  FStream.flush();
}

void TDCHTMLExporter::BeginPage(std::string_view name) { BeginDocument(name); }
void TDCHTMLExporter::EndPage() { EndDocument(); }

void TDCHTMLExporter::WriteSpaces(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "&nbsp;";
  WriteStr(s);
}

void TDCHTMLExporter::WriteImage(std::string_view file, int w, int h) {
  if (file.empty())
    return;
  if (w != 0 || h != 0)
    AttrTag("img", {{"src", std::string(file)}, {"WIDTH", Decimal(w)}, {"HEIGHT", Decimal(h)}});
  else
    AttrTag("img", {{"src", std::string(file)}});
}

void TDCHTMLExporter::WriteRule() { WriteStr("<HR>"); }

void TDCHTMLExporter::WriteFileLink(std::string_view text, std::string_view file) {
  AttrTag("A", {{"href", std::string(file)}, {"target", "_blank"}});
  WriteStr(text);
  Close("A");
}

} // namespace qb
