#include "PdfTestDoc.h"

using namespace qb;
using namespace pdftest;

// A character set outside the simple path (Cyrillic here) writes glyph indexes through a Type 0 font.
TEST(PdfComposite, CyrillicTextUsesAType0FontWithItsOwnMap) {
  QTEST_REQUIRE_TOOL("pdffonts", "poppler-utils");
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  for (TgtTTFontEmbedding mode : {etfNone, etfSubset}) {
    Doc doc;
    doc.engine.PDFPreferences().EmbedTrueTypeFonts = mode;
    TFont ru = courier(12, clBlack);
    ru.Charset = 204;
    TFont ruBold = ru;
    ruBold.Style = fsBold;
    std::vector<std::unique_ptr<TgtTextItem>> items;
    items.push_back(metaText(L"\x041F\x0440\x0438\x0432\x0435\x0442 code", 25, 25, ru));
    items.push_back(metaText(L"\x041C\x0438\x0440", 25, 50, ruBold));
    std::string pdf = doc.write(std::move(items));
    expectQpdfClean(doc.path());
    EXPECT_NE(pdf.find("/Subtype/Type0/Name/F0"), std::string::npos);
    EXPECT_NE(pdf.find("/Encoding/Identity-H/ToUnicode "), std::string::npos);
    EXPECT_NE(
        pdf.find("/CIDSystemInfo\r\n<<\r\n/Registry<41646F6265>/Ordering<4964656E74697479>/Supplement 0"),
        std::string::npos);
    EXPECT_NE(pdf.find("> Tj\r\nET Q "), std::string::npos);
    // Each composite font has its own map stream.
    std::size_t maps = 0;
    for (auto p = pdf.find("/CMapName /Identity-H def"); p != std::string::npos;
         p = pdf.find("/CMapName /Identity-H def", p + 1))
      ++maps;
    EXPECT_EQ(maps, 2u);
    qtest::RunResult r = qtest::run({"pdffonts", doc.path()});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("CID TrueType"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("WYOIAS+CourierNew") != std::string::npos, mode == etfSubset) << r.out;
    // Glyph indexes need the font they index: only the embedded font renders without complaint.
    qtest::RunResult ppm =
        qtest::run({"pdftoppm", "-r", "30", "-gray", doc.path(), (doc.dir / "p").string()});
    if (mode == etfSubset) {
      EXPECT_EQ(ppm.err, "");
    }
    std::string text = pdftotext(doc.path());
    EXPECT_NE(text.find("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 code"), std::string::npos) << text;
  }
}

// Unicode text whose characters the chosen face lacks (drawn with a fallback face) turns with its
// item like any other text: the page shows it running upwards from its start at 90 degrees.
TEST(PdfComposite, RotatedTextWithFallbackCharactersTurnsWithTheItem) {
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  const std::wstring text = L"\x6F22\x5B57\x304B\x306A abc \x6F22\x5B57\x304B\x306A"; // CJK around Latin
  for (int angle : {0, 90, 360}) {
    Doc doc;
    doc.engine.UnicodeText = true;
    auto item = metaText(text, 200, 500, courier(20, clBlack));
    item->Angle = angle;
    std::vector<std::unique_ptr<TgtTextItem>> items;
    items.push_back(std::move(item));
    const std::string pdf = doc.write(std::move(items));
    expectQpdfClean(doc.path());
    ASSERT_NE(pdf.find("/FB0 "), std::string::npos) << "a fallback face draws the CJK characters";
    const bool turned = angle == 90;
    EXPECT_EQ(pdf.find("0.0000 1.0000 -1.0000 0.0000 ") != std::string::npos, turned) << angle;
    EXPECT_EQ(pdf.find(" Td /F") != std::string::npos, !turned) << angle;
    std::string read = pdftotext(doc.path());
    std::erase_if(read, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    EXPECT_EQ(read, "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA"
                    "abc"
                    "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA")
        << angle;

    // About 13 cells of a 20-point face: some 300 pixels along the text, under 30 across it. At
    // 90 degrees the text runs up from its start, its baseline one font size right of x = 200.
    const InkBox ink = pageInk(doc.path(), doc.dir.path());
    ASSERT_GE(ink.maxX, 0) << "nothing drawn at " << angle;
    const int along = turned ? ink.maxY - ink.minY : ink.maxX - ink.minX;
    const int across = turned ? ink.maxX - ink.minX : ink.maxY - ink.minY;
    EXPECT_GT(along, 250) << angle;
    EXPECT_LT(across, 35) << angle;
    if (turned) {
      EXPECT_GE(ink.minX, 200);
      EXPECT_LE(ink.maxX, 235);
      EXPECT_LE(ink.maxY, 502);
      EXPECT_GE(ink.minY, 150);
    } else {
      EXPECT_NEAR(ink.minX, 201, 4);
      EXPECT_GE(ink.minY, 500);
    }
  }
}
