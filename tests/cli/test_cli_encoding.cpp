// Text outside ASCII through every text and sheet writer, read back by two outside readers each:
// the characters the code page holds come back exactly, the bytes it leaves undefined as '?'.
#include "ReadBack.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

// Layout puts text into lines, cells and runs: only the characters and their order count.
std::string Characters(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = utf8[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
      continue;
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xA0) {
      ++i; // the HTML writer's spaces
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

struct TInput {
  std::string name;
  int codePage;
  std::string bytes;
  std::string expectedBytes; // in the code page, the undefined bytes as '?'; empty: expectedUtf8
  std::string expectedUtf8;
};

std::string Range(int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c)
    s += static_cast<char>(c);
  return s;
}

std::string Replaced(std::string s, const std::string& undefined) {
  for (char& c : s)
    if (undefined.find(c) != std::string::npos)
      c = '?';
  return s;
}

const std::string kAscii = Range(0x21, 0x7E);

// cp1252's printable range with its five undefined bytes, a cp1251 text with its one, and UTF-8
// text with characters cp1252 lacks.
std::vector<TInput> Inputs() {
  const std::string cp1252 = kAscii + "\n" + Range(0x80, 0x9F) + "\n" + Range(0xA1, 0xFF) + "\n";
  const std::string cp1251 = Range(0x80, 0xBF) + "\n" + Range(0xC0, 0xFF) + "\n";
  return {
      {"western", 1252, cp1252, Replaced(cp1252, "\x81\x8D\x8F\x90\x9D"), ""},
      {"cyrillic", 1251, cp1251, Replaced(cp1251, "\x98"), ""},
      {"unicode", 1252, "Caf\xC3\xA9 \xC3\xBF \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xCE\xB1\xCE\xB2\n", "",
       "Caf\xC3\xA9\xC3\xBF\xE2\x82\xAC\xE2\x80\x9Cq\xE2\x80\x9D??"},
  };
}

struct TConverted {
  TInput input;
  fs::path output;
  std::string expected; // the characters, UTF-8
};

// Converts every input with its code page into the format; the outputs sit in dir.
std::vector<TConverted> ConvertAll(const TempDir& dir, const std::string& format) {
  std::vector<TConverted> done;
  // A data folder of its own: the build's is copied by other tests running at the same time.
  const fs::path data = dir / "data";
  if (!fs::exists(data))
    fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", data,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const TInput& in : Inputs()) {
    const fs::path txt = dir / (in.name + ".txt");
    writeFile(txt, in.bytes);
    RunResult r = run({cliPath(), "--data", data.string(), "-q", "--to", format, txt.string()},
                      {"QUORBEL_CODEPAGE=" + std::to_string(in.codePage)});
    EXPECT_EQ(r.exitCode, 0) << in.name << ": " << r.err;
    std::string expected = in.expectedUtf8;
    if (!in.expectedBytes.empty()) {
      const fs::path exp = dir / (in.name + ".expected");
      writeFile(exp, in.expectedBytes);
      expected = ReadBack({"decode", exp.string(), std::to_string(in.codePage)});
    }
    fs::path out = txt;
    out.replace_extension(format);
    done.push_back({in, out, Characters(expected)});
  }
  return done;
}

// LibreOffice's text of each file, through a profile of this test's own.
void WithLibreOffice(const TempDir& dir, const std::vector<TConverted>& files, const std::string& filter,
                     const std::function<void(const TConverted&, const std::string&)>& check) {
  std::vector<std::string> argv = {
      "soffice",      "-env:UserInstallation=file://" + (dir / "profile").string(),
      "--headless",   "--infilter=" + filter,
      "--convert-to", "txt:Text (encoded):UTF8",
      "--outdir",     (dir / "lo").string()};
  for (const auto& f : files)
    argv.push_back(f.output.string());
  RunResult r = run(argv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const auto& f : files) {
    fs::path txt = dir / "lo" / f.output.filename();
    txt.replace_extension(".txt");
    check(f, ReadBack({"text", txt.string()}));
  }
}

std::string Csv(const TempDir& dir, const RunResult& r, const std::string& name) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const fs::path csv = dir / (name + ".csv");
  writeFile(csv, r.out);
  return ReadBack({"csv", csv.string()});
}

} // namespace

TEST(Encoding, RtfReadsBackInUnrtfAndLibreOffice) {
  QTEST_REQUIRE_TOOL("unrtf", "unrtf");
  QTEST_REQUIRE_TOOL("soffice", "libreoffice-writer-nogui");
  TempDir dir("enc-rtf");
  const auto files = ConvertAll(dir, "rtf");
  for (const auto& f : files)
    EXPECT_EQ(Characters(ReadBack({"rtf", f.output.string()})), f.expected) << "unrtf, " << f.input.name;
  WithLibreOffice(dir, files, "Rich Text Format", [](const TConverted& f, const std::string& text) {
    EXPECT_EQ(Characters(text), f.expected) << "LibreOffice, " << f.input.name;
  });
}

TEST(Encoding, HtmlReadsBackInPythonAndLibreOffice) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  QTEST_REQUIRE_TOOL("soffice", "libreoffice-writer-nogui");
  TempDir dir("enc-html");
  const auto files = ConvertAll(dir, "html");
  for (const auto& f : files)
    EXPECT_EQ(Characters(ReadBack({"html", f.output.string()})), f.expected)
        << "html.parser, " << f.input.name;
  WithLibreOffice(dir, files, "HTML (StarWriter)", [](const TConverted& f, const std::string& text) {
    EXPECT_EQ(Characters(text), f.expected) << "LibreOffice, " << f.input.name;
  });
}

TEST(Encoding, XlsReadsBackInXlrdAndGnumeric) {
  QTEST_REQUIRE_TOOL("ssconvert", "gnumeric");
  TempDir dir("enc-xls");
  for (const auto& f : ConvertAll(dir, "xls")) {
    EXPECT_EQ(Characters(ReadBack({"xlrd", f.output.string()})), f.expected) << "xlrd, " << f.input.name;
    const fs::path csv = dir / (f.input.name + ".csv");
    RunResult r = run({"ssconvert", "--export-type=Gnumeric_stf:stf_csv", f.output.string(), csv.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Characters(ReadBack({"csv", csv.string()})), f.expected) << "ssconvert, " << f.input.name;
  }
}

// A Lotus or Quattro Pro file does not say its code page: wks2csv is told it, and gnumeric, which
// cannot be, must still read the ASCII text exactly.
TEST(Encoding, LotusAndQuattroReadBackInLibwpsAndGnumeric) {
  QTEST_REQUIRE_TOOL("wks2csv", "libwps-tools");
  QTEST_REQUIRE_TOOL("ssconvert", "gnumeric");
  for (const std::string format : {"wk1", "wb1"}) {
    TempDir dir("enc-" + format);
    for (const auto& f : ConvertAll(dir, format)) {
      const std::string cp = "CP" + std::to_string(f.input.codePage);
      EXPECT_EQ(Characters(Csv(dir, run({"wks2csv", "-e", cp, f.output.string()}), f.input.name)), f.expected)
          << "wks2csv, " << format << ", " << f.input.name;
      if (f.input.name != "western")
        continue;
      const fs::path csv = dir / "gnumeric.csv";
      RunResult r = run({"ssconvert", "--export-type=Gnumeric_stf:stf_csv", f.output.string(), csv.string()});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(Characters(ReadBack({"csv", csv.string()})).substr(0, kAscii.size()), kAscii)
          << "ssconvert, " << format;
    }
  }
}
