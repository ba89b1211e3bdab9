// HTML and RTF conversions of text files, checked by HTML Tidy and unrtf.
#include "convert/Batch.h"
#include "convert/TextConversion.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <sstream>
#include <thread>

using namespace qconv;
using qtest::readFile;
using qtest::TempDir;
using qtest::writeFile;

namespace {

// A data folder of our own: the built one's files, with its formatter link.
void CopyDataFolder(const fs::path& to) {
  fs::copy(fs::path(QUORBEL_BIN_DIR) / "data", to,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks |
               fs::copy_options::overwrite_existing);
}

struct Fixture {
  TempDir dir;
  TConversionContext ctx;
  std::vector<std::string> warnings;
  explicit Fixture(bool withData = true) {
    ctx.dataDir = dir / "data";
    if (withData)
      CopyDataFolder(ctx.dataDir);
    else
      fs::create_directories(ctx.dataDir);
    ctx.workDir = ctx.dataDir / "Printer";
    ctx.warn = [this](const std::string& w) { warnings.push_back(w); };
  }
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
    s.replace(p, from.size(), to);
}

// The body of an HTML file as text: tags dropped, the formatter's own white space dropped (every
// space of the text is "&nbsp;"), a line break per BR, entities decoded.
std::string HtmlBodyText(const std::string& html) {
  std::string lower = Lower(html);
  size_t body = lower.find("<body");
  size_t end = lower.rfind("</body>");
  std::string out;
  for (size_t i = body; i < end; ++i) {
    char c = html[i];
    if (c == '<') {
      size_t close = html.find('>', i);
      std::string tag = lower.substr(i, close - i + 1);
      if (tag.rfind("<br", 0) == 0)
        out += '\n';
      i = close;
    } else if (c != ' ' && c != '\r' && c != '\n' && c != '\t') {
      out += c;
    }
  }
  ReplaceAll(out, "&nbsp;", " ");
  ReplaceAll(out, "&lt;", "<");
  ReplaceAll(out, "&gt;", ">");
  ReplaceAll(out, "&quot;", "\"");
  ReplaceAll(out, "&amp;", "&");
  return out;
}

std::string StripSpace(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(),
                         [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }),
          s.end());
  return s;
}

// The texts every reader must give back: indentation, tabs, empty lines, markup characters.
const std::vector<std::string> kTexts = {
    "x",
    "int main() {\n\treturn 0; // <&> \"q\"\n}\n",
    "\n\nafter two empty lines\n\n\nbefore three\n\n",
    "    four spaces\n\ttab\ta\tb\n  {\\braces}\\ and back\\slash\n",
    "mixed\r\nline\rends\n",
    "code page bytes \xE9\xE8 and \xFF\n",
    "only \xFF is escaped\n",
};

// The input as the readers should give it back: tabs expanded to stops 9, 17, 25 ..., lines joined.
std::string Expected(const std::string& text) {
  std::string out, line;
  for (size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : '\n';
    if (c == '\r' || c == '\n') {
      if (i == text.size() && line.empty() && i > 0)
        break;
      out += line + "\n";
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      continue;
    }
    if (c == '\t') {
      size_t stop = line.size() < 9 ? 9 : 9 + 8 * ((line.size() - 9) / 8 + 1);
      line.append(stop - line.size(), ' ');
    } else {
      line += c;
    }
  }
  if (!out.empty())
    out.pop_back();
  return out;
}

} // namespace

TEST(TextConversion, TidyAcceptsEveryHtmlAndGivesTheTextBack) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Fixture f;
  THTMLConverter conv;
  for (size_t i = 0; i < kTexts.size(); ++i) {
    fs::path in = f.dir / ("t" + std::to_string(i) + ".txt");
    writeFile(in, kTexts[i]);
    TFileResult r = conv.Convert(in, OutputNameFor(in, TFormat::HTML), f.ctx);
    ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
    fs::path out = r.outputs.at(0);
    EXPECT_EQ(HtmlBodyText(readFile(out)), Expected(kTexts[i])) << "written, text " << i;

    qtest::RunResult tidy = qtest::run(TidyBatchCommandLine(f.ctx.dataDir, {out}));
    EXPECT_TRUE(tidy.exitCode == 0 || tidy.exitCode == 1)
        << "tidy exit " << tidy.exitCode << ", text " << i << "\n"
        << readFile(f.ctx.dataDir / "err.txt");
    EXPECT_EQ(HtmlBodyText(readFile(out)), Expected(kTexts[i])) << "after tidy, text " << i;
  }
}

TEST(TextConversion, UnrtfGivesTheTextBackFromBalancedRtf) {
  QTEST_REQUIRE_TOOL("unrtf", "unrtf");
  Fixture f;
  TRTFConverter conv;
  for (size_t i = 0; i < kTexts.size(); ++i) {
    // unrtf's plain text holds 8-bit characters in a charset of its own (the encoding tests read them
    // through its HTML output).
    if (std::any_of(kTexts[i].begin(), kTexts[i].end(), [](char c) { return c < 0 && c != '\xFF'; }))
      continue;
    fs::path in = f.dir / ("t" + std::to_string(i) + ".txt");
    writeFile(in, kTexts[i]);
    TFileResult r = conv.Convert(in, OutputNameFor(in, TFormat::RTF), f.ctx);
    ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
    std::string rtf = readFile(r.outputs.at(0));
    int depth = 0;
    for (size_t k = 0; k < rtf.size(); ++k) {
      if (rtf[k] == '\\')
        ++k;
      else
        depth += rtf[k] == '{' ? 1 : rtf[k] == '}' ? -1 : 0;
      ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0) << "text " << i;

    qtest::RunResult un = qtest::run({"unrtf", "--text", r.outputs.at(0).string()});
    ASSERT_EQ(un.exitCode, 0) << un.err;
    std::string text = un.out.substr(un.out.find("-----------------\n") + 18);
    // unrtf ends a tab's spaces with a line break, so lines are compared without white space.
    EXPECT_EQ(StripSpace(text), StripSpace(kTexts[i])) << "text " << i;
    if (kTexts[i].find('\t') == std::string::npos) {
      while (!text.empty() && text.back() == '\n')
        text.pop_back();
      std::string lines = Expected(kTexts[i]);
      while (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
      EXPECT_EQ(text, lines) << "line structure, text " << i;
    }
  }
}

TEST(TextConversion, ControlBytesInRtfAreEscapedSoReadersKeepTheTextAfterThem) {
  QTEST_REQUIRE_TOOL("unrtf", "unrtf");
  Fixture f;
  fs::path in = f.dir / "binary.txt";
  writeFile(in, std::string("before\0middle\x01next\x1F"
                            "after\fend\r\nline two\r\n",
                            40));
  TFileResult r = TRTFConverter().Convert(in, OutputNameFor(in, TFormat::RTF), f.ctx);
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  const std::string rtf = readFile(r.outputs.at(0));
  EXPECT_FALSE(std::any_of(rtf.begin(), rtf.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n';
  })) << "no raw control byte";
  EXPECT_NE(rtf.find("before\\'00middle\\'01next\\'1Fafter\\'0Cend"), std::string::npos) << rtf;
  qtest::RunResult un = qtest::run({"unrtf", "--text", r.outputs.at(0).string()});
  ASSERT_EQ(un.exitCode, 0) << un.err;
  for (const char* part : {"before", "middle", "next", "after", "end", "line two"})
    EXPECT_NE(un.out.find(part), std::string::npos) << part << " lost:\n" << un.out;
}

TEST(TextConversion, EmptyInputIsSkippedAndMissingInputFails) {
  Fixture f;
  writeFile(f.dir / "empty.txt", "");
  for (TFormat format : {TFormat::HTML, TFormat::RTF}) {
    auto conv = CreateConverter(format);
    ASSERT_TRUE(conv);
    fs::path out = OutputNameFor(f.dir / "empty.txt", format);
    TFileResult r = conv->Convert(f.dir / "empty.txt", out, f.ctx);
    EXPECT_EQ(r.outcome, TOutcome::Skipped);
    EXPECT_FALSE(fs::exists(out));
    r = conv->Convert(f.dir / "gone.txt", f.dir / "gone.out", f.ctx);
    EXPECT_EQ(r.outcome, TOutcome::Failed);
    EXPECT_NE(r.message.find("gone.txt"), std::string::npos) << r.message;
  }
}

TEST(TextConversion, CharactersTheCodePageLacksAreReportedWithTheirLines) {
  Fixture f;
  writeFile(f.dir / "u.txt", "ok\n\xCE\xB1\xCE\xB2 alpha\nok\n\xE2\x86\x92\n");
  TFileResult r = TRTFConverter().Convert(f.dir / "u.txt", f.dir / "u.rtf", f.ctx);
  ASSERT_EQ(r.outcome, TOutcome::Converted);
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_NE(f.warnings[0].find("u.txt"), std::string::npos);
  EXPECT_NE(f.warnings[0].find("lines 2, 4"), std::string::npos) << f.warnings[0];
  EXPECT_NE(readFile(f.dir / "u.rtf").find("?? alpha"), std::string::npos);
}

// Bytes the code page leaves undefined go the way of characters it lacks; UTF-8 spoilt by a stray
// byte is read in the code page, but not silently.
TEST(TextConversion, UndefinedBytesAndSpoiltUtf8AreReported) {
  const struct {
    std::string text, warning, written;
  } cases[] = {
      {"ok\nA\x81"
       "B\x9D\n",
       "2 character(s) not in code page 1252 written as '?' (line 2)", "A?B?"},
      {"Caf\xC3\xA9\n\xCE\xB1\xCE\xB2 \xE9t\xE9\n",
       "line 2 is not valid UTF-8, though the file holds UTF-8 text; the whole file was read as code page "
       "1252",
       "\xCE\xB1\xCE\xB2 \xE9t\xE9"},
      {"\xC2\x81 \xC3\xA9\n", "1 character(s) not in code page 1252 written as '?' (line 1)", "? \xE9"},
      {"\x81\n\n\x81\n\n\x81\n\n\x81\n\n\x81\n\n\x81\n\n\x81\n\n\x81\n\n\x81\n\n\x81\n\n\x81\n\n\x81\n",
       "12 character(s) not in code page 1252 written as '?' (lines 1, 3, 5, 7, 9, 11, 13, 15, 17, 19 and 2 "
       "more)",
       "?"},
  };
  for (const auto& c : cases) {
    Fixture f;
    writeFile(f.dir / "in.txt", c.text);
    TFileResult r = TRTFConverter().Convert(f.dir / "in.txt", f.dir / "in.rtf", f.ctx);
    ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
    ASSERT_EQ(f.warnings.size(), 1u) << c.warning;
    EXPECT_EQ(f.warnings[0], (f.dir / "in.txt").string() + ": " + c.warning);
    std::string escaped;
    for (unsigned char b : c.written) {
      char hex[8];
      std::snprintf(hex, sizeof hex, b >= 0x80 ? "\\'%02X" : "%c", b);
      escaped += hex;
    }
    EXPECT_NE(readFile(f.dir / "in.rtf").find(escaped), std::string::npos) << escaped;
  }
}

TEST(TextConversion, FormatterRunsOnceOverEveryOutputAndItsReportIsDeleted) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Fixture f;
  THTMLConverter conv;
  std::vector<fs::path> outs;
  for (std::string name : {"a", "b"}) {
    writeFile(f.dir / (name + ".txt"), "line " + name + "\n");
    outs.push_back(conv.Convert(f.dir / (name + ".txt"), f.dir / (name + ".html"), f.ctx).outputs.at(0));
  }
  std::vector<std::string> notices = conv.AfterBatch(outs, f.ctx);
  EXPECT_TRUE(notices.empty()) << notices.front();
  EXPECT_FALSE(fs::exists(f.ctx.dataDir / "err.txt"));
  for (const auto& o : outs) {
    std::string html = readFile(o);
    EXPECT_NE(html.find("<html>"), std::string::npos) << "tidied: " << html;
  }
}

// Characters Tidy drops are named with their file; a clean file gets no notice.
TEST(TextConversion, CharactersTheFormatterDiscardsAreReported) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Fixture f;
  writeFile(f.dir / "clean.html", "<html><head><title>c</title></head><body>ok</body></html>");
  writeFile(f.dir / "bad.html", "<html><head><title>b</title></head><body>a\x81-\x8D-</body></html>");
  std::vector<std::string> notices = RunFormatter(f.ctx.dataDir, {f.dir / "clean.html", f.dir / "bad.html"});
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].rfind((f.dir / "bad.html").string() + ": HTML Tidy discarded 2 character(s)", 0), 0u)
      << notices[0];
  EXPECT_NE(notices[0].find("character code 129"), std::string::npos) << notices[0];
}

TEST(TextConversion, MissingOrFailingFormatterLeavesTheHtmlAndSaysSo) {
  Fixture f(false);
  writeFile(f.dir / "a.txt", "x\n");
  fs::path out = THTMLConverter().Convert(f.dir / "a.txt", f.dir / "a.html", f.ctx).outputs.at(0);
  const std::string before = readFile(out);
  std::vector<std::string> notices = THTMLConverter().AfterBatch({out}, f.ctx);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("could not be started"), std::string::npos) << notices[0];
  EXPECT_EQ(readFile(out), before);

  writeFile(f.ctx.dataDir / "tidy", "#!/bin/sh\necho 'Error: <Body> broken' > \"$4\"\nexit 2\n");
  fs::permissions(f.ctx.dataDir / "tidy", fs::perms::owner_all);
  notices = THTMLConverter().AfterBatch({out}, f.ctx);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("exit status 2"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("<Body> broken"), std::string::npos) << notices[0];
  EXPECT_FALSE(fs::exists(f.ctx.dataDir / "err.txt"));
  EXPECT_EQ(readFile(out), before);
}

// Shared between several formatter processes, the files come out as one run formats them, and the
// notices name the same files in list order.
TEST(TextConversion, FormatterSharedBetweenProcessesMatchesOneRun) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  Fixture f;
  std::vector<std::string> sources;
  for (int i = 0; i < 7; ++i)
    sources.push_back("<html><head><title>t" + std::to_string(i) + "</title></head><body>" +
                      std::string(static_cast<std::size_t>(i) * 300 + 1, 'x') + (i % 3 == 1 ? "\x81" : "") +
                      "</body></html>");
  std::vector<fs::path> files;
  for (int i = 0; i < 7; ++i)
    files.push_back(f.dir / ("f" + std::to_string(i) + ".html"));
  auto run = [&](int processes) {
    for (int i = 0; i < 7; ++i)
      writeFile(files[i], sources[i]);
    std::vector<std::string> notices =
        RunFormatter(f.ctx.dataDir, files, {}, f.dir / "rep" / "err.txt", processes);
    std::vector<std::string> out;
    for (const fs::path& p : files)
      out.push_back(readFile(p));
    EXPECT_TRUE(fs::is_empty(f.dir / "rep")) << processes << " processes left a report";
    return std::make_pair(notices, out);
  };
  const auto one = run(1);
  ASSERT_EQ(one.first.size(), 2u);
  EXPECT_EQ(one.first[0].rfind(files[1].string() + ": HTML Tidy discarded 1 character(s)", 0), 0u)
      << one.first[0];
  EXPECT_EQ(one.first[1].rfind(files[4].string() + ": HTML Tidy discarded 1 character(s)", 0), 0u)
      << one.first[1];
  for (int processes : {2, 3, 7, 16}) {
    const auto shared = run(processes);
    EXPECT_EQ(shared.first, one.first) << processes << " processes";
    EXPECT_EQ(shared.second, one.second) << processes << " processes";
  }
}

// A process that fails leaves its own share as written and says which files those are; the
// other shares are formatted.
TEST(TextConversion, FailedFormatterShareLeavesOnlyItsFiles) {
  Fixture f(false);
  // Fails on the share holding the copy of b.html; "formats" the others by marking them.
  writeFile(f.ctx.dataDir / "tidy",
            "#!/bin/sh\nreport=$4\n: > \"$report\"\ncase \"$*\" in *b.html*) exit 2;; esac\n"
            "for a; do case $a in *.html*) printf '<!-- t -->' >> \"$a\"; "
            "printf '</html>' >> \"$a\";; esac; done\nexit 0\n");
  fs::permissions(f.ctx.dataDir / "tidy", fs::perms::owner_all);
  std::vector<fs::path> files;
  for (std::string name : {"a", "b", "c", "d"}) {
    files.push_back(f.dir / (name + ".html"));
    writeFile(files.back(), "<html><body>" + name + "</body></html>");
  }
  std::vector<std::string> notices = RunFormatter(f.ctx.dataDir, files, {}, f.dir / "rep" / "err.txt", 4);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "HTML Tidy failed (exit status 2); the HTML files " + files[1].string() + " stay unformatted");
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(readFile(files[i]).find("<!-- t -->") != std::string::npos, i != 1) << files[i];
  EXPECT_TRUE(fs::is_empty(f.dir / "rep"));
}

namespace {

// A batch of six equal files a.txt .. f.txt through a formatter that logs the files of each of its
// runs ("start a.html b.html", "end ..."), waits `pause` seconds, writes its report and marks each
// file. Three formatter processes share the list as a, b, c | d, e | f.
struct PipelineFixture : Fixture {
  fs::path log;
  std::vector<std::string> entries;
  explicit PipelineFixture(const std::string& pause = "0") : Fixture(false), log(dir / "runs.log") {
    writeFile(ctx.dataDir / "tidy",
              "#!/bin/sh\nreport=$4\nfiles=''\n"
              "for a; do case $a in *.html.*~) n=${a##*/.}; files=\"$files ${n%.*}\";; esac; done\n"
              "echo \"start$files\" >> '" +
                  log.string() + "'\nsleep " + pause +
                  "\n: > \"$report\"\n"
                  "for a; do case $a in *.html.*~) printf '<!-- tidied --></html>' >> \"$a\";; esac; done\n"
                  "echo \"end$files\" >> '" +
                  log.string() + "'\n");
    fs::permissions(ctx.dataDir / "tidy", fs::perms::owner_all);
    for (char c = 'a'; c <= 'f'; ++c) {
      entries.push_back((dir / (std::string(1, c) + ".txt")).string());
      writeFile(entries.back(), std::string("text of ") + c + "\n");
    }
    ctx.formatterProcesses = 3;
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::istringstream in(fs::exists(log) ? readFile(log) : "");
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  bool WaitForLog(std::size_t lines) const {
    for (int i = 0; i < 2000 && Log().size() < lines; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Log().size() >= lines;
  }
  bool Formatted(char c) const {
    return readFile(dir / (std::string(1, c) + ".html")).find("<!-- tidied -->") != std::string::npos;
  }
  // Temporaries beside the outputs and reports in the work folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> left;
    for (const fs::path& d : {dir.path(), ctx.workDir})
      if (fs::exists(d))
        for (const auto& e : fs::directory_iterator(d))
          if (e.path().filename().string().back() == '~' ||
              (e.path().extension() == ".txt" && d == ctx.workDir))
            left.push_back(e.path().string());
    return left;
  }
};

} // namespace

// Each share is formatted as soon as its last file is written, while the later ones are still to
// come; a file that wrote nothing (empty, or failed) is not given to the formatter, and an earlier
// file of its name stays as it was.
TEST(FormatterPipeline, ASharesFormatterStartsOnceItsFilesAreWritten) {
  PipelineFixture f;
  writeFile(f.entries[2], "");
  writeFile(f.dir / "c.html", "earlier c");
  TBatchOptions options;
  options.stopOnError = false;
  options.outputName = [&](const fs::path& in) {
    return in.stem() == "e" ? f.dir / "missing" / "e.html" : OutputNameFor(in, TFormat::HTML);
  };
  // f, the last entry, is converted once this call returns: a formatter run has ended before.
  bool formattedBeforeTheLast = false;
  options.fileDone = [&](const TFileResult& r, int) {
    if (r.input.stem() == "e")
      formattedBeforeTheLast = f.WaitForLog(2);
  };
  THTMLConverter conv;
  TBatchResult res = RunBatch(TFormat::HTML, f.entries, conv, f.ctx, options);
  EXPECT_TRUE(formattedBeforeTheLast) << "no share was formatted before the last file";
  EXPECT_TRUE(res.notices.empty()) << res.notices.front();
  // Every run over its files in list order; each formatted file in one run.
  std::string formatted;
  for (const std::string& line : f.Log())
    if (line.rfind("start", 0) == 0)
      formatted += line.substr(5);
  EXPECT_EQ(formatted, " a.html b.html d.html f.html");
  for (char c : {'a', 'b', 'd', 'f'})
    EXPECT_TRUE(f.Formatted(c)) << c;
  EXPECT_EQ(readFile(f.dir / "c.html"), "earlier c");
  EXPECT_EQ(res.files[4].outcome, TOutcome::Failed);
  EXPECT_TRUE(f.Leftovers().empty()) << f.Leftovers().front();
}

// A stop while the first share is being formatted: that run finishes, the files written before the
// stop are formatted, and no file is written after it.
TEST(FormatterPipeline, AStopWhileAShareIsFormattedFormatsWhatWasWritten) {
  PipelineFixture f("1");
  std::atomic<bool> stop{false};
  TBatchOptions options;
  options.stop = &stop;
  options.fileDone = [&](const TFileResult& r, int) {
    if (r.input.stem() == "d") {
      EXPECT_TRUE(f.WaitForLog(1));
      EXPECT_EQ(f.Log().size(), 1u) << "the first share's formatter is still at work";
      stop = true;
    }
  };
  THTMLConverter conv;
  TBatchResult res = RunBatch(TFormat::HTML, f.entries, conv, f.ctx, options);
  EXPECT_TRUE(res.stopped);
  EXPECT_TRUE(res.notices.empty()) << res.notices.front();
  for (char c : {'a', 'b', 'c', 'd'})
    EXPECT_TRUE(f.Formatted(c)) << c;
  EXPECT_FALSE(fs::exists(f.dir / "e.html"));
  EXPECT_FALSE(fs::exists(f.dir / "f.html"));
  EXPECT_EQ(f.Log().back().substr(0, 3), "end");
  EXPECT_TRUE(f.Leftovers().empty()) << f.Leftovers().front();
}

// The end of the program while a share is formatted: its formatter is killed at once, its files
// stay whole as they were written, no later share is formatted and nothing is left behind.
TEST(FormatterPipeline, TheEndWhileAShareIsFormattedKillsItAndKeepsTheFiles) {
  PipelineFixture f("30");
  std::atomic<bool> end{false};
  f.ctx.end = &end;
  TBatchOptions options;
  options.stop = &end;
  options.abort = &end;
  options.fileDone = [&](const TFileResult& r, int) {
    if (r.input.stem() == "d") {
      EXPECT_TRUE(f.WaitForLog(1));
      end = true;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  THTMLConverter conv;
  TBatchResult res = RunBatch(TFormat::HTML, f.entries, conv, f.ctx, options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
      << "the formatter was waited for";
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(f.Log(), std::vector<std::string>{"start a.html b.html c.html"});
  for (char c : {'a', 'b', 'c', 'd'}) {
    EXPECT_FALSE(f.Formatted(c)) << c;
    EXPECT_NE(Lower(readFile(f.dir / (std::string(1, c) + ".html"))).find("</html>"), std::string::npos) << c;
  }
  EXPECT_TRUE(f.Leftovers().empty()) << f.Leftovers().front();
}

// A long list is cut into twice as many runs as there are processes, each over its files in list
// order, and the last runs, formatted after all writing, are the shortest.
TEST(FormatterPipeline, ALongListEndsWithShortRuns) {
  PipelineFixture f;
  f.entries.clear();
  for (int i = 0; i < 60; ++i) {
    f.entries.push_back((f.dir / ("n" + std::to_string(100 + i) + ".txt")).string());
    writeFile(f.entries.back(), "text\n");
  }
  THTMLConverter conv;
  TBatchResult res = RunBatch(TFormat::HTML, f.entries, conv, f.ctx, {});
  EXPECT_TRUE(res.notices.empty()) << res.notices.front();
  std::vector<std::size_t> sizes;
  for (const std::string& line : f.Log())
    if (line.rfind("start", 0) == 0)
      sizes.push_back(static_cast<std::size_t>(std::count(line.begin(), line.end(), ' ')));
  std::string expected;
  for (int i = 0; i < 60; ++i)
    expected += " n" + std::to_string(100 + i) + ".html";
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes.size(), 6u);
  EXPECT_LE(sizes.front() * 3, sizes.back()) << "the last run is not short";
  // The runs may start in any order; each holds a stretch of the list.
  std::vector<std::string> runs;
  for (const std::string& line : f.Log())
    if (line.rfind("start", 0) == 0)
      runs.push_back(line.substr(5));
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), std::string()), expected);
}
