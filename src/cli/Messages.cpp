#include "Messages.h"

#include "docengine/gtClasses.h"

#include <cstdio>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qcli {

namespace fs = std::filesystem;

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && text.substr(i + 1, 2) == "  ") {
      out.push_back('\n'); // the indented lines of a report under its message
    } else if (c >= 0x20 && c != 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

namespace {

// Line breaks of an engine's message box folded into one line.
std::string OneLine(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
      continue;
    out.push_back(s[i] == '\n' || s[i] == '\r' ? ' ' : s[i]);
  }
  return out;
}

// Why a file cannot be created in the folder of output, when the folder tells.
std::string FolderCause(const fs::path& output) {
  if (output.empty())
    return {};
  fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  if (::access(folder.c_str(), W_OK) != 0)
    return std::strerror(errno);
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) == 0 && (st.f_bavail == 0 || st.f_favail == 0))
    return std::strerror(ENOSPC);
  return {};
}

} // namespace

std::string Cause(std::string message, const fs::path& output) {
  if (message == "std::bad_alloc")
    return std::strerror(ENOMEM);
  if (auto at = message.find(qb::kFileCreateErrorMessage); at != std::string::npos) {
    // "OUTPUT: cause (File could not be created!)": the guess about another application holding the
    // file goes when the system, or the folder, names the cause.
    const std::string before = message.substr(0, at);
    std::string after = message.substr(at + std::strlen(qb::kFileCreateErrorMessage));
    after.erase(0, after.find_first_not_of(" \r\n("));
    after.erase(after.find_last_not_of(" \r\n)") + 1);
    const std::string why = after.empty() ? FolderCause(output) : after;
    if (!why.empty())
      message = before + why + " (File could not be created!)";
  }
  return OneLine(message);
}

std::string FileMessage(const std::string& file, const std::string& cause) {
  // A cause that starts with the file already reads "FILE: cause".
  if (file.empty() || cause.rfind(file + ":", 0) == 0)
    return Printable(cause);
  return Printable(file + ": " + cause);
}

} // namespace qcli
