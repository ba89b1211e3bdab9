/*
 * Checks the low-level pieces of PDF writing: number, string and date text, cross-reference
 * entries, compression and the object writer. Results are mostly compared byte for byte, since a
 * PDF reader finds objects by their offsets. The object writer keeps state: it counts from a given
 * start, notes where objects begin and writes the table from these notes at the end. The reusable
 * deflater is compared with the one-shot function.
 */
#include "pdf/gtCstPDFEngWriter.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>
#include <zlib.h>

using namespace qb;

TEST(PdfShared, NumberTextHasFourDecimalsAndAPointInAnyLocale) {
  // A comma locale must not leak into the file.
  const char* old = std::setlocale(LC_ALL, "de_DE.UTF-8");
  // A small negative value that rounds to zero loses its sign. 0.00005 rounds up because its
  // binary value lies just above the half.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0.0000"},      {1, "1.0000"},      {450, "450.0000"},
               {-2.5, "-2.5000"},  {18.75, "18.7500"}, {571.25, "571.2500"},
               {1e-6, "0.0000"},   {-1e-6, "0.0000"},  {1234567.0, "1234567.0000"},
               {0.00005, "0.0001"}};
  for (auto& c : cases)
    EXPECT_EQ(NumberText(c.v), c.text) << c.v;
  // Null means the machine lacks the German locale, so nothing was changed and nothing needs
  // restoring.
  if (old)
    std::setlocale(LC_ALL, "C");
}

TEST(PdfShared, HexAndEscapes) {
  // The length is passed because the text starts with a zero byte, which would end a plain C
  // string.
  EXPECT_EQ(HexText(std::string("\x00\xAB\x7f", 3)), "00AB7F");
  EXPECT_EQ(EscapePDFText("a(b)c\\d"), "a\\(b\\)c\\\\d");
  EXPECT_EQ(EscapePDFText("\b\f\n\r"), "\\b\\f\\n\\r");
  // Tabs run to the next multiple of 8 columns; an escaped byte pair counts two columns.
  EXPECT_EQ(EscapePDFText("ab\tc"), "ab      c");
  // The escaped bracket fills 2 columns, so 6 blanks reach column 8.
  EXPECT_EQ(EscapePDFText("(\t"), "\\(      ");
  EXPECT_EQ(EscapePDFText("\t"), "        ");
}

TEST(PdfShared, DateStringCarriesTheZoneBias) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // Months count from 0, so 2 is March and prints as 03.
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  // The bias is what must be added to local time to get UTC, in minutes, so the sign turns over:
  // -330 gives +05'30'. A bias of 30 has to keep its minus although the hour is 0.
  struct Case {
    int bias;
    const char* zone;
  } cases[] = {{0, "+00'00'"},   {-330, "+05'30'"}, {300, "-05'00'"}, {570, "-09'30'"},
               {-60, "+01'00'"}, {-765, "+12'45'"}, {30, "-00'30'"},  {-30, "+00'30'"}};
  for (auto& c : cases)
    EXPECT_EQ(PDFDateString(t, c.bias), std::string("D:20240307090503") + c.zone) << c.bias;
}

TEST(PdfShared, XrefEntriesAreTwentyBytes) {
  // 10 digits, a blank, 5 digits, a blank, a letter and CR LF make 20 bytes. Readers reach an
  // entry by multiplying, so the width must not vary.
  EXPECT_EQ(XrefEntry(0, 65535, 'f'), "0000000000 65535 f\r\n");
  EXPECT_EQ(XrefEntry(1234, 0, 'n'), "0000001234 00000 n\r\n");
  EXPECT_EQ(XrefEntry(1234, 0, 'n').size(), 20u);
}

static std::string inflate(const std::string& z) {
  // Room for 1 MiB; longer data makes uncompress fail. len goes in as the room available and comes
  // back as the real length.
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
  // Level 0 copies the data and adds headers, so the result is longer than the input.
  EXPECT_GT(stored.size(), text.size()); // stored blocks only
  EXPECT_LT(best.size(), normal.size());
  for (auto* z : {&stored, &normal, &best})
    EXPECT_EQ(inflate(*z), text);
  EXPECT_EQ(DeflateData(text, TgtCompressionLevel::clMaxCompress, false), text);
}

TEST(PdfShared, ObjectWriterWrapsDictionariesAndRecordsOffsets) {
  std::ostringstream out;
  out << "prefix";
  // 6 is the length of the prefix already in the stream. With the 10 bytes of the header line,
  // object 1 lands at offset 16.
  TgtPDFObjectWriter w(out, 6);
  // Object numbers 1 to 5 are announced. They may be written in any order, but the set is complete
  // only when none is missing.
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
  // The count of 6 is objects 1 to 5 plus the free entry 0.
  EXPECT_EQ(s.substr(xrefAt, 11), "xref\r\n0 6\r\n");
  // Object 1 starts after the prefix and the header: the caller's content shifts offsets.
  EXPECT_NE(s.find("0000000016 00000 n\r\n"), std::string::npos);
  EXPECT_TRUE(s.ends_with("startxref\r\n" + std::to_string(xrefAt) + "\r\n%%EOF"));
}

namespace {
std::string toCharsText(double v) {
  // Large enough for the largest double, which has 309 digits before the point.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  std::string s(buf, r.ptr);
  return s == "-0.0000" ? "0.0000" : s;
}
} // namespace

TEST(PdfShared, NumberTextMatchesExactDecimalRounding) {
  // Exact halves (k/32, k/20000) round to even; the rest is the nearest of the binary value.
  std::vector<double> values = {0.03125, 0.09375,           -0.03125, 2.5e-5, 7.5e-5, 5e-324,      -0.0,
                                1e-320,  999999999999999.9, 1e15,     1e300,  -1e300, 123456.78905};
  // A fixed seed makes a failure repeatable.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-5000, 5000);
  for (int k = -20000; k <= 20000; ++k) {
    values.push_back(k / 32.0);
    values.push_back(k / 20000.0);
    values.push_back(spread(random));
    values.push_back(spread(random) * 1e-5);
    // Random bits reach tiny and huge exponents alike. Infinities and NaNs are left out because
    // the reference prints them as words.
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any))
      values.push_back(any);
  }
  for (double v : values)
    ASSERT_EQ(NumberText(v), toCharsText(v)) << std::hexfloat << v;
  std::string appended = "x";
  AppendNumber(appended, -0.5);
  // No blank is added in front, so the caller has to write the separator. The low byte is red:
  // 0x0080FF gives 1, 128 / 255 = 0.5020 and 0.
  AppendColor(appended, TColor(0x0080FF));
  EXPECT_EQ(appended, "x-0.50001.0000 0.5020 0.0000");
  EXPECT_EQ(NumberText(std::numeric_limits<double>::infinity()), "0.0000");
}

TEST(PdfShared, ReusedDeflaterWritesWhatDeflateDataWrites) {
  TgtDeflater deflater;
  std::string big;
  for (int i = 0; i < 20000; ++i)
    big += "BT /F0 10.0000 Tf " + std::to_string(i * 7919 % 1000) + " Td (line) Tj ET\r\n";
  // The long input comes first and last with short and empty ones between, so anything left over
  // from an earlier call would show.
  const std::string inputs[] = {big, "short", "", big.substr(1000, 5000), big};
  for (auto level :
       {TgtCompressionLevel::clMaxCompress, TgtCompressionLevel::clNormal, TgtCompressionLevel::clFastest})
    for (const std::string& in : inputs)
      EXPECT_EQ(std::string(deflater.Deflate(in, level, true)), DeflateData(in, level, true))
          << in.size() << " bytes, level " << static_cast<int>(level);
  EXPECT_EQ(deflater.Deflate("plain", TgtCompressionLevel::clMaxCompress, false), "plain");
}
