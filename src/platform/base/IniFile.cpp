/*
 * Keeps INI text as a list of raw lines and parses them anew at each query, so comments, blank
 * lines and order survive an edit. TIniFile loads the whole file in its constructor and answers
 * reads from memory. Each write changes the document, saves all of it through WriteFileAtomic and
 * restores the earlier document if saving throws. Memory and disk therefore stay in step unless
 * something else changes the file, which is not read again.
 */
#include "platform/base/IniFile.h"
#include "platform/base/Text.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

// Returns a view into the argument, so it is valid only as long as the line it came from.
std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos)
    return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// "[Name]" gives Name; anything else is not a header.
bool SectionName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[')
    return false;
  // The first bracket closes the name and the rest of the line is ignored, so "[A] text" is
  // section A.
  auto close = line.find(']');
  if (close == std::string_view::npos)
    return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// "Key=Value"; comment lines (";" or "#") and lines without "=" are not entries.
bool Entry(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[')
    return false;
  // Only the first "=" divides, so "a=b=c" has the key "a" and the value "b=c".
  auto eq = t.find('=');
  if (eq == std::string_view::npos)
    return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

// Removes one matching outer pair. Because trimming comes first, quotes are the way to keep blanks
// at the ends of a value.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string SystemReason(int err) {
  return std::strerror(err);
}

} // namespace

// Accepts CR, LF and CRLF. A final line break adds no empty line, but blank lines in between are
// kept.
void TIniDocument::SetText(std::string_view text) {
  lines_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines_.emplace_back(text.substr(start, i - start));
      // Skips the LF of a CRLF pair, which would otherwise count as a second, empty line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      start = i + 1;
    }
  }
  if (start < text.size())
    lines_.emplace_back(text.substr(start));
}

// Ends every line with CRLF whatever the input used, so the first save also unifies the line
// breaks.
std::string TIniDocument::Text() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// The first match wins, and later sections of the same name are searched too. Entries above the
// first header belong to no section and are not found; value is unchanged on a miss.
bool TIniDocument::Find(std::string_view section, std::string_view key, std::string& value) const {
  bool inSection = false;
  for (const auto& line : lines_) {
    std::string_view name, k, v;
    if (SectionName(line, name)) {
      inSection = SameText(name, section);
    } else if (inSection && Entry(line, k, v) && SameText(k, key)) {
      value = std::string(Unquote(v));
      return true;
    }
  }
  return false;
}

bool TIniDocument::SectionExists(std::string_view section) const {
  std::string_view name;
  for (const auto& line : lines_)
    if (SectionName(line, name) && SameText(name, section))
      return true;
  return false;
}

std::vector<std::string> TIniDocument::Sections() const {
  std::vector<std::string> out;
  std::string_view name;
  for (const auto& line : lines_)
    if (SectionName(line, name)) {
      bool seen = false;
      // Names that differ only in case count as one, and the first spelling is reported.
      for (const auto& s : out)
        seen = seen || SameText(s, name);
      if (!seen)
        out.emplace_back(name);
    }
  return out;
}

std::vector<std::string> TIniDocument::Keys(std::string_view section) const {
  std::vector<std::string> out;
  bool inSection = false;
  for (const auto& line : lines_) {
    std::string_view name, k, v;
    if (SectionName(line, name))
      inSection = SameText(name, section);
    else if (inSection && Entry(line, k, v)) {
      bool seen = false;
      for (const auto& s : out)
        seen = seen || SameText(s, k);
      if (!seen)
        out.emplace_back(k);
    }
  }
  return out;
}

// Replaces the key's line or inserts one after the last entry. With the lines "[A]", "x=1", "",
// "[B]", setting y in A inserts at index 2, ahead of the blank line. Find takes the first match,
// so it sees the new value even if a later section of that name holds the key.
void TIniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string newLine = std::string(key) + "=" + std::string(value);
  bool inSection = false;
  std::size_t insertAt = std::string::npos; // after the section's last entry (or its header)
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name, k, v;
    if (SectionName(lines_[i], name)) {
      if (insertAt != std::string::npos)
        break; // only the first section of that name is used
      inSection = SameText(name, section);
      if (inSection)
        insertAt = i + 1;
    } else if (inSection && Entry(lines_[i], k, v)) {
      if (SameText(k, key)) {
        lines_[i] = newLine;
        return;
      }
      insertAt = i + 1;
    }
  }
  // The section does not exist yet, so its header goes in at the end of the document.
  if (insertAt == std::string::npos) {
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(newLine);
  } else {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
  }
}

// Removes every section of that name, with the comments and blank lines inside it.
bool TIniDocument::Erase(std::string_view section) {
  bool erased = false, inSection = false;
  std::vector<std::string> kept;
  for (auto& line : lines_) {
    std::string_view name;
    if (SectionName(line, name))
      inSection = SameText(name, section);
    if (inSection)
      erased = true;
    else
      kept.push_back(std::move(line));
  }
  // Needed even when nothing was erased, because the loop has moved the strings out of lines_.
  lines_ = std::move(kept);
  return erased;
}

// Removes the first match only; a duplicate further down then becomes the one that Find returns.
bool TIniDocument::Erase(std::string_view section, std::string_view key) {
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name, k, v;
    if (SectionName(lines_[i], name))
      inSection = SameText(name, section);
    else if (inSection && Entry(lines_[i], k, v) && SameText(k, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

TIniFile::TIniFile(std::filesystem::path fileName) : fileName_(std::move(fileName)) {
  std::ifstream in(fileName_, std::ios::binary);
  if (!in) {
    int err = errno;
    // A file that does not exist yet is a normal start with an empty document. Other failures
    // throw, so that a later save does not replace content that could not be read.
    if (err == ENOENT || err == ENOTDIR)
      return;
    throw EIniFileError("Cannot read \"" + fileName_.string() + "\": " + SystemReason(err));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  // Tests the input stream only: copying an empty file sets the fail state on ss, and that is not
  // an error.
  if (in.bad())
    throw EIniFileError("Cannot read \"" + fileName_.string() + "\": " + SystemReason(errno));
  doc_.SetText(ss.str());
}

// The default stands in for a missing key, not for an empty value, which is returned as "".
std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  std::string v;
  return doc_.Find(section, key, v) ? v : std::string(def);
}

// Text that is not entirely a number, or does not fit, gives def. "0x1F" and "$1F" both give 31.
int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  std::string v;
  if (!doc_.Find(section, key, v))
    return def;
  std::string_view s = v;
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty())
    return def;
  long long n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
  if (ec != std::errc() || p != s.data() + s.size())
    return def;
  if (neg)
    n = -n;
  // Hexadecimal text may spell a negative 32-bit value ($FF000005).
  if (base == 16 && n > 0x7FFFFFFFLL && n <= 0xFFFFFFFFLL)
    return static_cast<int>(static_cast<std::uint32_t>(n));
  if (n < INT32_MIN || n > INT32_MAX)
    return def;
  return static_cast<int>(n);
}

// Any non-zero number is true; a word such as "yes" is not a number and gives def.
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  std::string v;
  return doc_.Find(section, key, v);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // The copy is taken before the change, so a failed save leaves the object as it was.
  TIniDocument before = doc_;
  doc_.Set(section, key, value);
  try {
    Save();
  } catch (...) {
    doc_ = std::move(before);
    throw;
  }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
  TIniDocument before = doc_;
  // Nothing is written to disk when the section was not there.
  if (doc_.Erase(section)) {
    try {
      Save();
    } catch (...) {
      doc_ = std::move(before);
      throw;
    }
  }
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  TIniDocument before = doc_;
  if (doc_.Erase(section, key)) {
    try {
      Save();
    } catch (...) {
      doc_ = std::move(before);
      throw;
    }
  }
}

void TIniFile::Save() {
  WriteFileAtomic(fileName_, doc_.Text());
}

// Writes a temporary file and renames it over the target, so a reader finds either the old content
// or the new, not a half-written file. Any failure throws EIniFileError.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Replace the file a link points to, not the link.
  fs::path target = fs::is_symlink(path, ec) ? fs::weakly_canonical(path, ec) : path;
  if (ec)
    target = path;
  auto fail = [&](int err) -> void {
    throw EIniFileError("Cannot write \"" + path.string() + "\": " + SystemReason(err));
  };
  // The temporary file goes in the target's own directory, because rename does not work across
  // file systems.
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp replaces the X characters in place, so tmpl holds the real file name from here on.
  int fd = mkstemp(tmpl.data());
  if (fd < 0)
    fail(errno);
  // Closes and deletes the temporary file when any later step throws.
  struct Guard {
    int fd;
    std::string name;
    bool keep = false;
    ~Guard() {
      if (fd >= 0)
        ::close(fd);
      if (!keep)
        ::unlink(name.c_str());
    }
  } guard{fd, tmpl};

  struct stat st {};
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    // mkstemp creates a file only its owner can use, so the existing file's permissions are
    // carried over.
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once. With mask 022 a new file
    // gets 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      fail(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0)
    fail(errno);
  int rc = ::close(guard.fd);
  // Cleared before the result is tested, so that the guard does not close the descriptor a second
  // time.
  guard.fd = -1;
  if (rc != 0)
    fail(errno);
  if (::rename(tmpl.c_str(), target.c_str()) != 0)
    fail(errno);
  // The temporary name is gone after the rename, so there is nothing left to delete.
  guard.keep = true;
}

} // namespace qb
