/*
 * Drives the engine from text items to a finished PDF and checks the bytes it writes, then in many
 * tests has qpdf or poppler read the same file. A test sets preferences on doc.engine first, then
 * either passes a list of items to doc.write() or calls doc.begin(), doc.add() and doc.end() to
 * control the pages itself. Exact string matches pin object numbers, coordinates and
 * cross-reference offsets, so a change in the order in which objects are allotted or written
 * breaks several tests at once. Item positions are in pixels at 96 dpi, while the file holds
 * points, a factor of 0.75.
 */
#include "PdfTestDoc.h"

#include <fstream>
#include <sstream>

using namespace qb;
using namespace pdftest;

namespace {
// The search resumes one character after a match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
    ++n;
  return n;
}

// Both markers are part of the result: between("a[b]c", "[", "]") gives "[b]". Without the first
// marker the result is empty; without the second it runs to the end of s.
std::string between(const std::string& s, const std::string& from, const std::string& to) {
  auto a = s.find(from);
  if (a == std::string::npos)
    return {};
  auto b = s.find(to, a + from.size());
  return s.substr(a, b == std::string::npos ? std::string::npos : b + to.size() - a);
}
} // namespace

TEST(PdfEngine, OnePageDocumentHasTheFixedObjectsAndTable) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  Doc doc;
  std::vector<std::unique_ptr<TgtTextItem>> items;
  items.push_back(metaText(L"int x", 25, 25));
  std::string pdf = doc.write(std::move(items));

  EXPECT_TRUE(pdf.starts_with("%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n"));
  // Catalog, page, content, its length, page tree, resources, procedure set, the font's two
  // objects, information.
  EXPECT_EQ(objectOrder(pdf), (std::vector<int>{1, 6, 7, 8, 2, 5, 4, 9, 10, 3}));
  EXPECT_NE(pdf.find("1 0 obj\r\n<<\r\n/Type/Catalog/Pages 2 0 R/PageMode/UseNone/PageLayout/OneColumn"
                     "/ViewerPreferences << >>\r\n>>\r\nendobj\r\n"),
            std::string::npos);
  // The page is 600 by 800 pixels, and 0.75 points per pixel give 450 by 600.
  EXPECT_NE(pdf.find("/Type/Page/Parent 2 0 R/MediaBox [0 0 450.0000 600.0000]/Resources 5 0 R/Contents 7 0 R"
                     "/Dur 1/Trans <</Type/Trans/D 1/S/R >>"),
            std::string::npos);
  EXPECT_NE(pdf.find("/Type/Pages/Count 1/Kids [6 0 R]"), std::string::npos);
  EXPECT_NE(pdf.find("4 0 obj\r\n[/PDF /Text /ImageC]\r\nendobj"), std::string::npos);
  EXPECT_NE(pdf.find("/Font <</F0 9 0 R >>\r\n/ProcSet 4 0 R\r\n"), std::string::npos);

  // The text block of a metafile item: position from the page top, one TJ chunk.
  EXPECT_NE(pdf.find("q 1.0000 0 0 1.0000 0 0 cm\r\n"), std::string::npos);
  std::string block = between(pdf, "\r\n q BT\r\n", "ET Q \r\n");
  // PDF measures y upwards from the page bottom. x is 25 * 0.75 = 18.75; y is 600 - 18.75 - 10 =
  // 571.25, the last 10 being the font size that separates the item's top from its baseline. The
  // character spacing depends on the font metrics, so the pattern accepts any number there.
  std::regex expected(
      "\r\n q BT\r\n0 Tr\r\n0\\.0000 0\\.0000 1\\.0000 rg\r\n/F0 10\\.0000 Tf\r\n -?\\d+\\.\\d{4} Tc "
      "0 Tw\r\n18\\.7500 571\\.2500 Td\r\n\\[\\(int x\\)0\\.0000 \\]TJ \r\nET Q \r\n");
  EXPECT_TRUE(std::regex_match(block, expected)) << block;

  // Cross-reference table: 20-byte entries, /Size one above the highest number.
  auto xref = pdf.rfind("\r\nxref\r\n") + 2;
  // If the table is missing, rfind returns npos and adding 2 wraps round to 1, which this
  // assertion catches before the offsets are used.
  ASSERT_GT(xref, 2u);
  // The heading takes 12 bytes because the count has two digits; the entry lookups below rely on
  // that.
  EXPECT_EQ(pdf.substr(xref, 12), "xref\r\n0 11\r\n");
  EXPECT_EQ(pdf.substr(xref + 12, 20), "0000000000 65535 f\r\n");
  for (int n = 1; n <= 10; ++n) {
    // Entry 0 is the free-list head at xref + 12, so entry n starts 20 * n bytes after it.
    std::string entry = pdf.substr(xref + 12 + 20 * n, 20);
    long offset = std::stol(entry.substr(0, 10));
    // The six added characters are " 0 obj". Comparing from the offset itself proves that it
    // points at the first digit of the object number.
    EXPECT_EQ(pdf.compare(offset, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
    EXPECT_EQ(entry.substr(10), " 00000 n\r\n");
  }
  EXPECT_NE(pdf.find("trailer\r\n<<\r\n/Root 1 0 R/Info 3 0 R/Size 11\r\n>>\r\nstartxref\r\n" +
                     std::to_string(xref) + "\r\n%%EOF"),
            std::string::npos);
  EXPECT_TRUE(pdf.ends_with("%%EOF"));
  // With compression and encryption both off, neither a filter nor a file identifier may appear.
  EXPECT_EQ(pdf.find("/Filter"), std::string::npos);
  EXPECT_EQ(pdf.find("/ID"), std::string::npos);

  expectQpdfClean(doc.path());
  EXPECT_NE(pdftotext(doc.path()).find("int x"), std::string::npos);
}

TEST(PdfEngine, FontsAreSharedByNameAndStyle) {
  QTEST_REQUIRE_TOOL("pdffonts", "poppler-utils");
  Doc doc;
  std::vector<std::unique_ptr<TgtTextItem>> items;
  items.push_back(metaText(L"plain", 25, 25));
  items.push_back(metaText(L"bold", 25, 45, courier(10, clBlack, fsBold)));
  items.push_back(metaText(L"big", 25, 65, courier(14)));
  items.push_back(metaText(L"under", 25, 85, courier(10, clRed, fsUnderline)));
  std::string pdf = doc.write(std::move(items));
  // Four items give two font resources: size and underline belong to the text block, so only bold
  // needs a second font. The 14-point item below therefore still selects F0.
  EXPECT_NE(pdf.find("/Font <</F0 9 0 R /F1 10 0 R >>"), std::string::npos);
  EXPECT_NE(pdf.find("/F0 14.0000 Tf"), std::string::npos);
  EXPECT_NE(pdf.find("/F1 10.0000 Tf"), std::string::npos);
  // A fixed-pitch face without subsetting writes every width as 600.
  std::string widths = "[600";
  // The first width is already in the string, so 223 more make 224.
  for (int i = 1; i < 224; ++i)
    widths += " 600";
  EXPECT_NE(pdf.find("/Widths " + widths + "]"), std::string::npos);
  // The underlined item draws its line in the font colour.
  EXPECT_NE(pdf.find("\r\nq\r\n1.0000 0.0000 0.0000 RG "), std::string::npos);

  qtest::RunResult r = qtest::run({"pdffonts", doc.path()});
  // The blank after the name keeps this from being satisfied by "CourierNew,Bold".
  EXPECT_NE(r.out.find("CourierNew "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CourierNew,Bold"), std::string::npos) << r.out;
  expectQpdfClean(doc.path());
  std::string text = pdftotext(doc.path());
  for (const char* w : {"plain", "bold", "big", "under"})
    EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
}

TEST(PdfEngine, EmbeddedFontsWholeAndSubset) {
  QTEST_REQUIRE_TOOL("pdffonts", "poppler-utils");
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  for (TgtTTFontEmbedding mode : {etfFull, etfSubset}) {
    Doc doc;
    // Embedding must be chosen before write(), since the font objects are produced while the
    // document is written.
    doc.engine.PDFPreferences().EmbedTrueTypeFonts = mode;
    std::vector<std::unique_ptr<TgtTextItem>> items;
    items.push_back(metaText(L"int main(void) { return 0; }", 25, 25));
    items.push_back(metaText(L"bold text", 25, 45, courier(10, clBlack, fsBold)));
    std::string pdf = doc.write(std::move(items));
    expectQpdfClean(doc.path());
    qtest::RunResult r = qtest::run({"pdffonts", doc.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string line;
    int fonts = 0;
    while (std::getline(lines, line)) {
      // Skips the two heading lines of the pdffonts table, which name no font type.
      if (line.find("TrueType") == std::string::npos)
        continue;
      ++fonts;
      // The six-letter tag with a plus sign marks a subset, so it must be absent when the whole
      // font is embedded.
      EXPECT_EQ(line.find("WYOIAS+") != std::string::npos, mode == etfSubset) << line;
      // name, type, encoding, then "emb sub uni"
      std::regex flags(mode == etfSubset ? ".*yes +yes +(yes|no) .*" : ".*yes +no +(yes|no) .*");
      EXPECT_TRUE(std::regex_match(line, flags)) << line;
    }
    // Regular and bold are separate faces, hence one font each.
    EXPECT_EQ(fonts, 2) << r.out;
    std::string text = pdftotext(doc.path());
    EXPECT_NE(text.find("int main(void) { return 0; }"), std::string::npos) << text;
    EXPECT_NE(text.find("bold text"), std::string::npos) << text;
    // Poppler renders the embedded font without complaint.
    qtest::RunResult ppm =
        qtest::run({"pdftoppm", "-r", "20", "-gray", doc.path(), (doc.dir / "p").string()});
    EXPECT_EQ(ppm.exitCode, 0);
    EXPECT_EQ(ppm.err, "") << ppm.err;
  }
}

TEST(PdfEngine, ExcludedFontIsNotEmbedded) {
  Doc doc;
  doc.engine.PDFPreferences().EmbedTrueTypeFonts = etfSubset;
  // The entry is in lower case while the face is "Courier New", so the match has to ignore case.
  doc.engine.FontEmbedExcludeList = {"courier new"};
  std::vector<std::unique_ptr<TgtTextItem>> items;
  items.push_back(metaText(L"text", 25, 25));
  std::string pdf = doc.write(std::move(items));
  EXPECT_EQ(pdf.find("/FontFile2"), std::string::npos);
  EXPECT_EQ(pdf.find("WYOIAS+"), std::string::npos);
}

TEST(PdfEngine, CompressionLevelsAndOff) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  std::size_t sizes[3] = {};
  int i = 0;
  for (TgtCompressionLevel level :
       {TgtCompressionLevel::clFastest, TgtCompressionLevel::clNormal, TgtCompressionLevel::clMaxCompress}) {
    Doc doc;
    doc.engine.Compression.Enabled = true;
    doc.engine.Compression.Level = level;
    doc.engine.PDFPreferences().EmbedTrueTypeFonts = etfSubset;
    doc.begin();
    // Forty equal lines give the compressor repetition to work on; the last one starts at 25 + 15
    // * 39 = 610 pixels, still on the 800-pixel page.
    for (int row = 0; row < 40; ++row)
      doc.add(metaText(L"for (int i = 0; i < n; ++i) total += value[i];", 25, 25 + 15 * row));
    std::string pdf = doc.end();
    // The stream length is an indirect object, number 8, because it stands after the stream in the
    // file.
    EXPECT_NE(pdf.find("/Length 8 0 R/Filter /FlateDecode\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Filter/FlateDecode"), std::string::npos); // the font file
    expectQpdfClean(doc.path());
    // Filled in loop order, fastest first, which the comparisons after the loop depend on.
    sizes[i++] = pdf.size();
  }
  EXPECT_GT(sizes[0], sizes[1]); // stored blocks are the largest
  // Equality is allowed, as the highest level need not find anything better than the normal one.
  EXPECT_GE(sizes[1], sizes[2]);
}

TEST(PdfEngine, TwoRunsWithAFixedDateAreIdentical) {
  // One engine reused for several documents, as a batch does.
  Doc doc;
  doc.engine.Compression.Enabled = true;
  // Encryption makes the comparison stricter: the identifier and keys derive from the date, so
  // anything else that varied or was left over from the first run would alter the encrypted bytes.
  doc.engine.Encryption.Enabled = true;
  auto once = [&] {
    std::vector<std::unique_ptr<TgtTextItem>> items;
    items.push_back(metaText(L"same bytes", 25, 25));
    return doc.write(std::move(items));
  };
  std::string first = once();
  EXPECT_EQ(once(), first);
  // One second more is enough to change the date string, and through it the identifier and the
  // keys.
  doc.engine.DocumentDate = 1700000001;
  EXPECT_NE(once(), first);
}

TEST(PdfEngine, InformationDictionary) {
  Doc doc;
  doc.engine.DocInfo().SetTitle(L"Demo");
  doc.engine.DocInfo().SetSubject(L"   ");
  doc.engine.DocInfo().SetAuthor(L"Ann ");
  std::vector<std::unique_ptr<TgtTextItem>> items;
  items.push_back(metaText(L"x", 25, 25));
  std::string pdf = doc.write(std::move(items));
  std::string info = between(pdf, "3 0 obj\r\n", "endobj");
  // Text is stored as big-endian UTF-16 with the FEFF mark, so "D" is 0044.
  EXPECT_NE(info.find("/Title <FEFF00440065006D006F>"), std::string::npos) << info;
  // The trailing blank (0020) is kept, whereas the subject made only of blanks is left out
  // altogether.
  EXPECT_NE(info.find("/Author <FEFF0041006E006E0020>"), std::string::npos) << info;
  EXPECT_EQ(info.find("/Subject"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("/CreationDate <([0-9A-F]+)>/ModDate <([0-9A-F]+)>")));
  EXPECT_EQ(m[1], m[2]);
  EXPECT_EQ(m[1].str().substr(0, 4), "443A");                                             // "D:"
  EXPECT_NE(info.find("/Producer <FEFF00510075006F007200620065006C"), std::string::npos); // "Quorbel"
}

TEST(PdfEngine, OutputToUserStreamKeepsEarlierContent) {
  Doc doc;
  std::ostringstream out;
  out << "%leading comment\n";
  // Both the preference and the stream have to be set before begin(), which starts the output.
  doc.engine.Preferences().SetOutputToUserStream(true);
  doc.engine.SetUserStream(&out);
  doc.begin();
  doc.add(metaText(L"stream", 25, 25));
  doc.engine.EndDoc();
  std::string pdf = out.str();
  // Output goes to the stream alone, so no file may appear at the document's path.
  EXPECT_FALSE(std::filesystem::exists(doc.path()));
  auto xref = pdf.rfind("\r\nxref\r\n") + 2;
  EXPECT_NE(pdf.find("startxref\r\n" + std::to_string(xref) + "\r\n"), std::string::npos);
  // Skips the 12-byte heading and entry 0 to read the offset of object 1.
  long firstOffset = std::stol(pdf.substr(xref + 12 + 20, 10));
  // Offsets count from the start of the caller's stream, its earlier content included.
  EXPECT_EQ(pdf.compare(firstOffset, 7, "1 0 obj"), 0);
  EXPECT_TRUE(pdf.starts_with("%leading comment\n%PDF-1.4"));
}

TEST(PdfEngine, LinksBecomeAnnotations) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  Doc doc;
  std::vector<std::unique_ptr<TgtTextItem>> items;
  items.push_back(metaText(L"see http://example.org/a?b=1 or mail ann@example.com", 25, 25));
  items.push_back(metaText(L"open c:\\work\\notes.txt now", 25, 45));
  std::string pdf = doc.write(std::move(items));
  // The address ends at the blank after it, and its query part stays in the link.
  EXPECT_NE(pdf.find("/S/URI /URI<" + HexText("http://example.org/a?b=1") + ">"), std::string::npos);
  // A mail address gets a "mailto:" prefix that the visible text does not have.
  EXPECT_NE(pdf.find("/S/URI /URI<" + HexText("mailto:ann@example.com") + ">"), std::string::npos);
  // The drive path is rewritten in PDF file form: c:\work\notes.txt becomes /c/work/notes.txt.
  EXPECT_NE(pdf.find("/Type /Action/S /Launch/F (/c/work/notes.txt) /NewWindow true"), std::string::npos);
  EXPECT_NE(pdf.find("/Annots ["), std::string::npos);
  // Two links from the first item and one from the second.
  EXPECT_EQ(count(pdf, "/Subtype/Link"), 3u);
  expectQpdfClean(doc.path());
}

TEST(PdfEngine, RotatedTextUsesAMatrixAndNoLinks) {
  Doc doc;
  auto item = metaText(L"www.example.org", 100, 200);
  item->Angle = 90;
  std::vector<std::unique_ptr<TgtTextItem>> items;
  items.push_back(std::move(item));
  std::string pdf = doc.write(std::move(items));
  // The first four matrix numbers are cos, sin, -sin and cos of the angle, at 90 degrees 0, 1, -1
  // and 0.
  EXPECT_NE(pdf.find("0.0000 1.0000 -1.0000 0.0000 "), std::string::npos);
  // Rotated text is shown as one string with Tj, not as the TJ array used for upright items.
  EXPECT_NE(pdf.find(" Tm \r\n(www.example.org) Tj"), std::string::npos);
  EXPECT_EQ(pdf.find("/Annots"), std::string::npos);
}

TEST(PdfEngine, EscapesAndAdjustments) {
  Doc doc;
  doc.engine.Compression.Enabled = false;
  // Parentheses and the backslash delimit or escape PDF strings, so each has to be written with a
  // backslash before it.
  auto item = metaText(L"f(a\\b)", 25, 25);
  item->CharWidths[1] += 2; // "(" is 2 pixels wider on the page than on the screen
  std::vector<std::unique_ptr<TgtTextItem>> items;
  items.push_back(std::move(item));
  items.push_back(metaText(L"", 25, 45));
  std::string pdf = doc.write(std::move(items));
  // -(2 px * 0.75) * 1000 / 10 pt = -150
  EXPECT_NE(pdf.find("[(f\\()-150.0000(a\\\\b\\))0.0000 ]TJ "), std::string::npos) << pdf;
  // The empty item: no spacing, an empty array.
  EXPECT_NE(pdf.find(" 0.0000 Tc 0 Tw\r\n18.7500 556.2500 Td\r\n[ ]TJ "), std::string::npos);
}

TEST(PdfEngine, PageAtNinetySixDpiShowsTextWhereLaidOut) {
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  Doc doc;
  std::vector<std::unique_ptr<TgtTextItem>> items;
  items.push_back(metaText(L"XXXXXXXXXX", 100, 300, courier(20, clBlack)));
  doc.write(std::move(items));
  const InkBox ink = pageInk(doc.path(), doc.dir.path());
  EXPECT_EQ(ink.width, 600);
  EXPECT_EQ(ink.height, 800);
  // Ten capitals of a 20-point monospaced face (16 pixels each) from x = 100; the item's top at
  // y = 300 and the baseline one font size (26.7 pixels) below it.
  EXPECT_NEAR(ink.minX, 101, 3);
  // Ten cells of 16 pixels end at 260; the tolerance covers the side bearings of the last letter.
  EXPECT_NEAR(ink.maxX, 100 + 10 * 16, 8);
  EXPECT_GE(ink.minY, 300);
  EXPECT_LE(ink.maxY, 330);
}

TEST(PdfEngine, PagesOutsideTheRangeLeaveNoPageObject) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  // Page-by-page processing must give the same result as processing the document at the end.
  for (bool eachPage : {false, true}) {
    Doc doc;
    doc.engine.Preferences().SetProcessAfterEachPage(eachPage);
    doc.engine.SetPagesToRender("2-3");
    doc.engine.Encryption.Enabled = true; // its keys are made with the first rendered page
    doc.begin();
    for (int page = 1; page <= 3; ++page) {
      if (page > 1)
        doc.engine.NewPage();
      // Text is added on page 1 as well, so it is the engine that has to drop it.
      doc.add(metaText(L"page " + std::to_wstring(page), 25, 25));
    }
    std::string pdf = doc.end();
    // The skipped page takes no object number: the first rendered page gets 6, the first after the
    // fixed objects 1 to 5.
    EXPECT_NE(pdf.find("/Type/Pages/Count 2/Kids [6 0 R 10 0 R]"), std::string::npos) << pdf.substr(0, 400);
    expectQpdfClean(doc.path());
    std::string text = pdftotext(doc.path());
    EXPECT_EQ(text.find("page 1"), std::string::npos);
    EXPECT_NE(text.find("page 3"), std::string::npos);
  }
}

TEST(PdfEngine, AFontThatIsNotInstalledIsReportedOnce) {
  Doc doc;
  std::vector<std::string> notices;
  doc.engine.OnFontNotice = [&](const std::string& n) { notices.push_back(n); };
  TFont missing = courier();
  missing.Name = "No Such Face Anywhere";
  // The same engine writes both documents, so four items in the missing face still have to lead to
  // a single notice.
  for (int run = 0; run < 2; ++run) {
    std::vector<std::unique_ptr<TgtTextItem>> items;
    items.push_back(metaText(L"one", 25, 25, missing));
    items.push_back(metaText(L"two", 25, 45, missing));
    items.push_back(metaText(L"plain", 25, 65)); // Courier New: its stand-in has the same metrics
    std::string pdf = doc.write(std::move(items));
    // The file keeps the requested name without its blanks, even though another face stands in for
    // it.
    EXPECT_NE(pdf.find("/BaseFont /NoSuchFaceAnywhere"), std::string::npos);
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("\"No Such Face Anywhere\" is not installed"), std::string::npos) << notices[0];
}

// Page streams are made beside the drawing of later pages: the objects still come in page order,
// links written while a later page is drawn included, and every offset of the table is exact.
TEST(PdfEngine, ManyPagesKeepTheirOrderAndExactOffsets) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  struct Case {
    bool compressed, encrypted, eachPage;
  };
  // The fields are compressed, encrypted and eachPage in that order, and the trace prints them as
  // digits, so 110 means compressed and encrypted.
  for (const Case c : {Case{false, false, false}, Case{true, false, false}, Case{true, true, false},
                       Case{true, false, true}}) {
    SCOPED_TRACE(::testing::Message() << c.compressed << c.encrypted << c.eachPage);
    Doc doc;
    doc.engine.Compression.Enabled = c.compressed;
    doc.engine.Encryption.Enabled = c.encrypted;
    doc.engine.Preferences().SetProcessAfterEachPage(c.eachPage);
    constexpr int kPages = 41;
    doc.begin();
    for (int page = 1; page <= kPages; ++page) {
      if (page > 1)
        doc.engine.NewPage();
      doc.add(metaText(L"page " + std::to_wstring(page), 25, 25));
      // Pages 5, 10 and so on to 40 carry a link, which gives the 41 / 5 = 8 annotations counted
      // below.
      if (page % 5 == 0)
        doc.add(metaText(L"see http://example.org/" + std::to_wstring(page), 25, 45));
    }
    const std::string pdf = doc.end();
    expectQpdfClean(doc.path());
    // Each entry of the table points at its object's header.
    const std::size_t xref = pdf.rfind("\r\nxref\r\n") + 8;
    const int objects = std::stoi(pdf.substr(xref + 2));
    const std::size_t entries = pdf.find("\r\n", xref) + 2;
    // N counts entry 0 as well, so the objects run from 1 to N - 1.
    for (int n = 1; n < objects; ++n) {
      const std::size_t offset = std::stoul(pdf.substr(entries + 20 * n, 10));
      EXPECT_EQ(pdf.compare(offset, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
    }
    EXPECT_EQ(count(pdf, "/Subtype/Link"), static_cast<std::size_t>(kPages / 5));
    const std::string text = pdftotext(doc.path());
    std::size_t at = 0;
    for (int page = 1; page <= kPages; ++page) {
      // The line break after the number keeps "page 1" from matching "page 10". Each search starts
      // at the previous match, so a page that came too early in the text is not found.
      at = text.find("page " + std::to_string(page) + "\n", at);
      ASSERT_NE(at, std::string::npos) << "page " << page << " in order";
    }
  }
}
