#include "pdf/gtPDFFallbackFont.h"

#include "platform/gfx/FontFallback.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qb {

namespace {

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
  c -= 0x10000;
  return hex4(0xD800 + (c >> 10)) + hex4(0xDC00 + (c & 0x3FF));
}

// --- compact font format -------------------------------------------------------------------

struct TCffIndex {
  std::size_t start = 0, dataStart = 0, end = 0;
  unsigned count = 0, offSize = 0;
};

std::optional<TCffIndex> readIndex(std::string_view d, std::size_t at) {
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(d[i]); };
  if (at + 2 > d.size())
    return std::nullopt;
  TCffIndex x;
  x.start = at;
  x.count = u(at) << 8 | u(at + 1);
  if (x.count == 0) {
    x.dataStart = x.end = at + 2;
    return x;
  }
  if (at + 3 > d.size())
    return std::nullopt;
  x.offSize = u(at + 2);
  if (x.offSize < 1 || x.offSize > 4)
    return std::nullopt;
  const std::size_t offsets = at + 3, afterOffsets = offsets + (std::size_t(x.count) + 1) * x.offSize;
  if (afterOffsets > d.size())
    return std::nullopt;
  x.dataStart = afterOffsets - 1;
  std::size_t last = 0;
  for (unsigned k = 0; k < x.offSize; ++k)
    last = last << 8 | u(offsets + std::size_t(x.count) * x.offSize + k);
  x.end = x.dataStart + last;
  if (last < 1 || x.end > d.size())
    return std::nullopt;
  return x;
}

std::size_t indexOffset(std::string_view d, const TCffIndex& x, unsigned i) {
  std::size_t v = 0;
  for (unsigned k = 0; k < x.offSize; ++k)
    v = v << 8 | static_cast<unsigned char>(d[x.start + 3 + std::size_t(i) * x.offSize + k]);
  return x.dataStart + v;
}

// The operand of the dictionary's CharStrings operator (17), or nullopt.
std::optional<long> charStringsOffset(std::string_view dict) {
  long last = 0;
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(dict[i]); };
  for (std::size_t i = 0; i < dict.size();) {
    const unsigned b = u(i);
    if (b <= 21) {
      if (b == 17)
        return last;
      i += b == 12 ? 2 : 1;
    } else if (b == 28 && i + 2 < dict.size()) {
      last = static_cast<std::int16_t>(u(i + 1) << 8 | u(i + 2));
      i += 3;
    } else if (b == 29 && i + 4 < dict.size()) {
      last = static_cast<std::int32_t>(u(i + 1) << 24 | u(i + 2) << 16 | u(i + 3) << 8 | u(i + 4));
      i += 5;
    } else if (b == 30) {
      ++i;
      while (i < dict.size() && (u(i) & 0x0F) != 0x0F && (u(i) >> 4) != 0x0F)
        ++i;
      ++i;
    } else if (b >= 32 && b <= 246) {
      last = long(b) - 139;
      ++i;
    } else if (b >= 247 && b <= 250 && i + 1 < dict.size()) {
      last = (long(b) - 247) * 256 + u(i + 1) + 108;
      i += 2;
    } else if (b >= 251 && b <= 254 && i + 1 < dict.size()) {
      last = -(long(b) - 251) * 256 - u(i + 1) - 108;
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> EmptyUnusedCharStrings(std::string cff, const std::set<unsigned>& keep) {
  std::string_view d = cff;
  if (d.size() < 4)
    return std::nullopt;
  auto names = readIndex(d, static_cast<unsigned char>(d[2]));
  if (!names)
    return std::nullopt;
  auto top = readIndex(d, names->end);
  if (!top || top->count < 1)
    return std::nullopt;
  auto off =
      charStringsOffset(d.substr(indexOffset(d, *top, 0), indexOffset(d, *top, 1) - indexOffset(d, *top, 0)));
  if (!off || *off <= 0)
    return std::nullopt;
  auto cs = readIndex(d, static_cast<std::size_t>(*off));
  if (!cs || cs->count == 0)
    return std::nullopt;
  // Rebuilt in the same place with the same offset size: kept glyphs as they were, the others a
  // lone endchar, the bytes left over zero (they deflate to almost nothing).
  std::string data;
  std::vector<std::size_t> offsets{1};
  for (unsigned g = 0; g < cs->count; ++g) {
    if (g == 0 || keep.count(g)) {
      const std::size_t a = indexOffset(d, *cs, g), b = indexOffset(d, *cs, g + 1);
      if (b < a || b > cs->end)
        return std::nullopt;
      data.append(d.substr(a, b - a));
    } else {
      data += '\x0E';
    }
    offsets.push_back(data.size() + 1);
  }
  std::string out = cff;
  char* p = out.data() + cs->start + 3;
  for (std::size_t v : offsets)
    for (unsigned k = 0; k < cs->offSize; ++k)
      *p++ = static_cast<char>(v >> (8 * (cs->offSize - 1 - k)));
  std::memcpy(out.data() + cs->dataStart + 1, data.data(), data.size());
  std::memset(out.data() + cs->dataStart + 1 + data.size(), 0, cs->end - (cs->dataStart + 1) - data.size());
  return out;
}

TgtPDFFallbackFont::TgtPDFFallbackFont(TFontFacePtr face, int objectNumber)
    : face_(std::move(face)), objectNumber_(objectNumber) {
  hmtx_ = FontTableBytes(*face_, "hmtx");
  numHMetrics_ = be16(FontTableBytes(*face_, "hhea"), 34);
  unitsPerEm_ = std::max(1u, be16(FontTableBytes(*face_, "head"), 18));
}

bool TgtPDFFallbackFont::Holds(const TFontFace& face) const {
  return face.FileName() == face_->FileName() && face.FaceIndex() == face_->FaceIndex();
}

int TgtPDFFallbackFont::glyphWidth(unsigned g) const {
  if (numHMetrics_ == 0)
    return 1000;
  const unsigned record = std::min(g, numHMetrics_ - 1);
  return static_cast<int>(be16(hmtx_, 4 * std::size_t(record)) * 1000 / unitsPerEm_);
}

int TgtPDFFallbackFont::WidthOf(char32_t c) const {
  return IsCombiningMark(c) ? 0 : glyphWidth(face_->GlyphIndex(c));
}

void TgtPDFFallbackFont::AppendGlyphs(std::string& out, std::u32string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char32_t c : text) {
    const unsigned g = face_->GlyphIndex(c) & 0xFFFF;
    const char digits[4] = {kHex[g >> 12], kHex[(g >> 8) & 15], kHex[(g >> 4) & 15], kHex[g & 15]};
    out.append(digits, 4);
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
  compact = !cff.empty();
  std::set<unsigned> glyphs;
  for (unsigned g = 0; g < used_.size(); ++g)
    if (used_[g])
      glyphs.insert(g);
  if (compact) {
    std::string table(cff.begin(), cff.end());
    auto emptied = EmptyUnusedCharStrings(table, glyphs);
    return emptied ? *emptied : table;
  }
  std::vector<std::uint8_t> bytes = FontFileBytes(*face_);
  std::string file(bytes.begin(), bytes.end());
  TgtCharacterMap map;
  std::set<std::uint32_t> codes;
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
  const int m = w.NewObjectNumber(), x = w.NewObjectNumber(), d = w.NewObjectNumber(),
            f = w.NewObjectNumber();
  bool compact = false;
  const std::string file = EmbeddedFile(compact);
  w.WriteObject("/Type/Font/Subtype/Type0/Name/" + name + "/BaseFont/" + base +
                    "/Encoding/Identity-H/ToUnicode " + Ref(m) + "/DescendantFonts [" + Ref(x) + "]\r\n",
                objectNumber_, true);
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
