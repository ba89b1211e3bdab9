#pragma once
// Helpers shared by every test program: scratch folders, running programs, outside readers.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qtest {

// A fresh folder under the build tree's test area, removed with the object.
class TempDir {
public:
  explicit TempDir(const std::string& tag = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

struct RunResult {
  int exitCode = -1; // -1 when the program could not be started or was killed
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH) with the arguments, no shell; stdin is empty.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Starts argv[0] (a path) without waiting and returns its process id (-1 when it cannot be
// started). Its stdout goes to outFd when given, its stderr to errFile when given; else /dev/null.
int start(const std::vector<std::string>& argv, int outFd = -1, const std::string& errFile = {});

// Full path of an outside program, or "" when it is not installed.
std::string findTool(const std::string& name);

// Fails the current test (with the Debian package to install) when the tool is missing.
#define QTEST_REQUIRE_TOOL(tool, package)                                                                    \
  do {                                                                                                       \
    if (::qtest::findTool(tool).empty())                                                                     \
      FAIL() << "needs '" << (tool) << "' from the Debian package " << (package)                             \
             << " (scripts/bootstrap installs it)";                                                          \
  } while (0)

// Runs body in a child process as an ordinary user (nobody when the tests run as root, so folder
// permissions apply), and returns what it wrote to `out`; exitCode is body's result.
struct UnprivilegedResult {
  int exitCode = -1;
  std::string out;
};
UnprivilegedResult runUnprivileged(const std::function<int(std::string& out)>& body);
constexpr unsigned kNobody = 65534;

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// The built quorbel-convert.
std::string cliPath();
std::filesystem::path sourceDir();

} // namespace qtest
