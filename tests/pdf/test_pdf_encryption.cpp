/*
 * Writes whole encrypted documents through the engine and checks them from outside, mostly with
 * qpdf and the poppler tools. The helper encrypted() fills the engine's encryption settings and
 * title before it writes one text item, because the keys depend on those settings. The last test
 * instead rebuilds the keys with TgtPDFEncryption and decrypts a string taken from the file.
 */
#include "PdfTestDoc.h"

using namespace qb;
using namespace pdftest;

namespace {
std::string encrypted(Doc& doc, TgtPDFEncryptionLevel level, const std::string& user,
                      const std::string& owner, TgtUserPermissions perms = AllUserPermissions) {
  doc.engine.Encryption.Enabled = true;
  doc.engine.Encryption.Level = level;
  doc.engine.Encryption.UserPassword = user;
  doc.engine.Encryption.OwnerPassword = owner;
  doc.engine.Encryption.UserPermissions = perms;
  doc.engine.DocInfo().SetTitle(L"Secret title ");
  std::vector<std::unique_ptr<TgtTextItem>> items;
  items.push_back(metaText(L"hidden text at http://example.org", 25, 25));
  return doc.write(std::move(items));
}
} // namespace

TEST(PdfEncryption, BothLevelsOpenWithUserAndOwnerPassword) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  QTEST_REQUIRE_TOOL("pdftotext", "poppler-utils");
  struct Case {
    TgtPDFEncryptionLevel level;
    const char* revision;
    const char* bits;
  } cases[] = {{TgtPDFEncryptionLevel::el40bit, "R = 2", "40"},
               {TgtPDFEncryptionLevel::el128bit, "R = 3", "128"}};
  for (auto& c : cases) {
    Doc doc;
    std::string pdf = encrypted(doc, c.level, "user pw", "owner pw");
    // The streams are not compressed here, so a plain search would find the text if encryption had
    // been skipped.
    EXPECT_EQ(pdf.find("hidden text"), std::string::npos); // the content is not readable as it stands
    EXPECT_NE(pdf.find("/ID [<"), std::string::npos);
    for (const char* pw : {"user pw", "owner pw"}) {
      std::string arg = std::string("--password=") + pw;
      expectQpdfClean(doc.path(), {arg});
      qtest::RunResult show = qtest::run({"qpdf", arg, "--show-encryption", doc.path()});
      EXPECT_NE(show.out.find(c.revision), std::string::npos) << show.out;
      EXPECT_NE(show.out.find("P = -4"), std::string::npos) << show.out;
      // The title is itself encrypted in the file, so it is read from a decrypted copy.
      std::string plain = (doc.dir / "plain.pdf").string();
      qtest::RunResult dec = qtest::run({"qpdf", arg, "--decrypt", doc.path(), plain});
      EXPECT_EQ(dec.exitCode, 0) << dec.err;
      qtest::RunResult info = qtest::run({"pdfinfo", plain});
      EXPECT_NE(info.out.find("Secret title"), std::string::npos) << info.out;
    }
    EXPECT_NE(pdftotext(doc.path(), {"-upw", "user pw"}).find("hidden text"), std::string::npos);
    EXPECT_NE(pdftotext(doc.path(), {"-opw", "owner pw"}).find("hidden text"), std::string::npos);
    qtest::RunResult wrong = qtest::run({"qpdf", "--password=wrong", "--check", doc.path()});
    EXPECT_NE(wrong.exitCode, 0);
  }
}

TEST(PdfEncryption, EmptyPasswordsAndPermissions) {
  QTEST_REQUIRE_TOOL("qpdf", "qpdf");
  Doc doc;
  encrypted(doc, TgtPDFEncryptionLevel::el128bit, "", "", AllowPrint | AllowCopy);
  expectQpdfClean(doc.path());
  qtest::RunResult show = qtest::run({"qpdf", "--show-encryption", doc.path()});
  // Printing (4) and copying (16) are added to the 128-bit base: -3904 + 4 + 16 = -3884.
  EXPECT_NE(show.out.find("P = " + std::to_string(-3904 + 4 + 16)), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("extract for any purpose: allowed"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("modify anything: not allowed"), std::string::npos) << show.out;
  // With an empty user password the reader needs no password option.
  EXPECT_NE(pdftotext(doc.path()).find("hidden text"), std::string::npos);
}

TEST(PdfEncryption, DatesDecryptWithTheInformationKey) {
  Doc doc;
  std::string pdf = encrypted(doc, TgtPDFEncryptionLevel::el40bit, "", "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/CreationDate <([0-9A-F]+)>")));
  std::string bytes;
  // Two hex digits make one byte, so "443A" becomes "D:". This must be done before m is used for
  // the identifier, which overwrites the match.
  for (std::size_t i = 0; i < m[1].str().size(); i += 2)
    bytes += static_cast<char>(std::stoi(m[1].str().substr(i, 2), nullptr, 16));
  TgtPDFEncryptionSettings s = doc.engine.Encryption;
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/ID \\[<([0-9A-F]+)>")));
  // The same settings, name and date give the same keys: object 3's key gives the date back.
  std::tm local{};
  // Must equal the date the fixture gives the engine. The string is in local time with its bias,
  // so both sides have to run in the same time zone.
  std::time_t t = 1700000000;
  localtime_r(&t, &local);
  std::string expected = PDFDateString(local, LocalStandardBias());
  TgtPDFEncryption crypt(s, doc.engine.FileName() + "pdf", expected);
  EXPECT_EQ(HexText(crypt.FileIdentifier()), m[1].str());
  // RC4 is its own inverse, so applying it again with the key of object 3, the information
  // dictionary, restores the date.
  EXPECT_EQ(RC4Crypt(crypt.ObjectKey(3), bytes), expected);
}
