/*
 * Builds the bytes of BIFF5 drawing records and returns them as strings, keeping no state between
 * calls. ObjectBody lays down the common start with the cell anchor and zeros up to a given
 * length; a builder for one kind of object then overwrites bytes at fixed offsets and wraps the
 * result with ObjRecord. A picture needs two pieces, the object from PictureObject and the image
 * from BitmapPictureData or MetafilePictureData, which both end in PictureData. The overwriting
 * helpers do not lengthen the string, so the length given to ObjectBody must cover the highest
 * offset used.
 */
#include "spreadsheet/gtExXLSEngObj.h"

#include "spreadsheet/gtCstSpdEngRecords.h"
#include "spreadsheet/gtCstXLSEngBiff.h"

#include <algorithm>

namespace qb::biff {

namespace {
// Low byte first, as BIFF stores numbers; both pos and pos + 1 must lie inside the string.
void put16(std::string& s, std::size_t pos, std::uint16_t v) {
  s[pos] = static_cast<char>(v & 0xFF);
  s[pos + 1] = static_cast<char>(v >> 8);
}
void put8(std::string& s, std::size_t pos, std::uint8_t v) {
  s[pos] = static_cast<char>(v);
}

// Shared by the filled kinds. With a null fillColor bytes 35 and 36 stay zero and the pattern
// argument is ignored.
void putFillAndLine(std::string& b, std::uint8_t white, const std::uint8_t* fillColor, std::uint8_t pattern,
                    const TObjLine& pen) {
  put8(b, 34, white);
  if (fillColor) {
    put8(b, 35, *fillColor);
    put8(b, 36, pattern);
  }
  put8(b, 38, pen.color);
  put8(b, 39, pen.style);
  put8(b, 40, pen.width);
}
} // namespace

std::string ObjectBody(std::uint32_t counter, TObjKind kind, const TObjAnchor& a, std::size_t bodyLength) {
  TRecordBytes b;
  // The counter is stored in full and again as its low 16 bits, so 65537 appears as 1 in the
  // second field.
  b.u32(counter).u16(kind).u16(static_cast<std::uint16_t>(counter & 0xFFFF)).u16(0x0604);
  b.u16(a.leftColumn).u16(a.leftOffset).u16(a.topRow).u16(a.topOffset);
  b.u16(a.rightColumn).u16(a.rightOffset).u16(a.bottomRow).u16(a.bottomOffset);
  // 10 bytes of header and 16 of anchor put these zeros at offsets 26 to 33; PictureObject later
  // sets byte 30 among them.
  b.zeros(8);
  b.zeros(bodyLength > b.size() ? bodyLength - b.size() : 0);
  return b.take();
}

std::string ObjRecord(const std::string& body) {
  return MakeRecord(idObj, TRecordBytes().bytes(body));
}

std::string LineObject(std::uint32_t counter, const TObjAnchor& a, const TObjLine& pen) {
  std::string b = ObjectBody(counter, okLine, a, 44);
  // A line has no fill, so its pen starts at 34 and not at 38 as in the filled shapes.
  put8(b, 34, pen.color);
  put8(b, 35, pen.style);
  put8(b, 36, pen.width);
  return ObjRecord(b);
}

std::string ShapeObject(std::uint32_t counter, TObjKind kind, const TObjAnchor& a, std::uint8_t white,
                        const std::uint8_t* fillColor, std::uint8_t pattern, const TObjLine& pen,
                        std::uint16_t cornerWord) {
  std::string b = ObjectBody(counter, kind, a, 44);
  putFillAndLine(b, white, fillColor, pattern, pen);
  put16(b, 42, cornerWord);
  return ObjRecord(b);
}

std::string PolygonObject(std::uint32_t counter, const TObjAnchor& a, std::uint8_t white,
                          const std::uint8_t* fillColor, std::uint8_t pattern, const TObjLine& pen,
                          bool closed, std::uint16_t pointCount) {
  std::string b = ObjectBody(counter, okPolygon, a, 66);
  // An open outline is written without a fill even when a brush colour is given.
  putFillAndLine(b, white, closed ? fillColor : nullptr, pattern, pen);
  put8(b, 44, closed ? 1 : 0);
  put16(b, 56, pointCount);
  return ObjRecord(b);
}

// Each point takes 4 bytes, and the casts keep the bit pattern of negative values. The caller must
// keep the list within the 16-bit record length.
std::string CoordList(const std::vector<std::pair<std::int16_t, std::int16_t>>& points) {
  TRecordBytes b;
  for (auto [x, y] : points)
    b.u16(static_cast<std::uint16_t>(x)).u16(static_cast<std::uint16_t>(y));
  return MakeRecord(idCoordList, b);
}

std::string PictureObject(std::uint32_t counter, const TObjAnchor& a, bool metafile, std::string_view name) {
  // The length has a single byte at offset 60, hence the limit of 255.
  name = name.substr(0, std::min<std::size_t>(name.size(), 255));
  std::string b = ObjectBody(counter, okPicture, a, name.empty() ? 60 : 62 + name.size());
  put8(b, 34, 8);
  put8(b, 35, 9);
  put8(b, 38, 9);
  // Must agree with the format passed to PictureData: 2 from MetafilePictureData, 9 from
  // BitmapPictureData.
  put8(b, 44, metafile ? 2 : 9);
  put8(b, 49, 0x3D);
  put8(b, 54, 1);
  if (!name.empty()) {
    // The 10 is the same for any name and does not follow its length. A name of 10 characters
    // makes a body of 72 bytes, with the name at 61 to 70 and a zero after it.
    put8(b, 30, 10);
    put8(b, 60, static_cast<std::uint8_t>(name.size()));
    std::copy(name.begin(), name.end(), b.begin() + 61);
  }
  return ObjRecord(b);
}

std::string PictureData(std::uint16_t format, std::string_view data) {
  TRecordBytes out;
  const std::string_view first = data.substr(0, std::min(data.size(), kPictureChunk));
  // The size field covers the whole data, not just this record's share. 5000 bytes are split into
  // 2068 here and 2068 and 864 in continuation records; empty data still gives this one record.
  out.record(idImData,
             TRecordBytes().u16(format).u16(1).u32(static_cast<std::uint32_t>(data.size())).bytes(first));
  for (std::size_t pos = first.size(); pos < data.size(); pos += kPictureChunk)
    out.record(idContinue, data.substr(pos, std::min(kPictureChunk, data.size() - pos)));
  return out.take();
}

std::string BitmapPictureData(int width, int height, std::string_view bits) {
  TRecordBytes b;
  // The header's own size comes first: 4 bytes for it and four 16-bit fields make 12.
  b.u32(12)
      .u16(static_cast<std::uint16_t>(width))
      .u16(static_cast<std::uint16_t>(height))
      .u16(1)
      .u16(24)
      .bytes(bits);
  return PictureData(9, b.str());
}

namespace {
// One Windows metafile record: its size in 16-bit words, the function and the parameters.
void WmfRecord(TRecordBytes& out, std::uint16_t function, std::string_view params, std::uint32_t& largest) {
  // The size counts its own two words and the function word, so SetMapMode with one parameter word
  // is 4 words long. Parameters must have an even number of bytes.
  const auto words = static_cast<std::uint32_t>(3 + params.size() / 2);
  largest = std::max(largest, words);
  out.u32(words).u16(function).bytes(params);
}
} // namespace

std::string MetafilePictureData(int width, int height, int frameWidth, int frameHeight,
                                std::string_view dibInfo, std::string_view dibBits) {
  constexpr std::uint16_t kMapMode = 8; // anisotropic: the picture scales to its frame
  const auto w = static_cast<std::uint16_t>(width), h = static_cast<std::uint16_t>(height);
  std::uint32_t largest = 0;
  // The records are built before the file header, because that header states the total size and
  // the largest record.
  TRecordBytes body;
  WmfRecord(body, 0x0103, TRecordBytes().u16(kMapMode).str(), largest); // SetMapMode
  WmfRecord(body, 0x020B, TRecordBytes().u16(0).u16(0).str(), largest); // SetWindowOrg (y, x)
  WmfRecord(body, 0x020C, TRecordBytes().u16(h).u16(w).str(), largest); // SetWindowExt (y, x)
  std::string dib(dibInfo);
  dib.append(dibBits);
  // Record sizes count whole words, so an odd byte would be lost from the count without this
  // padding.
  if (dib.size() % 2)
    dib.push_back('\0');
  WmfRecord(body,
            0x0F43, // StretchDIB: copy the whole bitmap onto the whole window
            TRecordBytes()
                .u32(0x00CC0020)
                .u16(0)
                .u16(h)
                .u16(w)
                .u16(0)
                .u16(0)
                .u16(h)
                .u16(w)
                .u16(0)
                .u16(0)
                .bytes(dib)
                .str(),
            largest);
  WmfRecord(body, 0x0000, {}, largest); // end of the metafile
  TRecordBytes wmf;
  // The header itself is 9 words, 18 bytes, and is included in the total.
  const auto totalWords = static_cast<std::uint32_t>(9 + body.str().size() / 2);
  wmf.u16(1).u16(9).u16(0x0300).u32(totalWords).u16(0).u32(largest).u16(0).bytes(body.str());
  // Metafile extents are signed 16-bit numbers, so a frame ends at 32767, which is 327.67 mm.
  auto extent = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 0x7FFF)); };
  TRecordBytes data;
  data.u16(kMapMode).u16(extent(frameWidth)).u16(extent(frameHeight)).u16(0).bytes(wmf.str());
  return PictureData(2, data.str());
}

std::string TextBoxObject(std::uint32_t counter, const TObjAnchor& a, const TTextBoxFields& f,
                          std::string_view text) {
  // Record body: 70 + text + 16 bytes of runs, within the 16-bit length.
  text = text.substr(0, std::min<std::size_t>(text.size(), 0xFFFF - 86));
  std::string b = ObjectBody(counter, okTextBox, a, 70);
  putFillAndLine(b, f.white, &f.fillColor, f.pattern, f.pen);
  put16(b, 44, static_cast<std::uint16_t>(text.size()));
  put16(b, 48, 16);           // bytes of formatting runs
  put16(b, 50, f.fontNumber); // font of a text without runs
  // Horizontal alignment in bits 1-3 (1 left, 2 centre, 3 right, 4 justify), vertical in bits 4-6.
  static const std::uint8_t hCode[] = {1, 3, 2, 4};
  static const std::uint8_t vCode[] = {1, 2, 3};
  // The mask and the remainder keep both indexes inside their tables. hAlign 2 and vAlign 1 give
  // (2 << 1) | (2 << 4) = 36.
  put16(b, 56, static_cast<std::uint16_t>((hCode[f.hAlign & 3] << 1) | (vCode[f.vAlign % 3] << 4)));
  TRecordBytes body;
  body.bytes(b).bytes(text);
  // Two runs of 8 bytes make the 16 announced at offset 48; the second starts at the text's length
  // and so marks its end.
  body.u16(0).u16(f.fontNumber).u32(0);
  body.u16(static_cast<std::uint16_t>(text.size())).u16(0).u32(0);
  return ObjRecord(body.take());
}

} // namespace qb::biff
