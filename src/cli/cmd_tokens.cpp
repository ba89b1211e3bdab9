// quorbel-convert tokens: how a scheme highlights a file, line by line.
#include "Command.h"
#include "platform/base/CodePage.h"
#include "syntax/dcSyntax.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

constexpr const char* kUsage = "  quorbel-convert tokens [--json] --scheme FILE.sch INPUT   show each line's "
                               "states and highlight runs\n";

int Usage(const std::string& why) {
  std::cerr << "quorbel-convert tokens: " << why << "\nUsage:\n" << kUsage;
  return qcli::kExitUsage;
}

// On success only bytes is set, and on failure only error. Binary mode keeps the line ends as they
// are in the file.
bool ReadAll(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot open file \"" + path + "\". " + std::strerror(errno);
    return false;
  }
  std::ostringstream buf;
  // An empty file inserts no characters, which sets the fail bit on buf and not on in, so it still
  // succeeds with empty bytes.
  buf << in.rdbuf();
  if (in.bad()) {
    error = "Cannot read file \"" + path + "\".";
    return false;
  }
  bytes = buf.str();
  return true;
}

// UTF-8 input goes to the code page the engine works in; anything else is taken as code-page text.
std::string ToAnsi(const std::string& path, const std::string& bytes) {
  if (qb::IsAscii(bytes) || !qb::IsValidUtf8(bytes))
    return bytes;
  qb::TEncodeResult r = qb::Utf8ToAnsi(bytes);
  if (!r.ok()) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < r.unmapped.front() && i < bytes.size(); ++i)
      line += bytes[i] == '\n';
    std::cerr << "quorbel-convert: warning: " << path << ":" << line << ": " << r.unmapped.size()
              << " character(s) not in code page " << qb::AnsiCodePage() << " written as '?'\n";
  }
  return r.text;
}

// The scheme is loaded before INPUT is opened, so when both are bad only the scheme is reported. A
// scheme that cannot be loaded exits like a usage error; an unreadable INPUT exits as a failure.
int RunTokens(const std::vector<std::string>& args) {
  bool json = false;
  std::string scheme, input;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json")
      json = true;
    else if (args[i] == "--scheme") {
      // Stepping i here consumes the value, so the loop never takes it for INPUT or for an option,
      // even when it starts with '-'. A repeated --scheme replaces the earlier one.
      if (++i >= args.size())
        return Usage("--scheme needs a file");
      scheme = args[i];
    } else if (!args[i].empty() && args[i][0] == '-' && args[i] != "-")
      return Usage("unknown option '" + args[i] + "'");
    else if (input.empty())
      input = args[i];
    else
      return Usage("only one INPUT file");
  }
  if (scheme.empty())
    return Usage("--scheme FILE.sch is required");
  if (input.empty())
    return Usage("INPUT is required");

  qb::TSyntaxParser parser;
  try {
    parser.LoadSchemeFile(scheme);
  } catch (const qb::ESchemeError& e) {
    std::cerr << "quorbel-convert: " << e.what() << "\n  " << e.cause() << "\n";
    return qcli::kExitUsage;
  } catch (const qb::EFileError& e) {
    std::cerr << "quorbel-convert: " << e.what() << "\n";
    return qcli::kExitUsage;
  }

  std::string bytes, error;
  if (!ReadAll(input, bytes, error)) {
    std::cerr << "quorbel-convert: " << error << "\n";
    return qcli::kExitFailed;
  }
  std::cout << qb::DumpTokens(parser, qb::SplitLines(ToAnsi(input, bytes)), json);
  // Output may still sit in the buffer, so a failed write, to a full disk for example, may show in
  // the stream state only after this flush.
  std::cout.flush();
  return std::cout ? qcli::kExitOk : qcli::kExitFailed;
}

// Constructing this object adds the command to the list that main searches by name.
qcli::CommandRegistration reg({"tokens", kUsage, &RunTokens});

} // namespace
