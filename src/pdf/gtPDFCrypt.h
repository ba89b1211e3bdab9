#pragma once
// The standard security handler of PDF 1.4: RC4 with MD5-derived keys, revision 2 (40 bits) or 3
// (128 bits). Passwords stay in memory only for the document they protect.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qb {

class ERC4Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// RC4 over `data` with a key of 1 to 256 bytes; other lengths raise ERC4Error.
std::string RC4Crypt(std::string_view key, std::string_view data);
std::string MD5Digest(std::string_view data);

enum class TgtPDFEncryptionLevel { el40bit, el128bit };

enum TgtUserPermissionsType : std::uint8_t {
  AllowCopy = 1 << 0,
  AllowModify = 1 << 1,
  AllowPrint = 1 << 2,
  AllowAnnotation = 1 << 3,
  AllowFormFill = 1 << 4,
  AllowAccessibility = 1 << 5,
  AllowDocAssembly = 1 << 6,
  AllowHighResPrint = 1 << 7,
};
using TgtUserPermissions = std::uint8_t;
constexpr TgtUserPermissions AllUserPermissions = 0xFF;

struct TgtPDFEncryptionSettings {
  bool Enabled = false;
  TgtPDFEncryptionLevel Level = TgtPDFEncryptionLevel::el128bit;
  std::string OwnerPassword;
  std::string UserPassword;
  TgtUserPermissions UserPermissions = AllUserPermissions;
};

class TgtBasePDFCrypt {
public:
  virtual ~TgtBasePDFCrypt() = default;
  virtual std::string EncryptStream(std::string_view data, int objectNumber) const = 0;
  virtual std::string EncryptString(std::string_view text, int objectNumber) const = 0;
};

// One per document: derives identifier, O, U, P and the document key when created.
class TgtPDFEncryption : public TgtBasePDFCrypt {
public:
  // `fileNameWithExtension` is the base name directly followed by the extension (no point).
  TgtPDFEncryption(const TgtPDFEncryptionSettings& settings, std::string_view fileNameWithExtension,
                   std::string_view documentDate);

  std::string EncryptStream(std::string_view data, int objectNumber) const override;
  std::string EncryptString(std::string_view text, int objectNumber) const override;
  std::string ObjectKey(int objectNumber) const;

  std::int32_t Permissions() const { return p_; }
  const std::string& OwnerValue() const { return o_; }
  const std::string& UserValue() const { return u_; }
  const std::string& FileIdentifier() const { return id_; }
  const std::string& DocumentKey() const { return key_; }
  TgtPDFEncryptionLevel Level() const { return level_; }
  // The body of the encryption dictionary, ending in CR LF.
  std::string DictionaryBody() const;

private:
  TgtPDFEncryptionLevel level_;
  std::size_t n_;
  std::int32_t p_ = 0;
  std::string id_, o_, u_, key_;
};

// Pads or cuts a password to 32 bytes with the handler's padding string.
std::string PadPassword(std::string_view password);
std::int32_t PermissionValue(TgtUserPermissions perms, TgtPDFEncryptionLevel level);

} // namespace qb
