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
