// The HTML writer: tag markup straight to the stream, font elements for face, size and colour.
#include "export/dcexport.h"
#include "platform/base/CodePage.h"

#include <array>
#include <charconv>
#include <cstring>

namespace qb {

namespace {

// Turns calls for paragraphs, runs, lists, tables and pages into HTML tags that go to the output
// stream as soon as they are made. Document text is escaped through a table of eight-byte words,
// while attribute values are escaped in runs by AppendEscaped. Tags with attributes pass through
// AttrTag, which remembers the last such tag to decide on line breaks; plain tags from Open and
// Close leave that memory alone. Font tags are cached by value and share the same memory through
// WriteFontTag. Nothing is held back for later, so begin and end calls must come in properly
// nested order.
constexpr std::string_view kCrLf = "\r\n";

std::string Decimal(int value) {
  // Sixteen characters hold a sign and the ten digits of a 32-bit int, so the error code needs no
  // check.
  std::array<char, 16> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), end);
}

// Entities of the characters markup gives a meaning; spaces are handled by the caller.
std::string_view Entity(char c) {
  // An empty result means the character stands for itself; AppendEscaped asks only for characters
  // its table marks, and TEntityWords asks for all 256.
  switch (c) {
  case '"':
    return "&quot;";
  case '&':
    return "&amp;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  case ' ':
    return "&nbsp;";
  default:
    return {};
  }
}

using TCharTable = std::array<bool, 256>;

constexpr TCharTable MakeTable(bool withSpace) {
  TCharTable t{};
  t['"'] = t['&'] = t['<'] = t['>'] = true;
  t[' '] = withSpace;
  return t;
}
// Spaces are not marked, so attribute values and titles keep ordinary spaces where document text
// gets &nbsp;.
constexpr TCharTable MarkupChar = MakeTable(false);

// Appends text with the characters of `special` replaced by their entities, in runs.
void AppendEscaped(std::string& out, std::string_view text, const TCharTable& special) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* start = p;
  for (; p < end; ++p) {
    if (!special[static_cast<unsigned char>(*p)])
      continue;
    // For "a<b" this appends "a" and then "&lt;", start moves past the "<", and the append after
    // the loop adds "b".
    out.append(start, size_t(p - start));
    out.append(Entity(*p));
    start = p + 1;
  }
  out.append(start, size_t(end - start));
}

// Attribute values come from scheme files and file names: a quote must not end the value early.
std::string AttrValue(std::string_view v) {
  std::string out;
  AppendEscaped(out, v, MarkupChar);
  return out;
}

// Titles are file names, UTF-8 on this system: in the document's code page like the text, with
// character references for what the code page cannot hold. Other bytes are taken as they are.
std::string TitleText(std::string_view title, int codePage) {
  // ASCII has the same bytes in these code pages, and bytes that are not valid UTF-8 cannot be
  // decoded, so both skip the conversion and are only escaped.
  if (codePage == kUtf8CodePage || IsAscii(title) || !IsValidUtf8(title))
    return AttrValue(title);
  std::string out;
  for (char32_t c : Utf8ToUtf32(title)) {
    // One character is encoded at a time, so a failure replaces that character alone and not the
    // whole title.
    const TEncodeResult r = Utf32ToAnsi(std::u32string_view(&c, 1), codePage);
    // A numeric reference names the Unicode code point whatever the document's charset is: U+4E2D,
    // if it does not encode, becomes "&#20013;".
    if (r.ok())
      AppendEscaped(out, r.text, MarkupChar);
    else
      out += "&#" + Decimal(int(c)) + ";";
  }
  return out;
}

// Decimal digits without allocating.
struct TDigits {
  char buf[16];
  size_t len;
  explicit TDigits(int v) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    len = size_t(end - buf);
  }
  // The view points into this object, so a temporary TDigits is good only until the end of the
  // full expression that uses it.
  std::string_view view() const { return {buf, len}; }
};

// A colour as "#RRGGBB": red 255, green 128, blue 0 gives "#FF8000". The buffer has no closing
// NUL, so it must be read through view(), whose pointer is valid only while the object lives.
struct THexColor {
  char buf[7];
  explicit THexColor(TColor color) {
    static constexpr char hex[] = "0123456789ABCDEF";
    TColor rgb = ColorToRGB(color);
    buf[0] = '#';
    int i = 1;
    for (std::uint8_t b : {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)}) {
      buf[i++] = hex[b >> 4];
      buf[i++] = hex[b & 15];
    }
  }
  std::string_view view() const { return {buf, 7}; }
};

// A number outside the table gives an empty view, and AttrTag then leaves the attribute out.
std::string_view AlignName(int a) {
  static constexpr std::array<std::string_view, 4> names = {"left", "center", "right", "justify"};
  return a >= 0 && a < 4 ? names[a] : std::string_view{};
}

std::string_view FrameName(int f) {
  static constexpr std::array<std::string_view, 9> names = {"void", "above",  "below", "hsides", "lhs",
                                                            "rhs",  "vsides", "box",   "border"};
  return f >= 0 && f < 9 ? names[f] : std::string_view{};
}

std::string_view RulesName(int r) {
  static constexpr std::array<std::string_view, 5> names = {"none", "groups", "rows", "cols", "all"};
  return r >= 0 && r < 5 ? names[r] : std::string_view{};
}

// Zero becomes an empty string, which AttrTag takes as "no attribute".
std::string NonZero(int v) {
  return v == 0 ? std::string() : Decimal(v);
}

} // namespace

std::string HtmlColor(TColor color) {
  return std::string(THexColor(color).view());
}

// Maps a point size to the seven steps of the font element's size attribute: 10 gives 2, 12 gives
// 3, and 36 or more gives 7.
int HtmlSizeStep(int p) {
  if (p >= 1 && p <= 8)
    return 1;
  if (p >= 9 && p <= 11)
    return 2;
  if (p >= 12 && p <= 13)
    return 3;
  if (p >= 14 && p <= 17)
    return 4;
  if (p >= 18 && p <= 23)
    return 5;
  if (p >= 24 && p <= 35)
    return 6;
  return 7;
}

// FLastTag and FLastFont stay untouched, so a plain tag such as B between two font tags causes no
// line break. FTag is a member so that its storage is reused.
void TDCHTMLExporter::Open(std::string_view name) {
  FTag.assign("<");
  FTag += name;
  FTag += '>';
  WriteStr(FTag);
}

void TDCHTMLExporter::Close(std::string_view name) {
  FTag.assign("</");
  FTag += name;
  FTag += '>';
  WriteStr(FTag);
}

void TDCHTMLExporter::CloseFont() {
  WriteStr("</font>");
}

// Writes a tag with its non-empty attributes and records it as the last one. WriteFontTag repeats
// this bookkeeping for cached tags, so a change to the line break rule must be made in both.
void TDCHTMLExporter::AttrTag(std::string_view name, std::initializer_list<TAttr> attrs) {
  FTag.clear();
  // The break comes before a tag of another kind, never before the first: TABLE, TR, TR puts a
  // break before the first TR only.
  if (!FLastTag.empty() && FLastTag != name)
    FTag += kCrLf;
  FTag += '<';
  FTag += name;
  for (const auto& [attr, value] : attrs) {
    if (value.empty())
      continue;
    FTag += ' ';
    FTag += attr;
    FTag += "=\"";
    AppendEscaped(FTag, value, MarkupChar);
    FTag += '"';
  }
  FTag += '>';
  WriteStr(FTag);
  if (FLastTag != name)
    FLastTag = name;
  // Kept in step with FLastTag so that WriteFontTag can test a flag instead of comparing strings.
  FLastFont = name == "font";
}

// Straight to the stream's buffer; a short write marks the stream failed.
void TDCHTMLExporter::WriteStr(std::string_view text) {
  // Text goes out exactly as given, so escaping must be done by the caller.
  if (FStream.rdbuf()->sputn(text.data(), std::streamsize(text.size())) != std::streamsize(text.size()))
    FStream.setstate(std::ios::badbit);
}

namespace {

// One fixed eight-byte store per character and the entity's length to step by: no branch per byte.
struct TEntityWords {
  std::array<std::uint64_t, 256> word{};
  std::array<std::uint8_t, 256> length{};
  TEntityWords() {
    for (int c = 0; c < 256; ++c) {
      const std::string_view e = Entity(static_cast<char>(c));
      char bytes[8] = {static_cast<char>(c)};
      if (!e.empty()) // an empty view may hold no pointer at all
        std::memcpy(bytes, e.data(), e.size());
      // The word is filled and later stored by memcpy, so the bytes come out in the same order on
      // any machine.
      std::memcpy(&word[size_t(c)], bytes, 8);
      length[size_t(c)] = std::uint8_t(e.empty() ? 1 : e.size());
    }
  }
};
// Must match the longest string in Entity, since the buffer size rests on it; no entity may exceed
// the eight bytes of a word.
constexpr size_t kLongestEntity = 6;
constexpr size_t kTextSlice = 1 << 16;

// Escapes text into buffer (grown, never shrunk) and returns the escaped length.
size_t ConvertInto(std::string& buffer, std::string_view text) {
  static const TEntityWords kWords;
  // Each store writes eight bytes even when it advances by one, so the extra 8 gives the last
  // store room. "a<b" reserves 3 * 6 + 8 = 26 bytes and returns 1 + 4 + 1 = 6.
  const size_t need = text.size() * kLongestEntity + 8;
  if (buffer.size() < need)
    buffer.resize(need);
  char* d = buffer.data();
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    std::memcpy(d, &kWords.word[u], 8);
    d += kWords.length[u];
  }
  return size_t(d - buffer.data());
}

} // namespace

std::string TDCHTMLExporter::ConvertStr(std::string_view text) {
  std::string out;
  // ConvertInto grows the string first and returns the escaped length, to which the outer resize
  // then trims it.
  out.resize(ConvertInto(out, text));
  return out;
}

void TDCHTMLExporter::WriteText(std::string_view text) {
  // In slices, so a very long line needs no buffer six times its size. The length comes first:
  // converting may move the buffer.
  for (size_t at = 0; at < text.size() || at == 0; at += kTextSlice) {
    // Escaping works byte by byte, so a slice may end inside a multi-byte character: its bytes
    // still go out next to each other.
    const size_t n = ConvertInto(FText, text.substr(at, kTextSlice));
    WriteStr(std::string_view(FText.data(), n));
  }
}

void TDCHTMLExporter::BeginParagraph(int a) {
  AttrTag("P", {{"Align", AlignName(a)}});
}
void TDCHTMLExporter::EndParagraph() {
  Close("P");
}
void TDCHTMLExporter::BeginDefParagraph() {
  BeginParagraph(0);
}
void TDCHTMLExporter::EndDefParagraph() {
  EndParagraph();
}

void TDCHTMLExporter::NewLine() {
  WriteStr("<BR>\r\n");
}

// Face, size and colour tags repeat run after run: each keeps its last text, with and without the
// line break that follows a tag of another kind.
void TDCHTMLExporter::FontTag(TTagCache& cache, std::string_view attr, std::string_view value) {
  // A font tag without attributes is still written, so that the later CloseFont has something to
  // close.
  if (value.empty()) {
    AttrTag("font");
    return;
  }
  if (cache.tag.empty() || cache.value != value) {
    cache.value = value;
    // The old key belongs to the old value; the caller sets the new one once the tag is built.
    cache.keyed = false;
    cache.tag = "<font ";
    cache.tag += attr;
    cache.tag += "=\"";
    AppendEscaped(cache.tag, value, MarkupChar);
    cache.tag += "\">";
    cache.lineTag = std::string(kCrLf) + cache.tag;
  }
  WriteFontTag(cache);
}

void TDCHTMLExporter::WriteFontTag(const TTagCache& cache) {
  // After another font tag no break is due, as in AttrTag; otherwise both members are brought up
  // to date below.
  if (FLastFont) {
    WriteStr(cache.tag);
    return;
  }
  WriteStr(FLastTag.empty() ? std::string_view(cache.tag) : std::string_view(cache.lineTag));
  FLastTag = "font";
  FLastFont = true;
}

void TDCHTMLExporter::BeginFontName(std::string_view name) {
  FontTag(FFaceTag, "face", name);
}
// The charset is dropped: the whole document has the one charset declared in its head.
void TDCHTMLExporter::BeginFontNameCharset(std::string_view name, TFontCharset) {
  BeginFontName(name);
}
void TDCHTMLExporter::EndFontName() {
  CloseFont();
}
void TDCHTMLExporter::BeginBig() {
  Open("BIG");
}
void TDCHTMLExporter::EndBig() {
  Close("BIG");
}
void TDCHTMLExporter::BeginSmall() {
  Open("SMALL");
}
void TDCHTMLExporter::EndSmall() {
  Close("SMALL");
}
void TDCHTMLExporter::BeginFontSize(int p) {
  const int step = HtmlSizeStep(p);
  // Sizes of one step share a tag: 9 and 11 points are both step 2, so the second reuses the text
  // without formatting it.
  if (FSizeTag.keyed && FSizeTag.key == step)
    return WriteFontTag(FSizeTag);
  FontTag(FSizeTag, "SIZE", TDigits(step).view());
  // Set only after FontTag, which clears the flag when it rebuilds the tag.
  FSizeTag.keyed = true;
  FSizeTag.key = step;
}
void TDCHTMLExporter::EndFontSize() {
  CloseFont();
}
void TDCHTMLExporter::BeginItalic() {
  Open("I");
}
void TDCHTMLExporter::EndItalic() {
  Close("I");
}
void TDCHTMLExporter::BeginBold() {
  Open("B");
}
void TDCHTMLExporter::EndBold() {
  Close("B");
}
void TDCHTMLExporter::BeginUnderline() {
  Open("U");
}
void TDCHTMLExporter::EndUnderline() {
  Close("U");
}
void TDCHTMLExporter::BeginStrikeOut() {
  Open("S");
}
void TDCHTMLExporter::EndStrikeOut() {
  Close("S");
}
// Going through AttrTag puts the first item on a new line after the list tag, while an item
// straight after another item's tag stays on the same line.
void TDCHTMLExporter::BeginNumberedList() {
  AttrTag("ol");
}
void TDCHTMLExporter::EndNumberedList() {
  Close("ol");
}
void TDCHTMLExporter::BeginBulletList() {
  AttrTag("ul");
}
void TDCHTMLExporter::EndBulletList() {
  Close("ul");
}
void TDCHTMLExporter::BeginBulletItem() {
  AttrTag("li");
}
void TDCHTMLExporter::EndBulletItem() {
  Close("li");
}
void TDCHTMLExporter::BeginNumberedItem() {
  AttrTag("li");
}
void TDCHTMLExporter::EndNumberedItem() {
  Close("li");
}
void TDCHTMLExporter::BeginIndent() {
  Open("blockquote");
}
void TDCHTMLExporter::EndIndent() {
  Close("blockquote");
}
void TDCHTMLExporter::BeginSubscript() {
  Open("sub");
}
void TDCHTMLExporter::EndSubscript() {
  Close("sub");
}
void TDCHTMLExporter::BeginSuperscript() {
  Open("sup");
}
void TDCHTMLExporter::EndSuperscript() {
  Close("sup");
}
void TDCHTMLExporter::BeginFontColor(TColor c) {
  // The search compares keys alone, so a new entry must get its key before this method returns.
  for (const TTagCache& known : FColorTags)
    if (known.key == c)
      return WriteFontTag(known);
  constexpr std::size_t kKept = 32;
  // Dropping all entries at the limit keeps the linear search short; colours still in use are
  // simply built again.
  if (FColorTags.size() >= kKept)
    FColorTags.clear();
  TTagCache& tag = FColorTags.emplace_back();
  FontTag(tag, "color", THexColor(c).view());
  tag.keyed = true;
  tag.key = c;
}
void TDCHTMLExporter::EndFontColor() {
  CloseFont();
}
void TDCHTMLExporter::SetBackgroundColor(TColor c) {
  AttrTag("Body", {{"BGCOLOR", THexColor(c).view()}});
}
void TDCHTMLExporter::EndBackground() {
  Close("Body");
}
// Run backgrounds are not written.
void TDCHTMLExporter::BeginHighlight(TColor) {}
void TDCHTMLExporter::EndHighlight() {}

// The reference gets ".html" added, and the style number has no effect here.
void TDCHTMLExporter::BeginLink(std::string_view ref, int) {
  const std::string href = std::string(ref) + ".html";
  AttrTag("A", {{"href", href}});
}
void TDCHTMLExporter::EndLink() {
  Close("A");
}

void TDCHTMLExporter::BeginTable(const TDCTableParams& t) {
  const std::string width = NonZero(t.Width), border = NonZero(t.Border), spacing = NonZero(t.CellSpacing),
                    padding = NonZero(t.CellPadding);
  // Zero sizes are left out, but frame 0 and rules 0 have names of their own and are written as
  // "void" and "none".
  AttrTag("TABLE", {{"width", width},
                    {"border", border},
                    {"frame", FrameName(t.Frame)},
                    {"rules", RulesName(t.Rules)},
                    {"cellspacing", spacing},
                    {"cellpadding", padding}});
}
void TDCHTMLExporter::EndTable() {
  Close("TABLE");
}
void TDCHTMLExporter::BeginRow() {
  AttrTag("TR");
}
void TDCHTMLExporter::EndRow() {
  Close("TR");
}
void TDCHTMLExporter::BeginCell(int w) {
  const std::string width = NonZero(w);
  AttrTag("TD", {{"width", width}});
}
void TDCHTMLExporter::EndCell() {
  Close("TD");
}

void TDCHTMLExporter::BeginDocument(std::string_view title) {
  Open("Html");
  Open("Head");
  // Readers that are not told the charset guess UTF-8, where 8-bit text is not even valid.
  const std::string charset = CodePage == kUtf8CodePage ? "UTF-8" : "windows-" + Decimal(CodePage);
  // Stands before the title because the title's bytes are already in this code page.
  WriteStr("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset + "\">");
  Close("Head");
  Open("Title");
  // The title is a file name: markup characters in it must stay text.
  WriteStr(TitleText(title, CodePage));
  Close("Title");
  Open("Body");
  // This font element encloses the whole body; EndDocument closes it before the Body tag.
  BeginFontName("Times New Roman");
}

void TDCHTMLExporter::EndDocument() {
  EndFontName();
  Close("Body");
  Close("Html");
  FStream.flush();
}

// A page is a complete document of its own, head and title included, written to the same stream.
void TDCHTMLExporter::BeginPage(std::string_view name) {
  BeginDocument(name);
}
void TDCHTMLExporter::EndPage() {
  EndDocument();
}

// Readers collapse runs of ordinary spaces, so non-breaking ones are used; zero or a negative
// count writes nothing.
void TDCHTMLExporter::WriteSpaces(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "&nbsp;";
  WriteStr(s);
}

void TDCHTMLExporter::WriteImage(std::string_view file, int w, int h) {
  if (file.empty())
    return;
  // One non-zero side is enough to write both: 100 and 0 give WIDTH="100" HEIGHT="0", because
  // TDigits turns 0 into "0" and not into an empty value.
  if (w != 0 || h != 0)
    AttrTag("img", {{"src", file}, {"WIDTH", TDigits(w).view()}, {"HEIGHT", TDigits(h).view()}});
  else
    AttrTag("img", {{"src", file}});
}

void TDCHTMLExporter::WriteRule() {
  WriteStr("<HR>");
}

// Shares the tag name "A" with BeginLink, so links that follow each other with no other AttrTag
// call between them stay on one line.
void TDCHTMLExporter::WriteFileLink(std::string_view text, std::string_view file) {
  AttrTag("A", {{"href", file}, {"target", "_blank"}});
  WriteStr(text);
  Close("A");
}

} // namespace qb
