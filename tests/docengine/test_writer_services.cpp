// Services the writers share: PNG and JPEG encoding, links in text, deflate, big-endian streams,
// picture preparation and the plain-sheet table of contents.
#include "RecordingEngine.h"
#include "docengine/gtCstPlnEng.h"
#include "platform/gfx/Bitmap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace qb;
using Engine = TgtCustomDocumentEngine;

namespace {

// Each byte is cast to unsigned before it is widened. Without the casts, a byte of 0x80 or more
// would sign-extend where char is signed and set the higher bits of the result. The caller must
// make sure that four bytes exist from at onward.
std::uint32_t BE32(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

struct TChunk {
  std::string type;
  std::uint32_t length;
};
// Walks the chunk list after the eight-byte signature. A chunk takes a four-byte length, a
// four-byte type, the data and a four-byte CRC, so each step is 12 + len: an IHDR of 13 bytes at 8
// puts the next chunk at 33. The walk ends when fewer than 12 bytes remain, and the CRCs are not
// checked here, which is left to pngcheck.
std::vector<TChunk> Chunks(const std::string& png) {
  std::vector<TChunk> out;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t len = BE32(png, at);
    out.push_back({png.substr(at + 4, 4), len});
    at += 12 + len;
  }
  return out;
}

// The same size and seed give the same pixels on any platform, because the standard fixes the
// output of mt19937. The size search below can therefore be repeated with the same outcome.
TBitmap Noise(int w, int h, unsigned seed) {
  TBitmap b(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, static_cast<TColor>(rng() & 0xFFFFFF));
  return b;
}

// Rebuilds the data that goes into IDAT, one zero filter byte and then red, green and blue for
// each pixel, so a row takes 1 + 3 * width bytes. Row layout and level must stay in step with
// EncodePNG, or the size found here says nothing about the chunks it writes.
std::size_t CompressedSize(const TBitmap& b) {
  TgtMemoryStream raw;
  for (int y = 0; y < b.Height(); ++y) {
    std::string row(1, '\0');
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.Pixel(x, y);
      row += {char(GetRValue(c)), char(GetGValue(c)), char(GetBValue(c))};
    }
    raw.Write(row);
  }
  return TgtFlateFilter().Encode(raw, 3)->Size();
}

} // namespace

TEST(EncodePNG, ChunksAndAReaderAcceptsIt) {
  QTEST_REQUIRE_TOOL("pngcheck", "pngcheck");
  TBitmap b(3, 2, TPixelFormat::pf24bit, clWhite);
  b.SetPixel(0, 0, RGBColor(10, 20, 30));
  auto png = Engine::EncodePNG(b, RGBColor(1, 2, 3));
  const std::string bytes = png->Bytes();
  EXPECT_EQ(png->Position(), 0u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto chunks = Chunks(bytes);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "tRNS");
  EXPECT_EQ(chunks[1].length, 6u);
  // The offset adds up the signature (8), the IHDR header, data and CRC (8 + 13 + 4) and the tRNS
  // header (8), which makes 41. The samples are 16 bits wide, high byte first, and the explicit
  // length keeps the zero bytes in the expected string.
  EXPECT_EQ(bytes.substr(8 + 8 + 13 + 4 + 8, 6), std::string("\0\1\0\2\0\3", 6)); // red, green, blue
  EXPECT_EQ(chunks[2].type, "IDAT");
  EXPECT_EQ(chunks[3].type, "IEND");
  qtest::TempDir dir("png");
  qtest::writeFile(dir / "a.png", bytes);
  auto r = qtest::run({"pngcheck", "-v", (dir / "a.png").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("3 x 2 image, 24-bit RGB"), std::string::npos) << r.out;
}

TEST(EncodePNG, DataOfExactlyTenKilobytesEndsWithAnEmptyIDAT) {
  QTEST_REQUIRE_TOOL("pngcheck", "pngcheck");
  // Noise does not compress: find a size whose deflate stream is exactly 10,240 bytes.
  TBitmap found;
  for (int h = 40; h < 70 && found.Empty(); ++h)
    for (int w = 40; w < 90 && found.Empty(); ++w) {
      // Random data deflates to about its own size plus a few bytes of framing, so only raw sizes
      // slightly below the target are worth compressing. For example, 49 by 69 pixels give 148 *
      // 69 = 10,212 bytes, which is inside the window.
      if ((1 + 3 * w) * h < 10150 || (1 + 3 * w) * h > 10240)
        continue;
      TBitmap b = Noise(w, h, 7);
      if (CompressedSize(b) == 10240)
        found = b;
    }
  ASSERT_FALSE(found.Empty()) << "no noise bitmap compresses to 10,240 bytes";
  const std::string bytes = Engine::EncodePNG(found, clWhite)->Bytes();
  auto chunks = Chunks(bytes);
  // IHDR, tRNS, a full IDAT, an empty IDAT and IEND.
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[2].type, "IDAT");
  EXPECT_EQ(chunks[2].length, 10240u);
  EXPECT_EQ(chunks[3].type, "IDAT");
  EXPECT_EQ(chunks[3].length, 0u);
  qtest::TempDir dir("png");
  qtest::writeFile(dir / "big.png", bytes);
  auto r = qtest::run({"pngcheck", (dir / "big.png").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

  // 301 * 60 = 18,060 raw bytes of noise need more than one full chunk of 10,240 but less than
  // two, so the second one is short without being empty.
  const std::string two = Engine::EncodePNG(Noise(100, 60, 3), clWhite)->Bytes();
  auto c2 = Chunks(two);
  ASSERT_GE(c2.size(), 5u);
  EXPECT_EQ(c2[2].length, 10240u);
  EXPECT_LT(c2[3].length, 10240u);
}

TEST(EncodeJPEG, OnePixelHighIsEncodedTwoHighAndDecodes) {
  QTEST_REQUIRE_TOOL("djpeg", "libjpeg-turbo-progs");
  TBitmap one(1, 1, TPixelFormat::pf24bit, clRed);
  auto jpg = Engine::EncodeJPEG(one, 90);
  // EncodePNG hands its stream back at position 0 and this one does not, so a caller that reads on
  // from the current position must rewind first.
  EXPECT_EQ(jpg->Position(), jpg->Size()); // left at its end
  qtest::TempDir dir("jpg");
  qtest::writeFile(dir / "a.jpg", jpg->Bytes());
  auto r = qtest::run({"djpeg", "-pnm", (dir / "a.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 6), "P6\n1 2");
  // The PNM output ends with its samples, three bytes for each of the two pixels, so the first
  // pixel starts six bytes before the end. JPEG is lossy, hence limits instead of exact values.
  const std::size_t px = r.out.size() - 6;
  EXPECT_GT(static_cast<unsigned char>(r.out[px]), 200); // red
  EXPECT_LT(static_cast<unsigned char>(r.out[px + 1]), 60);

  auto big = Engine::EncodeJPEG(Noise(16, 8, 1), 50);
  qtest::writeFile(dir / "b.jpg", big->Bytes());
  auto rb = qtest::run({"djpeg", "-pnm", (dir / "b.jpg").string()});
  ASSERT_EQ(rb.exitCode, 0) << rb.err;
  EXPECT_EQ(rb.out.substr(0, 7), "P6\n16 8");
}

TEST(FindLink, AddressesMailAndPaths) {
  struct {
    std::wstring text;
    std::size_t from;
    std::wstring link;
    std::size_t at;
  } cases[] = {
      {L"see http://example.com/a?b=1&c=2 now", 0, L"http://example.com/a?b=1&c=2", 4},
      {L"Visit WWW.Example.org, then", 0, L"WWW.Example.org", 6},
      {L"ftp://files.x/y z", 0, L"ftp://files.x/y", 0},
      {L"mail john.doe_1@mail.example.com today", 0, L"john.doe_1@mail.example.com", 5},
      {L"at user@localhost only", 0, L"", 0},
      {L"file C:\\dir\\my file.txt here", 0, L"C:\\dir\\my file.txt", 5},
      {L"http://a.b http://c.d", 5, L"http://c.d", 11},
      {L"nothing here", 0, L"", 0},
      {L"a@b.c before www.x.y", 0, L"a@b.c", 0},
  };
  // The position goes in as the place to start and comes out as the index of the link. In the row
  // starting at 5, the search begins inside the first address, which is passed over, and the
  // second is found at 11. Rows without a link leave the position unchecked, so their 0 means
  // nothing.
  for (auto& c : cases) {
    std::size_t pos = c.from;
    EXPECT_EQ(Engine::FindLink(c.text, pos), c.link) << qtest::Narrow(c.text);
    if (!c.link.empty()) {
      EXPECT_EQ(pos, c.at) << qtest::Narrow(c.text);
    }
  }
}

TEST(FlateFilter, RoundTripsLevelsAndRejectsGarbage) {
  TgtFlateFilter f;
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += "line " + std::to_string(i) + "\r\n";
  for (int level = 0; level <= 3; ++level) {
    const std::string z = f.EncodeString(text, level);
    EXPECT_EQ(f.DecodeString(z), text) << level;
    if (level == 0) {
      EXPECT_GT(z.size(), text.size());
    }
    if (level == 3) {
      EXPECT_LT(z.size(), text.size() / 4);
    }
  }
  const std::string empty = f.EncodeString("", 2);
  // Two bytes of header, two for the ten bits of an empty block and four of checksum.
  EXPECT_EQ(empty.size(), 8u); // header, one empty block, checksum
  EXPECT_EQ(f.DecodeString(empty), "");
  EXPECT_THROW(f.DecodeString("not deflate data"), EgtCompressionError);
  // A stream that is cut short must throw too, not return the part that could be decoded.
  EXPECT_THROW(f.DecodeString(f.EncodeString(text, 3).substr(0, 100)), EgtCompressionError);
  TgtMemoryStream src(text);
  // An Encode that began at the current position would lose the first ten bytes, and the
  // comparison with the whole text would fail.
  src.SetPosition(10);
  auto enc = f.Encode(src, 3); // rewinds its source and its result
  EXPECT_EQ(enc->Position(), 0u);
  EXPECT_EQ(f.Decode(*enc)->Bytes(), text);
}

TEST(ExtMemStream, BigEndianReadsWritesAndPadding) {
  TgtExtMemStream s;
  s.WriteByte(1);
  s.WriteWord(0x0203);
  s.WriteLong(0x04050607);
  s.WriteWords({0x0809});
  s.WriteLongs({0x0A0B0C0D});
  s.WriteString("ef");
  s.WriteBytes({0x10});
  // 1 + 2 + 4 + 2 + 4 + 2 + 1 bytes. This is already a multiple of four, so the first PadTo4 adds
  // nothing, while the extra byte makes 17 and needs three more.
  EXPECT_EQ(s.Size(), 16u);
  s.PadTo4();
  EXPECT_EQ(s.PadCount(), 0);
  s.WriteByte(0xFF);
  s.PadTo4();
  EXPECT_EQ(s.PadCount(), 3);
  EXPECT_EQ(s.Size(), 20u);
  s.Rewind();
  EXPECT_EQ(s.ReadByte(), 1);
  EXPECT_EQ(s.ReadWord(), 0x0203);
  EXPECT_EQ(s.ReadLong(), 0x04050607u);
  // Skip stops at either end of the stream: from position 7 it goes back to 0, and the jump of
  // 1000 below ends at 20.
  s.Skip(-100);
  EXPECT_EQ(s.Position(), 0u);
  // The string starts after the 1 + 2 + 4 + 2 + 4 bytes written ahead of it.
  s.Skip(13);
  EXPECT_EQ(s.ReadString(2), "ef");
  s.Skip(1000);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(s.ReadLong(), 0u); // nothing left to read
}

TEST(PrepareImageBitmap, SizeFollowsWhoScalesPictures) {
  struct TScaling : qtest::TRecordingEngine {
    void Own(bool on) {
      SetCapabilities(on ? Capabilities() | ecScalesPictures : Capabilities() & ~ecScalesPictures);
    }
  } e;
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.BeginDoc();
  TBitmap src(10, 5, TPixelFormat::pf24bit, clBlue);
  e.StretchDrawImage({0, 0, 40, 20}, TgtGraphic::FromBitmap(src));
  // The list keeps ownership of the item, so the pointer is used only while the document is open.
  auto* item = dynamic_cast<TgtImageItem*>(e.PrimaryList()->back().get());
  ASSERT_NE(item, nullptr);
  auto stretched = e.PrepareImageBitmap(*item);
  ASSERT_TRUE(stretched);
  EXPECT_EQ(stretched->Width(), 40);
  EXPECT_EQ(stretched->Height(), 20);
  EXPECT_EQ(stretched->Pixel(20, 10), clBlue);
  EXPECT_TRUE(item->ImageSettings.Stretch);
  // The same item is prepared again, so the capability alone accounts for the change from the 40
  // by 20 target to the 10 by 5 source size.
  e.Own(true);
  auto own = e.PrepareImageBitmap(*item);
  EXPECT_EQ(own->Width(), 10);
  EXPECT_EQ(own->Height(), 5);
  e.EndDoc();
}

TEST(PlainSheet, TableOfContentsChecksItsArguments) {
  struct TSheet : TgtCustomPlainsheetEngine {
  } e;
  EXPECT_EQ(e.AddTOCItem(L"none", -1, 1, 0, 0), -1); // no document
  e.Preferences().SetShowSetupDialog(false);
  EXPECT_TRUE(e.PlainSheetPreferences().ActiveHyperLinks());
  e.BeginDoc();
  EXPECT_EQ(e.AddTOCItem(L"Top", -1, 1, 5, 6), 0);
  EXPECT_EQ(e.AddTOCItem(L"Child", 0, 1, 0, 0), 1);
  EXPECT_EQ(e.AddTOCItem(L"bad parent", -2, 1, 0, 0), -1);
  // Indexes 0 and 1 are taken, so 2 is the first parent that does not exist yet.
  EXPECT_EQ(e.AddTOCItem(L"bad parent", 2, 1, 0, 0), -1);
  EXPECT_EQ(e.AddTOCItem(L"bad page", -1, 2, 0, 0), -1);
  // The refused calls used up no index, so the next entry gets 2.
  EXPECT_EQ(e.AddTOCLink(L"Link", 1, L"http://x.y"), 2);
  EXPECT_EQ(e.TOC().size(), 3u);
  EXPECT_EQ(e.TOC()[1].ParentIndex, 0);
  e.EndDoc();
  // EndDoc empties the list, so entries have to be read before it.
  EXPECT_TRUE(e.TOC().empty());
}
