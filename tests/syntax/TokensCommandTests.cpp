// quorbel-convert tokens, run as a user runs it.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Every test goes through the command line and judges the tool by its exit code, stdout and stderr
// alone.
class TokensCommand : public ::testing::Test {
protected:
  // FAIL() is fatal, so gtest skips the test body and a missing executable shows up as one build
  // hint rather than a string of failed expectations.
  void SetUp() override {
    if (!fs::exists(qtest::cliPath()))
      FAIL() << qtest::cliPath() << " is not built (cmake --build ... --target quorbel-convert)";
  }
  // Takes the arguments by value because it prepends to them: {"--json"} runs as cliPath(),
  // "tokens", "--json".
  qtest::RunResult Tokens(std::vector<std::string> args) {
    args.insert(args.begin(), {qtest::cliPath(), "tokens"});
    return qtest::run(args);
  }
  const fs::path fixtures = fs::path(QUORBEL_TEST_DIR) / "fixtures";
  const std::string html = (fs::path(QUORBEL_SOURCE_DIR) / "data" / "html.sch").string();
};

TEST_F(TokensCommand, JsonDumpMatchesTheGoldenFile) {
  const auto r =
      Tokens({"--json", "--scheme", (fixtures / "c.sch").string(), (fixtures / "sample.c").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The whole output is compared, so a deliberate format change also needs a new golden file.
  EXPECT_EQ(r.out, qtest::readFile(fs::path(QUORBEL_TEST_DIR) / "golden" / "sample.c.jsonl"));
  const auto plain = Tokens({"--scheme", html, (fixtures / "page.html").string()});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_NE(plain.out.find("line 1  in 00000000"), std::string::npos) << plain.out.substr(0, 200);
}

TEST_F(TokensCommand, ErrorsNameTheFileAndExit) {
  qtest::TempDir dir("tok");
  // The quote before open is never closed, which makes the scheme unreadable.
  qtest::writeFile(dir / "bad.sch", "object S: T\n  P.Name = 'open\nend\n");
  qtest::writeFile(dir / "in.txt", "x\n");
  const std::string bad = (dir / "bad.sch").string();

  auto r = Tokens({"--scheme", bad, (dir / "in.txt").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("Can't read syntax scheme from file \"" + bad + "\"."), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());

  r = Tokens({"--scheme", (dir / "none.sch").string(), (dir / "in.txt").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("none.sch"), std::string::npos);
  EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;

  // The scheme is good here, so the missing input alone decides the status: 1, against 2 for
  // scheme and usage errors.
  r = Tokens({"--scheme", html, (dir / "missing.txt").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;

  // In order: no arguments, an option without its value, an input without a scheme, an unknown
  // option.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--scheme"}, {"in.txt"}, {"--bogus"}}) {
    r = Tokens(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Usage"), std::string::npos);
  }
}

TEST_F(TokensCommand, Utf8InputIsDecodedAndReencoded) {
  qtest::TempDir dir("tok");
  qtest::writeFile(dir / "u.html", "<b>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80</b>\n");
  const auto r = Tokens({"--json", "--scheme", html, (dir / "u.html").string()});
  EXPECT_EQ(r.exitCode, 0);
  // The two-byte é and three-byte € come back unchanged, while the four-byte emoji becomes a
  // single question mark. The exit code stays 0, so stderr has to report the loss.
  EXPECT_NE(r.out.find("[0, \"caf\xc3\xa9 \xe2\x82\xac ?\"]"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("u.html:1"), std::string::npos) << "the character the code page lacks is named";
}

} // namespace
