/*
 * Gives a command-line test its own place to work: constructing the fixture fills the data folder,
 * File adds inputs beside it, and Convert runs the program on that copy, which a test may change
 * freely.
 */
#pragma once
// A test folder with a copy of the built data folder, and quorbel-convert run on it.
#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace qtest {

struct CliFixture {
  // Declared before data, whose initialiser uses it.
  TempDir dir;
  std::filesystem::path data;
  CliFixture() : data(dir / "data") {
    std::filesystem::copy(std::filesystem::path(QUORBEL_BIN_DIR) / "data", data,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
  }
  std::filesystem::path File(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((dir / name).parent_path());
    writeFile(dir / name, text);
    return dir / name;
  }
  RunResult Convert(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    // The caller's arguments follow the program and its data folder.
    args.insert(args.begin(), {cliPath(), "--data", data.string()});
    return run(args, env);
  }
};

inline bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

} // namespace qtest
