#pragma once
// Documents read back as UTF-8 text by outside readers (tests/cli/read_back.py names the kinds).
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qtest {

// ARGS: the kind, the file, and what the kind needs beyond it.
inline std::string ReadBack(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   (sourceDir() / "tests" / "cli" / "read_back.py").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = run(argv);
  EXPECT_EQ(r.exitCode, 0) << args.at(0) << " " << args.at(1) << ": " << r.err;
  return r.out;
}

} // namespace qtest
