#include "pdf/gtCstPDFEngWriter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <zlib.h>

using namespace qb;

TEST(PdfShared, NumberTextHasFourDecimalsAndAPointInAnyLocale) {
  // A comma locale must not leak into the file.
  const char* old = std::setlocale(LC_ALL, "de_DE.UTF-8");
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0.0000"},      {1, "1.0000"},      {450, "450.0000"},
               {-2.5, "-2.5000"},  {18.75, "18.7500"}, {571.25, "571.2500"},
               {1e-6, "0.0000"},   {-1e-6, "0.0000"},  {1234567.0, "1234567.0000"},
               {0.00005, "0.0001"}};
  for (auto& c : cases)
    EXPECT_EQ(NumberText(c.v), c.text) << c.v;
  if (old)
    std::setlocale(LC_ALL, "C");
}

TEST(PdfShared, HexAndEscapes) {
  EXPECT_EQ(HexText(std::string("\x00\xAB\x7f", 3)), "00AB7F");
  EXPECT_EQ(EscapePDFText("a(b)c\\d"), "a\\(b\\)c\\\\d");
  EXPECT_EQ(EscapePDFText("\b\f\n\r"), "\\b\\f\\n\\r");
  // Tabs run to the next multiple of 8 columns; an escaped byte pair counts two columns.
  EXPECT_EQ(EscapePDFText("ab\tc"), "ab      c");
  EXPECT_EQ(EscapePDFText("(\t"), "\\(      ");
  EXPECT_EQ(EscapePDFText("\t"), "        ");
}

TEST(PdfShared, DateStringCarriesTheZoneBias) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  struct Case {
    int bias;
    const char* zone;
  } cases[] = {{0, "+00'00'"},   {-330, "+05'30'"}, {300, "-05'00'"}, {570, "-09'30'"},
               {-60, "+01'00'"}, {-765, "+12'45'"}, {30, "-00'30'"},  {-30, "+00'30'"}};
  for (auto& c : cases)
    EXPECT_EQ(PDFDateString(t, c.bias), std::string("D:20240307090503") + c.zone) << c.bias;
}

TEST(PdfShared, XrefEntriesAreTwentyBytes) {
  EXPECT_EQ(XrefEntry(0, 65535, 'f'), "0000000000 65535 f\r\n");
  EXPECT_EQ(XrefEntry(1234, 0, 'n'), "0000001234 00000 n\r\n");
  EXPECT_EQ(XrefEntry(1234, 0, 'n').size(), 20u);
}

static std::string inflate(const std::string& z) {
  std::string out(1 << 20, '\0');
  uLongf len = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(z.data()),
                       z.size()),
            Z_OK);
  out.resize(len);
  return out;
}

TEST(PdfShared, DeflateLevelsMapToZlib) {
  EXPECT_EQ(ZlibLevel(TgtCompressionLevel::clFastest), 0);
  EXPECT_EQ(ZlibLevel(TgtCompressionLevel::clNormal), 1);
  EXPECT_EQ(ZlibLevel(TgtCompressionLevel::clMaxCompress), Z_DEFAULT_COMPRESSION);
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "int x = " + std::to_string(i) + ";\r\n";
  std::string stored = DeflateData(text, TgtCompressionLevel::clFastest, true);
  std::string normal = DeflateData(text, TgtCompressionLevel::clNormal, true);
  std::string best = DeflateData(text, TgtCompressionLevel::clMaxCompress, true);
  EXPECT_GT(stored.size(), text.size()); // stored blocks only
  EXPECT_LT(best.size(), normal.size());
  for (auto* z : {&stored, &normal, &best})
    EXPECT_EQ(inflate(*z), text);
  EXPECT_EQ(DeflateData(text, TgtCompressionLevel::clMaxCompress, false), text);
}

TEST(PdfShared, ObjectWriterWrapsDictionariesAndRecordsOffsets) {
  std::ostringstream out;
  out << "prefix";
  TgtPDFObjectWriter w(out, 6);
  w.SetCounter(5);
  w.Write("%PDF-1.4\r\n");
  w.WriteObject("/Type/Catalog\r\n", 1, true);
  w.WriteObject("[/PDF]", 4, true);
  EXPECT_EQ(out.str(), "prefix%PDF-1.4\r\n1 0 obj\r\n<<\r\n/Type/Catalog\r\n>>\r\nendobj\r\n"
                       "4 0 obj\r\n[/PDF]\r\nendobj\r\n");
  EXPECT_FALSE(w.AllObjectsWritten());
  for (int n : {2, 3, 5})
    w.WriteObject("0", n, true);
  EXPECT_TRUE(w.AllObjectsWritten());
  std::uint64_t xrefAt = w.Size();
  w.WriteXrefAndTrailer("/Size 6");
  std::string s = out.str();
  EXPECT_EQ(s.substr(xrefAt, 11), "xref\r\n0 6\r\n");
  // Object 1 starts after the prefix and the header: the caller's content shifts offsets.
  EXPECT_NE(s.find("0000000016 00000 n\r\n"), std::string::npos);
  EXPECT_TRUE(s.ends_with("startxref\r\n" + std::to_string(xrefAt) + "\r\n%%EOF"));
}
