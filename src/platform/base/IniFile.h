#pragma once
// Profile files ("Key=Value" under "[Section]") with the Windows semantics the settings rely on:
// sections and keys are case-insensitive, a missing file reads as empty, and writing keeps every
// other line of the file as it was.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

class EIniFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The lines of one profile file in memory; parsing and editing without any file access.
class TIniDocument {
public:
  TIniDocument() = default;
  explicit TIniDocument(std::string_view text) { SetText(text); }

  void SetText(std::string_view text); // CR LF, LF or CR line ends
  std::string Text() const;            // every line ended by CR LF

  // Value of the first matching key, trimmed and without one pair of enclosing quotes.
  bool Find(std::string_view section, std::string_view key, std::string& value) const;
  bool SectionExists(std::string_view section) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

  // Replaces the first matching key's line, or appends the key to its section (the section is
  // appended to the end when missing).
  void Set(std::string_view section, std::string_view key, std::string_view value);
  bool Erase(std::string_view section);                       // every section of that name
  bool Erase(std::string_view section, std::string_view key); // first matching key

private:
  std::vector<std::string> lines_;
};

class TIniFile {
public:
  // Reads the file now; a missing file is empty. Throws EIniFileError when it exists but cannot
  // be read.
  explicit TIniFile(std::filesystem::path fileName);

  const std::filesystem::path& FileName() const { return fileName_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal, "$hex" or "0xhex" 32-bit integers; anything else reads as def.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // Any non-zero integer is true.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  bool SectionExists(std::string_view section) const { return doc_.SectionExists(section); }
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSection(std::string_view section) const { return doc_.Keys(section); }
  std::vector<std::string> ReadSections() const { return doc_.Sections(); }

  // Every change is on disk when the call returns (written to a temporary file in the same folder,
  // then renamed over the file). Throws EIniFileError naming the file and the system's reason.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value); // "1" / "0"
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

private:
  void Save();

  std::filesystem::path fileName_;
  TIniDocument doc_;
};

// Writes bytes to path through a temporary file in the same folder and a rename, so the file is
// either the old or the new content. Throws EIniFileError.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

} // namespace qb
