/*
 * Checks the PNG writer at three levels: single chunks and their CRCs, whole files assembled from
 * a bitmap, and the transparency settings. The tests build bytes in memory, split them again with
 * chunks(), and compare lengths, types and contents with hand-computed values. Where pixel or text
 * content matters, the zlib data is inflated first. Two tests also write their files to a
 * temporary folder and hand them to the external pngcheck tool, so the writer isn't judged only by
 * this project's own reader.
 */
#include "ImageTestUtil.h"
#include "image/gtPNGEng.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qb;
using namespace imgtest;
namespace fs = std::filesystem;

namespace {

// A zlib stream of stored blocks: its size is the data's plus 11 bytes, so tests can pick it.
std::string storedZlib(const std::string& raw) {
  // Level 0 stores without compressing; the 11 bytes are 2 of zlib header, 5 of block header and 4
  // of checksum, which holds while the data fits one stored block.
  std::string z = ZlibCompress(raw, 0);
  return z;
}

TgtPNGTexts someTexts() {
  TgtPNGTexts t;
  t.Title = "T";
  t.Copyright = kPngCopyrightNotice;
  return t;
}

void expectPngcheckPasses(const fs::path& file) {
  auto r = qtest::run({"pngcheck", "-v", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
}

} // namespace

TEST(PngChunks, CrcIsThePngPolynomial) {
  const TPngCrcTable table = MakePngCrcTable();
  // An IEND chunk has no data, so its CRC covers the four type letters alone and is the same in
  // every PNG.
  EXPECT_EQ(PngCrc(table, "IEND"), 0xAE426082u);
  std::string out;
  AppendPngChunk(out, table, "IEND", {});
  // The explicit length 12 is needed because the text starts with NUL bytes, the zero chunk
  // length.
  EXPECT_EQ(out, std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
}

TEST(PngChunks, IdatChunksAre10240BytesWithTheRemainderLast) {
  const TPngCrcTable table = MakePngCrcTable();
  struct Case {
    std::size_t size;
    // An exact multiple of 10240 still ends with an empty chunk, and empty input gives one empty
    // chunk: 20480 becomes 10240, 10240, 0.
    std::vector<std::size_t> lengths;
  } cases[] = {{25000, {10240, 10240, 4520}}, {20480, {10240, 10240, 0}}, {10239, {10239}}, {0, {0}}};
  for (const Case& c : cases) {
    std::string data(c.size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<char>(i * 7);
    // Eight filler bytes take the place of the signature, which chunks() skips without looking at
    // it.
    std::string out = std::string(8, 'x');
    AppendIdatChunks(out, table, data);
    std::vector<std::size_t> lengths;
    std::string joined;
    for (const Chunk& ch : chunks(out)) {
      EXPECT_EQ(ch.type, "IDAT");
      EXPECT_EQ(ch.crc, PngCrc(table, ch.type + ch.data));
      lengths.push_back(ch.data.size());
      joined += ch.data;
    }
    EXPECT_EQ(lengths, c.lengths) << c.size;
    EXPECT_EQ(joined, data);
  }
}

TEST(PngChunks, FilesWithExactIdatSizesPassPngcheck) {
  QTEST_REQUIRE_TOOL("pngcheck", "pngcheck");
  qtest::TempDir dir("png");
  // Stored zlib data: grey 24988 x 1 gives 25000 bytes, RGB 2274 x 3 gives 20480.
  struct Case {
    TgtPNGColorType type;
    int w, h;
    // Each row has a filter byte before its pixels: grey is 1 + 24988 + 11 = 25000, RGB is 3 * (1
    // + 3 * 2274) + 11 = 20480.
    std::size_t compressed;
    std::vector<std::size_t> idat;
  } cases[] = {{ctGrayscale, 24988, 1, 25000, {10240, 10240, 4520}},
               {ctRGB, 2274, 3, 20480, {10240, 10240, 0}}};
  for (const Case& c : cases) {
    TBitmap bmp(c.w, c.h);
    for (int x = 0; x < c.w; x += 3)
      bmp.SetPixel(x, 0, RGBColor(x & 255, 0, 0));
    TgtPNGOptions o;
    o.ColorType = c.type;
    const std::string z = storedZlib(PngImageData(bmp, c.type, 0));
    ASSERT_EQ(z.size(), c.compressed);
    // AssemblePNG takes data that is already compressed, so the test controls the exact IDAT
    // total.
    const std::string png = AssemblePNG(c.w, c.h, o, z, someTexts());
    std::vector<std::size_t> idat;
    for (const Chunk& ch : chunks(png))
      if (ch.type == "IDAT")
        idat.push_back(ch.data.size());
    EXPECT_EQ(idat, c.idat);
    const fs::path f = dir / ("exact" + std::to_string(c.compressed) + ".png");
    qtest::writeFile(f, png);
    expectPngcheckPasses(f);
  }
}

TEST(PngFile, EveryColourTypeHasItsLayoutAndPassesPngcheck) {
  QTEST_REQUIRE_TOOL("pngcheck", "pngcheck");
  qtest::TempDir dir("png");
  TBitmap bmp(3, 2);
  bmp.SetPixel(0, 0, RGBColor(30, 60, 90));
  struct Case {
    TgtPNGColorType type;
    std::uint8_t byte;
    // Grey 0x3C is 60, the mean of 30, 60 and 90; alpha 0x7F is 127, from the 50 percent set
    // below.
    std::string firstPixel; // of the first row, after its filter byte
    // Samples take two bytes here even at bit depth 8, so 255 is written as 00 FF.
    std::string trns;       // empty: no tRNS chunk
  } cases[] = {
      {ctGrayscale, 0, std::string("\x3C", 1), std::string("\x00\xFF", 2)},
      {ctRGB, 2, "\x1E\x3C\x5A", std::string("\x00\xFF\x00\xFF\x00\xFF", 6)},
      {ctRGBA, 6, "\x1E\x3C\x5A\x7F", ""},
      {ctGrayAlpha, 4, "\x3C\x7F", ""},
  };
  for (const Case& c : cases) {
    TgtPNGOptions o;
    o.ColorType = c.type;
    o.Transparency.SetImageAlpha(50);
    const std::string png = BuildPNG(bmp, o, someTexts());
    const auto cs = chunks(png);
    ASSERT_FALSE(cs.empty());
    // In IHDR, width and height fill bytes 0 to 7, so bit depth is byte 8 and colour type byte 9.
    EXPECT_EQ(std::uint8_t(cs[0].data[9]), c.byte);
    EXPECT_EQ(std::uint8_t(cs[0].data[8]), 8); // bit depth
    const bool hasTrns = cs[1].type == "tRNS";
    EXPECT_EQ(hasTrns, !c.trns.empty());
    if (hasTrns) {
      EXPECT_EQ(cs[1].data, c.trns);
    }
    // The IDAT chunks carry one continuous zlib stream, so they must be joined before inflating.
    std::string z;
    for (auto& ch : cs)
      if (ch.type == "IDAT")
        z += ch.data;
    const std::string raw = inflate(z);
    const std::size_t rowLen = 1 + 3 * PngBytesPerPixel(c.type);
    ASSERT_EQ(raw.size(), 2 * rowLen);
    EXPECT_EQ(raw[0], '\0');
    EXPECT_EQ(raw[rowLen], '\0');
    EXPECT_EQ(raw.substr(1, c.firstPixel.size()), c.firstPixel);
    const fs::path f = dir / ("type" + std::to_string(c.byte) + ".png");
    qtest::writeFile(f, png);
    expectPngcheckPasses(f);
  }
}

TEST(PngFile, ChunkOrderWithPixelDimensionsAndTexts) {
  TBitmap bmp(4, 4);
  TgtPNGOptions o;
  o.PixelDimensions = {true, 3780, 3780, usMeter};
  o.Transparency.TransColor = RGBColor(10, 20, 30);
  TgtPNGTexts t;
  t.Title = "Title text";
  t.Comment = "";
  const std::string png = BuildPNG(bmp, o, t);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const auto cs = chunks(png);
  EXPECT_EQ(types(cs), (std::vector<std::string>{"IHDR", "pHYs", "tRNS", "IDAT", "zTXt", "zTXt", "zTXt",
                                                 "zTXt", "zTXt", "zTXt", "IEND"}));
  // 3780 is 0x0EC4, stored big-endian for each axis; the final 1 means the unit is the metre.
  EXPECT_EQ(cs[1].data, std::string("\0\0\x0E\xC4\0\0\x0E\xC4\x01", 9));
  EXPECT_EQ(cs[2].data, std::string("\0\x0A\0\x14\0\x1E", 6));
  const char* keywords[] = {"Title", "Author", "Software", "Copyright", "Description", "Comment"};
  for (int i = 0; i < 6; ++i) {
    const std::string& d = cs[4 + i].data;
    const std::string kw = keywords[i];
    // The keyword ends with a NUL, and the second zero is the compression method; the zlib stream
    // starts right after.
    ASSERT_EQ(d.substr(0, kw.size() + 2), kw + std::string("\0\0", 2));
    const std::string text = inflate(d.substr(kw.size() + 2));
    if (i == 0) {
      EXPECT_EQ(text, "Title text");
    }
    if (i == 5) {
      EXPECT_EQ(text, ""); // an empty text is still a complete stream
    }
  }
}

TEST(PngSettings, ImageAlphaIsStoredAsAByte) {
  TgtPNGTransparency t;
  t.SetImageAlpha(50);
  // 50 percent of 255 is 127.5, cut to 127; going back, 127 * 100 / 255 is 49.8, cut to 49, so a
  // percentage may not survive the round trip.
  EXPECT_EQ(t.StoredAlpha(), 127);
  EXPECT_EQ(t.ImageAlpha(), 49);
  t.SetImageAlpha(100);
  EXPECT_EQ(t.StoredAlpha(), 255);
  EXPECT_EQ(t.ImageAlpha(), 100);

  // Transparency can be switched off for RGB, but RGBA stays enabled whatever is set.
  TgtPNGTransparency rgb(ctRGB), rgba(ctRGBA);
  rgb.SetEnabled(false);
  rgba.SetEnabled(false);
  EXPECT_FALSE(rgb.Enabled());
  EXPECT_TRUE(rgba.Enabled());
}
