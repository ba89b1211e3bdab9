// quorbel-convert's conversion command end to end: outputs, messages and exit statuses.
#include "convert/Converter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

struct Cli {
  TempDir dir;
  fs::path data;
  explicit Cli(bool withFormatter = true) : data(dir / "data") {
    fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", data,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (!withFormatter)
      fs::remove(data / "tidy");
  }
  std::string File(const std::string& name, const std::string& text) {
    writeFile(dir / name, text);
    return (dir / name).string();
  }
  RunResult Convert(std::vector<std::string> args) {
    args.insert(args.begin(), {cliPath(), "--data", data.string()});
    return run(args);
  }
};

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

} // namespace

TEST(CliConvert, ConvertsEachFileBesideItInEveryFormatAsked) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Cli cli;
  std::string a = cli.File("a.txt", "alpha\n"), b = cli.File("B.TXT", "beta\n");
  RunResult r = cli.Convert({"--to", "html,rtf", a, b});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (std::string out : {"a.html", "B.html", "a.rtf", "B.rtf"})
    EXPECT_TRUE(fs::exists(cli.dir / out)) << out;
  EXPECT_TRUE(Contains(readFile(cli.dir / "B.html"), "<html>")) << "the formatter ran";
  EXPECT_FALSE(fs::exists(cli.data / "err.txt"));
  EXPECT_TRUE(Contains(readFile(cli.dir / "a.rtf"), "alpha"));
}

TEST(CliConvert, OutputNameForASingleInput) {
  Cli cli;
  std::string a = cli.File("a.txt", "alpha\n");
  RunResult r = cli.Convert({"--to", "rtf", "-o", (cli.dir / "named.doc").string(), a});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(readFile(cli.dir / "named.doc"), "{\\rtf1\\ansi "));
  EXPECT_FALSE(fs::exists(cli.dir / "a.rtf"));
}

TEST(CliConvert, MissingInputFailsEmptyInputIsSkippedTheRestConverts) {
  Cli cli;
  std::string empty = cli.File("empty.txt", ""), good = cli.File("good.txt", "x\n");
  RunResult r = cli.Convert({"--to", "rtf", (cli.dir / "gone.txt").string(), empty, good});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "gone.txt: No such file or directory")) << r.err;
  EXPECT_TRUE(Contains(r.err, "skipped " + empty)) << r.err;
  EXPECT_TRUE(fs::exists(cli.dir / "good.rtf"));
  EXPECT_FALSE(fs::exists(cli.dir / "empty.rtf"));

  r = cli.Convert({"--to", "rtf", empty});
  EXPECT_EQ(r.exitCode, 0) << "an empty input is no failure";
}

TEST(CliConvert, UsageErrors) {
  Cli cli;
  std::string a = cli.File("a.txt", "x"), b = cli.File("b.txt", "y");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--to", "rtf"}, "no input file"},
      {{"--to", "doc", a}, "unknown format 'doc'"},
      {{"--to", "rtf", "-o", "x.rtf", a, b}, "-o names the output of a single input"},
      {{"--to", "rtf,html", "-o", "x.rtf", a}, "-o names the output of a single input"},
      {{"--bogus", a}, "unknown option '--bogus'"},
      {{"--to"}, "--to needs a value"},
  };
  for (const auto& [args, message] : cases) {
    RunResult r = cli.Convert(args);
    EXPECT_EQ(r.exitCode, 2) << message;
    EXPECT_TRUE(Contains(r.err, message)) << r.err;
  }
  for (const auto& f : qconv::FormatTable())
    if (!qconv::HasConverter(f.format)) {
      RunResult r = cli.Convert({"--to", std::string(f.cliName), a});
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_TRUE(Contains(r.err, "no converter for format '" + std::string(f.cliName) + "'")) << r.err;
    }
  RunResult r = run({cliPath(), "--data", (cli.dir / "nowhere").string(), a});
  EXPECT_EQ(r.exitCode, 2);
}

TEST(CliConvert, WithoutToTheDefaultExportFormatOfTheOptions) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Cli cli;
  std::string a = cli.File("a.txt", "x\n");
  EXPECT_EQ(cli.Convert({a}).exitCode, 0);
  EXPECT_TRUE(fs::exists(cli.dir / "a.html")) << "no Options.ini: HTML";
  writeFile(cli.data / "Options.ini", "[General]\r\nDefault Export Format=2\r\n");
  EXPECT_EQ(cli.Convert({a}).exitCode, 0);
  EXPECT_TRUE(fs::exists(cli.dir / "a.rtf")) << "code 2 is RTF";
  fs::remove(cli.dir / "a.html");
  writeFile(cli.data / "Options.ini", "[General]\r\nDefault Export Format=12\r\n");
  EXPECT_EQ(cli.Convert({a}).exitCode, 0);
  EXPECT_TRUE(fs::exists(cli.dir / "a.html")) << "an unknown code is HTML";
}

TEST(CliConvert, MissingFormatterKeepsTheHtmlAndTellsTheUser) {
  Cli cli(false);
  std::string a = cli.File("a.txt", "x\n");
  RunResult r = cli.Convert({"--to", "html", a});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.err, "HTML Tidy could not be started")) << r.err;
  EXPECT_TRUE(Contains(readFile(cli.dir / "a.html"), "<Html><Head></Head>"));
}

TEST(CliConvert, UnmappableCharactersAreWarnedWithFileAndLine) {
  Cli cli;
  std::string a = cli.File("u.txt", "fine\n\xE2\x88\x80x\n");
  RunResult r = cli.Convert({"--to", "rtf", a});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.err, "warning: " + a)) << r.err;
  EXPECT_TRUE(Contains(r.err, "(line 2)")) << r.err;
}

TEST(CliConvert, OptionsOfRegisteredConvertersAreAccepted) {
  Cli cli;
  std::string a = cli.File("a.txt", "x\n");
  RunResult help = cli.Convert({"--to", "rtf", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const auto& f : qconv::FormatTable())
    for (const auto& option : qconv::ConverterOptions(f.format)) {
      EXPECT_TRUE(Contains(help.out, "--" + option.name)) << help.out;
      std::vector<std::string> args = {"--to", "rtf", "--" + option.name};
      // A face must be installed; every other option takes "1".
      if (!option.valueName.empty())
        args.push_back(option.name == "font" ? "Courier New" : "1");
      args.push_back(a);
      RunResult r = cli.Convert(args);
      EXPECT_EQ(r.exitCode, 0) << "--" << option.name << ": " << r.err;
    }
}
