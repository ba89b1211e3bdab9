/*
 * Encodes text drawn from a substitute face as two-byte glyph indices, then describes that face to
 * the PDF as a Type0 font. The constructor reads the width tables, AppendGlyphs encodes text and
 * records in used_ and marks_ what was drawn, and WriteObjects turns those records into widths, an
 * embedded subset and a ToUnicode map. A glyph appended after WriteObjects would be absent from
 * all three, so the font has to be written once its last text has been encoded.
 */
#include "pdf/gtPDFFallbackFont.h"

#include "pdf/gtPDFFontCFF.h"
#include "platform/gfx/FontFallback.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qb {

namespace {

// Reads past the end give 0, so an absent or short table reaches the callers as zeros.
unsigned be16(const std::vector<std::uint8_t>& v, std::size_t at) {
  return at + 1 < v.size() ? static_cast<unsigned>(v[at] << 8 | v[at + 1]) : 0;
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

std::string utf16Hex(char32_t c) {
  if (c <= 0xFFFF)
    return hex4(c);
  // U+1F600 leaves 0xF600 here: the upper bits 0x3D give D83D, the low ten bits 0x200 give DE00.
  c -= 0x10000;
  return hex4(0xD800 + (c >> 10)) + hex4(0xDC00 + (c & 0x3FF));
}

} // namespace

TgtPDFFallbackFont::TgtPDFFallbackFont(TFontFacePtr face, int objectNumber)
    : face_(std::move(face)), objectNumber_(objectNumber) {
  hmtx_ = FontTableBytes(*face_, "hmtx");
  // Offset 34 of hhea holds the number of full hmtx records, offset 18 of head the units per em.
  // An absent head table reads as 0 and is raised to 1, because glyphWidth divides by it.
  numHMetrics_ = be16(FontTableBytes(*face_, "hhea"), 34);
  unitsPerEm_ = std::max(1u, be16(FontTableBytes(*face_, "head"), 18));
}

// The index is compared too because one collection file can hold several faces.
bool TgtPDFFallbackFont::Holds(const TFontFace& face) const {
  return face.FileName() == face_->FileName() && face.FaceIndex() == face_->FaceIndex();
}

int TgtPDFFallbackFont::glyphWidth(unsigned g) const {
  if (numHMetrics_ == 0)
    return 1000;
  // Glyphs past the last full record share its advance: with 3 records, glyph 10 reads record 2 at
  // byte 8. An advance of 1229 in an em of 2048 units comes out as 600, rounded down.
  const unsigned record = std::min(g, numHMetrics_ - 1);
  return static_cast<int>(be16(hmtx_, 4 * std::size_t(record)) * 1000 / unitsPerEm_);
}

int TgtPDFFallbackFont::WidthOf(char32_t c) const {
  return IsCombiningMark(c) ? 0 : glyphWidth(face_->GlyphIndex(c));
}

void TgtPDFFallbackFont::AppendGlyphs(std::string& out, std::u32string_view text) {
  // Two bytes a glyph in a literal string: half the bytes of hex digits for the page stream to
  // hold and deflate. A bare CR would be read as a line end, so it is escaped like the delimiters.
  auto put = [&out](unsigned char b) {
    if (b == '(' || b == ')' || b == '\\')
      out += '\\';
    if (b == '\r') {
      out += "\\r";
      return;
    }
    out += static_cast<char>(b);
  };
  for (char32_t c : text) {
    const unsigned g = face_->GlyphIndex(c) & 0xFFFF;
    // High byte first, as Identity-H reads codes. Glyph 0x0128 goes out as 01, a backslash and 28,
    // since 28 is the opening parenthesis.
    put(static_cast<unsigned char>(g >> 8));
    put(static_cast<unsigned char>(g & 0xFF));
    // Glyph 0 keeps its place in the string but is not recorded, so it gets no width entry and no
    // Unicode value.
    if (!g)
      continue;
    if (g >= used_.size())
      used_.resize(g + 1, 0);
    if (!used_[g])
      used_[g] = c;
    if (IsCombiningMark(c))
      marks_.insert(g);
  }
}

std::string TgtPDFFallbackFont::ToUnicodeCMap() const {
  std::string s = "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n"
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r\n"
                  "/CMapName /Adobe-Identity-UCS def\r\n/CMapType 2 def\r\n"
                  "1 begincodespacerange\r\n<0000> <FFFF>\r\nendcodespacerange\r\n";
  std::vector<std::pair<unsigned, char32_t>> entries;
  for (unsigned g = 0; g < used_.size(); ++g)
    if (used_[g])
      entries.emplace_back(g, used_[g]);
  // A bfchar block may hold at most 100 entries: 250 glyphs make blocks of 100, 100 and 50.
  for (std::size_t at = 0; at < entries.size(); at += 100) {
    const std::size_t n = std::min<std::size_t>(100, entries.size() - at);
    s += std::to_string(n) + " beginbfchar\r\n";
    for (std::size_t i = at; i < at + n; ++i)
      s += "<" + hex4(entries[i].first) + "> <" + utf16Hex(entries[i].second) + ">\r\n";
    s += "endbfchar\r\n";
  }
  return s + "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n";
}

std::string TgtPDFFallbackFont::EmbeddedFile(bool& compact) const {
  std::vector<std::uint8_t> cff = FontTableBytes(*face_, "CFF ");
  // WriteObjects picks the font subtype and the font file key by this flag, so it must agree with
  // the kind of bytes returned.
  compact = !cff.empty();
  std::set<unsigned> glyphs;
  for (unsigned g = 0; g < used_.size(); ++g)
    if (used_[g])
      glyphs.insert(g);
  if (compact) {
    std::string table(cff.begin(), cff.end());
    // Without a subset the whole table is embedded; glyph indices stay valid as codes either way.
    auto sub = SubsetCompactFont(table, glyphs);
    return sub ? *sub : table;
  }
  std::vector<std::uint8_t> bytes = FontFileBytes(*face_);
  std::string file(bytes.begin(), bytes.end());
  TgtCharacterMap map;
  std::set<std::uint32_t> codes;
  // BuildSubsetFont selects by character, so each used glyph is passed with the one character
  // recorded for it.
  for (unsigned g : glyphs) {
    map.Add(static_cast<std::uint16_t>(g), static_cast<std::uint32_t>(used_[g]));
    codes.insert(static_cast<std::uint32_t>(used_[g]));
  }
  auto sub = BuildSubsetFont(file, map, codes, TgtCompositeGlyphs::cgKeepComponents);
  return sub && sub->size() < file.size() ? *sub : file;
}

void TgtPDFFallbackFont::WriteObjects(TgtPDFFontOutput& out, const std::string& name) {
  TgtPDFObjectWriter& w = *out.Writer;
  std::string base;
  for (char c : face_->FamilyName())
    if (c != ' ')
      base += c;
  base = kSubsetPrefix + base;
  // All four numbers are taken first because the dictionaries refer to objects that are written
  // after them.
  const int m = w.NewObjectNumber(), x = w.NewObjectNumber(), d = w.NewObjectNumber(),
            f = w.NewObjectNumber();
  bool compact = false;
  // Runs before the descendant font and the descriptor are written, since both depend on compact.
  const std::string file = EmbeddedFile(compact);
  w.WriteObject("/Type/Font/Subtype/Type0/Name/" + name + "/BaseFont/" + base +
                    "/Encoding/Identity-H/ToUnicode " + Ref(m) + "/DescendantFonts [" + Ref(x) + "]\r\n",
                objectNumber_, true);
  // Strings are encrypted under the number of the object holding them, here x, and written as hex
  // so any byte can appear.
  auto str = [&](std::string_view s) {
    return "<" + HexText(out.Crypt ? out.Crypt->EncryptString(s, x) : std::string(s)) + ">";
  };
  std::string widths;
  for (unsigned g = 0; g < used_.size(); ++g)
    if (used_[g])
      widths += std::to_string(g) + " [" + std::to_string(marks_.count(g) ? 0 : glyphWidth(g)) + "] ";
  w.WriteObject(std::string("/Type/Font/Subtype/") + (compact ? "CIDFontType0" : "CIDFontType2") +
                    "/BaseFont/" + base + "/FontDescriptor " + Ref(d) + "/CIDSystemInfo\r\n<<\r\n/Registry" +
                    str("Adobe") + "/Ordering" + str("Identity") + "/Supplement 0\r\n>>\r\n/W [" + widths +
                    "]/DW 1000" + (compact ? "" : "/CIDToGIDMap/Identity"),
                x, true);
  const TFontMetrics& tm = face_->Metrics();
  const double k = 1000.0 / std::max(1, face_->EmHeight());
  // Pixels become thousandths of the em, cut toward zero: 1900 in an em of 2048 gives 927. Descent
  // changes sign because PDF counts depths below the baseline as negative.
  const int ascent = static_cast<int>(tm.Ascent * k), descent = -static_cast<int>(tm.Descent * k);
  char box[96];
  std::snprintf(box, sizeof box, "/FontBBox [%d %d %d %d]", -250, descent, 1000, ascent);
  w.WriteObject("/Type/FontDescriptor/FontName/" + base + "/Flags 32" + box + "/Ascent " +
                    std::to_string(ascent) + "/Descent " + std::to_string(descent) + "/CapHeight " +
                    std::to_string(ascent) + "/StemV 78/ItalicAngle 0" +
                    (compact ? "/FontFile3 " : "/FontFile2 ") + Ref(f) + "\r\n",
                d, true);
  // Deflated even when page streams are not: the emptied glyphs of a compact face are zeros.
  TgtCompression fileCompression = out.Compression;
  fileCompression.Enabled = true;
  WriteStreamWithLengthObject(
      w, f, compact ? std::string("/Subtype/CIDFontType0C") : "/Length1 " + std::to_string(file.size()), file,
      fileCompression, out.Crypt);
  WriteStreamWithLengthObject(w, m, "", ToUnicodeCMap(), out.Compression, out.Crypt);
}

} // namespace qb
