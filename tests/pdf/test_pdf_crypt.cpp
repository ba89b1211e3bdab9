/*
 * Pins the exact bytes of the RC4, MD5 and password padding helpers, then the permission values
 * and keys that TgtPDFEncryption builds on them, all in memory with no PDF written. The helpers
 * return raw bytes, so HexText makes them comparable with printed vectors. The key test recomputes
 * the owner and user values from the same helpers, so a fault in one of them can surface there
 * too.
 */
#include "pdf/gtCstPDFEngWriter.h"
#include "pdf/gtPDFCrypt.h"

#include <gtest/gtest.h>

using namespace qb;

TEST(PdfCrypt, Rc4AndMd5MatchPublishedVectors) {
  EXPECT_EQ(HexText(RC4Crypt("Key", "Plaintext")), "BBF316E8D940AF0AD3");
  EXPECT_EQ(HexText(RC4Crypt("Secret", "Attack at dawn")), "459448701A190F4FA514250A38D4");
  EXPECT_EQ(HexText(MD5Digest("abc")), "900150983CD24FB0D6963F7D28E17F72");
  // The length limits are tested at their edges: 0 and 257 bytes throw, 256 bytes pass.
  EXPECT_THROW(RC4Crypt("", "x"), ERC4Error);
  EXPECT_THROW(RC4Crypt(std::string(257, 'k'), "x"), ERC4Error);
  try {
    RC4Crypt("", "x");
  } catch (const ERC4Error& e) {
    EXPECT_STREQ(e.what(), "RC4: Invalid key length");
  }
  EXPECT_NO_THROW(RC4Crypt(std::string(256, 'k'), "x"));
}

TEST(PdfCrypt, PermissionValues) {
  using L = TgtPDFEncryptionLevel;
  // p is a signed mask whose unused high bits are set, hence negative. -64 clears the low six
  // bits; -3904 (0xFFFFF0C0) also clears the bits worth 256 to 2048.
  struct Case {
    TgtUserPermissions perms;
    L level;
    int p;
  } cases[] = {
      {AllUserPermissions, L::el40bit, -4},
      {AllUserPermissions, L::el128bit, -4},
      {0, L::el40bit, -64},
      {0, L::el128bit, -3904},
      {AllowPrint, L::el128bit, -3904 + 4},
      // High-resolution printing needs printing.
      {AllowHighResPrint, L::el128bit, -3904},
      {AllowHighResPrint | AllowPrint, L::el128bit, -3904 + 4 + 2048},
      // The 128-bit-only permissions have no bit at 40 bits.
      {AllowFormFill | AllowDocAssembly, L::el40bit, -64},
  };
  for (auto& c : cases)
    EXPECT_EQ(PermissionValue(c.perms, c.level), c.p) << int(c.perms);
}

TEST(PdfCrypt, KeysFollowTheStandardHandler) {
  TgtPDFEncryptionSettings s;
  s.Enabled = true;
  s.Level = TgtPDFEncryptionLevel::el40bit;
  TgtPDFEncryption e40(s, "outpdf", "D:20240101000000+00'00'");
  EXPECT_EQ(e40.FileIdentifier(), MD5Digest("outpdfD:20240101000000+00'00'"));
  EXPECT_EQ(e40.DocumentKey().size(), 5u);
  EXPECT_EQ(e40.OwnerValue().size(), 32u);
  // Without an owner password the owner key comes from the padded user password.
  std::string ownerKey = MD5Digest(PadPassword("")).substr(0, 5);
  EXPECT_EQ(e40.OwnerValue(), RC4Crypt(ownerKey, PadPassword("")));
  // Revision 2: U is the padding encrypted with the document key.
  EXPECT_EQ(e40.UserValue(), RC4Crypt(e40.DocumentKey(), PadPassword("")));
  // Five key bytes plus five for the object and generation numbers make 10. With the 16-byte key
  // below the sum would be 21, which is capped at 16.
  EXPECT_EQ(e40.ObjectKey(3).size(), 10u);
  EXPECT_EQ(e40.DictionaryBody().substr(0, 18), "/V 1/R 2/P -4/Filt");

  s.Level = TgtPDFEncryptionLevel::el128bit;
  s.UserPassword = "user";
  s.OwnerPassword = "owner";
  TgtPDFEncryption e128(s, "outpdf", "D:20240101000000+00'00'");
  EXPECT_EQ(e128.DocumentKey().size(), 16u);
  EXPECT_EQ(e128.UserValue().size(), 32u);
  // Revision 3 fills only the first 16 bytes of U; zeros bring it to 32.
  EXPECT_EQ(e128.UserValue().substr(16), std::string(16, '\0'));
  EXPECT_EQ(e128.ObjectKey(3).size(), 16u);
  EXPECT_NE(e128.DictionaryBody().find("/V 2/R 3/P -4/Length 128/Filter/Standard/O <"), std::string::npos);
  // Strings keep every byte, a trailing blank included, and decrypt back with the same key.
  std::string enc = e128.EncryptString("Title ", 3);
  EXPECT_EQ(enc.size(), 6u);
  EXPECT_EQ(RC4Crypt(e128.ObjectKey(3), enc), "Title ");
  // Another date gives another identifier and so another key.
  TgtPDFEncryption later(s, "outpdf", "D:20240101000001+00'00'");
  EXPECT_NE(later.FileIdentifier(), e128.FileIdentifier());
  EXPECT_NE(later.DocumentKey(), e128.DocumentKey());
}

TEST(PdfCrypt, PasswordPadding) {
  EXPECT_EQ(PadPassword("").size(), 32u);
  EXPECT_EQ(HexText(PadPassword("").substr(0, 4)), "28BF4E5E");
  // The padding starts from its own first byte after the password, and a password over 32 bytes is
  // cut.
  EXPECT_EQ(PadPassword("ab").substr(0, 3), std::string("ab\x28", 3));
  EXPECT_EQ(PadPassword(std::string(40, 'x')), std::string(32, 'x'));
}
