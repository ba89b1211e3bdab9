/*
 * Derives the keys and check values of PDF password protection and encrypts streams and strings
 * with them. The TgtPDFEncryption constructor does the derivation in a fixed order: identifier, O,
 * P, document key, then U, as the later values are computed from earlier ones. Afterwards the
 * object is only read, and each encryption call mixes the document key with an object number.
 * Nettle supplies RC4 and MD5.
 */
#include "pdf/gtPDFCrypt.h"

#include "pdf/gtCstPDFEngWriter.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

namespace qb {

namespace {
const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string paddingString() {
  return std::string(reinterpret_cast<const char*>(kPadding), 32);
}

std::string xorKey(std::string_view key, int i) {
  std::string k(key);
  for (auto& c : k)
    c = static_cast<char>(static_cast<unsigned char>(c) ^ i);
  return k;
}

// Nineteen further RC4 passes with the key's bytes XORed with 1..19 (revision 3).
std::string rehashRC4(std::string data, std::string_view key) {
  // The caller has already made the pass with the unchanged key. Each pass works on the output of
  // the one before, so the order matters to a reader undoing them.
  for (int i = 1; i <= 19; ++i)
    data = RC4Crypt(xorKey(key, i), data);
  return data;
}

// Only the first n bytes feed the next round, yet all 16 digest bytes are returned; callers cut
// the key themselves.
std::string md5Rounds(std::string digest, std::size_t n) {
  for (int i = 0; i < 50; ++i)
    digest = MD5Digest(digest.substr(0, n));
  return digest;
}
} // namespace

std::string RC4Crypt(std::string_view key, std::string_view data) {
  if (key.empty() || key.size() > 256)
    throw ERC4Error("RC4: Invalid key length");
  // A new context for each call restarts the key stream, so applying the same key twice gives back
  // the input.
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  std::string out(data.size(), '\0');
  arcfour_crypt(&ctx, data.size(), reinterpret_cast<std::uint8_t*>(out.data()),
                reinterpret_cast<const std::uint8_t*>(data.data()));
  return out;
}

std::string MD5Digest(std::string_view data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::string out(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, MD5_DIGEST_SIZE, reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

std::string PadPassword(std::string_view password) {
  std::string s(password.substr(0, 32));
  s.append(reinterpret_cast<const char*>(kPadding), 32 - s.size());
  return s;
}

std::int32_t PermissionValue(TgtUserPermissions perms, TgtPDFEncryptionLevel level) {
  bool r3 = level == TgtPDFEncryptionLevel::el128bit;
  // The bits set here stay set whatever is granted; the permissions fill in the clear ones. With
  // all of them granted both levels give -4, with none -3904 for 128 bits and -64 for 40.
  std::uint32_t p = r3 ? 0xFFFFF0C0u : 0xFFFFFFC0u;
  if (perms & AllowPrint)
    p |= 4;
  if (perms & AllowModify)
    p |= 8;
  if (perms & AllowCopy)
    p |= 16;
  if (perms & AllowAnnotation)
    p |= 32;
  if (r3) {
    if (perms & AllowFormFill)
      p |= 256;
    if (perms & AllowAccessibility)
      p |= 512;
    if (perms & AllowDocAssembly)
      p |= 1024;
    // High resolution counts only together with the basic print permission.
    if ((perms & AllowHighResPrint) && (perms & AllowPrint))
      p |= 2048;
  }
  return static_cast<std::int32_t>(p);
}

TgtPDFEncryption::TgtPDFEncryption(const TgtPDFEncryptionSettings& s, std::string_view fileNameWithExtension,
                                   std::string_view documentDate)
    : level_(s.Level), n_(s.Level == TgtPDFEncryptionLevel::el128bit ? 16 : 5) {
  bool r3 = level_ == TgtPDFEncryptionLevel::el128bit;
  id_ = MD5Digest(std::string(fileNameWithExtension) + std::string(documentDate));
  std::string userPad = PadPassword(s.UserPassword);
  // With no owner password the user password takes its place, so O can be computed in either case.
  std::string ownerPad = s.OwnerPassword.empty() ? userPad : PadPassword(s.OwnerPassword);

  std::string ownerHash = MD5Digest(ownerPad);
  if (r3)
    ownerHash = md5Rounds(ownerHash, 16);
  std::string ownerKey = ownerHash.substr(0, n_);
  o_ = RC4Crypt(ownerKey, userPad);
  if (r3)
    o_ = rehashRC4(o_, ownerKey);

  p_ = PermissionValue(s.UserPermissions, level_);

  std::string k = userPad + o_;
  auto up = static_cast<std::uint32_t>(p_);
  // P goes in as four bytes, lowest first. It must be the same value that DictionaryBody prints,
  // or a reader would arrive at a different key.
  for (int i = 0; i < 4; ++i)
    k += static_cast<char>((up >> (8 * i)) & 0xFF);
  k += id_;
  std::string digest = MD5Digest(k);
  if (r3)
    digest = md5Rounds(digest, n_);
  key_ = digest.substr(0, n_);

  if (r3) {
    u_ = rehashRC4(RC4Crypt(key_, MD5Digest(paddingString() + id_)), key_);
    // The passes yield 16 bytes; the zeros bring U to the 32 bytes that the dictionary entry has
    // to hold.
    u_.append(16, '\0');
  } else {
    u_ = RC4Crypt(key_, paddingString());
  }
}

// Appends the low three bytes of the object number and two zero bytes for generation 0, matching
// ObjHeader. The key is 10 bytes long for 40 bits and 16 for 128. Data must be written under the
// number it was encrypted with.
std::string TgtPDFEncryption::ObjectKey(int number) const {
  std::string k = key_;
  k += static_cast<char>(number & 0xFF);
  k += static_cast<char>((number >> 8) & 0xFF);
  k += static_cast<char>((number >> 16) & 0xFF);
  k += '\0';
  k += '\0';
  return MD5Digest(k).substr(0, std::min<std::size_t>(n_ + 5, 16));
}

std::string TgtPDFEncryption::EncryptStream(std::string_view data, int number) const {
  if (data.empty())
    return {};
  return RC4Crypt(ObjectKey(number), data);
}

std::string TgtPDFEncryption::EncryptString(std::string_view text, int number) const {
  if (text.empty())
    return {};
  return RC4Crypt(ObjectKey(number), text);
}

std::string TgtPDFEncryption::DictionaryBody() const {
  bool r3 = level_ == TgtPDFEncryptionLevel::el128bit;
  std::string s = r3 ? "/V 2/R 3" : "/V 1/R 2";
  s += "/P " + std::to_string(p_);
  if (r3)
    s += "/Length 128";
  // The closing CR LF also makes WriteObject put the dictionary brackets around this body.
  s += "/Filter/Standard/O <" + HexText(o_) + ">/U <" + HexText(u_) + ">\r\n";
  return s;
}

} // namespace qb
