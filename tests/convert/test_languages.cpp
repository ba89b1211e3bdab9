// Highlighted input: the bundled language table, the choice of a scheme for an input, and what a
// conversion does with a scheme that does not load.
#include "convert/Languages.h"
#include "convert/TextConversion.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace qconv;
using qtest::TempDir;
using qtest::writeFile;

namespace {

// Guards the bundled language table and the path from an input file to its highlighting. The first
// tests work on the table and on ChooseHighlight alone, with a file name, its lines and the
// options in a TConversionContext. The later ones go through LoadInput on a private copy of the
// schemes and compare attribute bytes, so they need no knowledge of which byte stands for which
// style. The last test feeds in schemes that cannot load and checks that the run warns and goes
// on.
const fs::path kSchemes = fs::path(QUORBEL_SOURCE_DIR) / "data" / "schemes";

// Loaded on the first call and then shared. A function-local static also keeps a failing load
// inside a running test instead of the program's start-up.
const TLanguageTable& Bundled() {
  static const TLanguageTable t = TLanguageTable::Load(kSchemes);
  return t;
}

TEST(LanguageTable, EverySchemeExistsAndNoNameOrFileTypeIsClaimedTwice) {
  const TLanguageTable& t = Bundled();
  // An empty or half-loaded table would let the loop below pass without checking much, so the size
  // is asserted first.
  ASSERT_GE(t.Languages().size(), 30u);
  std::map<std::string, std::string> owner; // lower-case key -> language
  // Records the first language to claim a key and fails if another one claims it later. The kind
  // in front keeps the sets apart, so a name "C" and an extension "c" become "name:c" and "ext:c".
  // The same language may repeat a key, for example with an alias that differs from its name only
  // in case.
  auto claim = [&](const std::string& kind, const std::string& key, const std::string& language) {
    std::string k = kind + ":";
    for (char c : key)
      k += char(std::tolower(static_cast<unsigned char>(c)));
    // emplace leaves an existing entry alone, so on a repeat the iterator points at the first
    // owner, which the message then names.
    auto [it, fresh] = owner.emplace(k, language);
    EXPECT_TRUE(fresh || it->second == language)
        << k << " is claimed by " << it->second << " and " << language;
  };
  for (const TLanguage& l : t.Languages()) {
    EXPECT_TRUE(fs::is_regular_file(l.scheme)) << l.name << ": " << l.scheme;
    claim("name", l.name, l.name);
    // Aliases go in under the same kind as names because --language accepts either, and a shared
    // word would be ambiguous.
    for (const auto& a : l.aliases)
      claim("name", a, l.name);
    for (const auto& e : l.extensions)
      claim("ext", e, l.name);
    for (const auto& f : l.fileNames)
      claim("file", f, l.name);
    for (const auto& i : l.interpreters)
      claim("interp", i, l.name);
  }
}

TEST(LanguageTable, PicksByFileNameThenShebangThenModeline) {
  struct Case {
    const char* file;
    std::vector<std::string_view> lines;
    const char* language; // nullptr: plain text
  };
  // The rows without lines decide by name alone, including whole names such as Makefile and an
  // upper-case extension. The shebang rows show that a version suffix (python3.12), env, its -S
  // switch and an assignment such as FOO=1 are passed over to reach the interpreter. The modeline
  // rows cover the vim and the -*- forms, also on the second line.
  const Case cases[] = {
      {"src/main.c", {}, "C"},
      {"UPPER.CPP", {}, "C++"},
      {"CMakeLists.txt", {}, "CMake"},
      {"Makefile", {}, "Makefile"},
      {"notes.txt", {"plain words"}, nullptr},
      {".bashrc", {}, "Bash"},
      {"a.py", {"#!/bin/bash"}, "Python"}, // the file name wins
      {"tool", {"#!/usr/bin/env python3"}, "Python"},
      {"tool", {"#!/usr/bin/python3.12 -u"}, "Python"},
      {"run", {"#!/bin/sh -e"}, "Bash"},
      {"serve", {"#!/usr/bin/env -S node --no-warnings"}, "JavaScript"},
      {"x", {"#!/usr/bin/env FOO=1 ruby"}, "Ruby"},
      {"x", {"#!/opt/unknown"}, nullptr},
      {"conf", {"# vim: set ft=yaml :"}, "YAML"},
      {"conf", {"key: 1", "# vi: filetype=dosini"}, "INI"},
      {"x", {"# -*- mode: ruby; coding: utf-8 -*-"}, "Ruby"},
      {"x", {"/* -*- C++ -*- */"}, "C++"},
      {"readme", {"text", "<!-- vim: ft=markdown -->"}, "Markdown"},
      {"x", {"a word like myvim:ft=python is no modeline"}, nullptr},
  };
  for (const Case& c : cases) {
    // A new context for each row, so nothing carries over from the row before.
    TConversionContext ctx;
    ctx.dataDir = kSchemes.parent_path(); // the source tree's data folder
    ctx.options["language"] = "auto";
    const THighlightChoice got = ChooseHighlight(c.file, c.lines, ctx);
    if (!c.language) {
      // The message with got.language->name is evaluated only when the check fails, which is when
      // the pointer is not null.
      EXPECT_EQ(got.language, nullptr) << c.file << " -> " << got.language->name;
      EXPECT_TRUE(got.scheme.empty()) << c.file;
      continue;
    }
    // Has to be an ASSERT: the lines below dereference the pointer.
    ASSERT_NE(got.language, nullptr) << c.file << " should be " << c.language;
    EXPECT_EQ(got.language->name, c.language) << c.file;
    EXPECT_EQ(got.scheme, got.language->scheme);
  }
}

// The same file, a.c, is used throughout, so any result other than C comes from the options. They
// are changed step by step on one context, and each check depends on the values set above it.
TEST(LanguageTable, OptionsNameALanguageASchemeOrNothing) {
  TConversionContext ctx;
  ctx.dataDir = kSchemes.parent_path();
  EXPECT_TRUE(ChooseHighlight("a.c", {}, ctx).scheme.empty()) << "plain text unless asked";
  ctx.options["language"] = "none";
  EXPECT_TRUE(ChooseHighlight("a.c", {}, ctx).scheme.empty());
  // A language given by name beats the file's extension, and its case does not matter.
  ctx.options["language"] = "PYTHON";
  EXPECT_EQ(ChooseHighlight("a.c", {}, ctx).scheme.filename(), "python.sch");
  // An alias works as well as the full name.
  ctx.options["language"] = "sh";
  EXPECT_EQ(ChooseHighlight("a.c", {}, ctx).language->name, "Bash");
  ctx.options["language"] = "cobol";
  try {
    CheckHighlightOptions(ctx);
    // FAIL returns from the test without throwing, so the handler below sees nothing but the
    // exception of CheckHighlightOptions.
    FAIL() << "an unknown language goes through";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("--language cobol"), std::string::npos) << e.what();
    // The message also lists languages that would be accepted; Python stands for that list.
    EXPECT_NE(std::string(e.what()).find("Python"), std::string::npos) << e.what();
  }
  ctx.options["language"] = "auto";
  ctx.options["scheme"] = "mine.sch";
  EXPECT_NO_THROW(CheckHighlightOptions(ctx));
  // With "auto" the given scheme wins over the language found by name. The path comes back as
  // written, though no such file exists here.
  EXPECT_EQ(ChooseHighlight("a.c", {}, ctx).scheme, "mine.sch");
  ctx.options["language"] = "c";
  // A named language and a scheme file together contradict each other, unlike "auto" with a
  // scheme.
  EXPECT_THROW(CheckHighlightOptions(ctx), std::runtime_error);
}

// A conversion environment with its own data folder holding a copy of the schemes. The warn
// callback keeps a pointer to this object, so it must stay where it was constructed and outlive
// the uses of ctx.
struct Conversion {
  TempDir dir;
  TConversionContext ctx;
  std::vector<std::string> warnings;
  Conversion() {
    ctx.dataDir = dir / "data";
    fs::create_directories(ctx.dataDir);
    fs::copy(kSchemes, ctx.dataDir / "schemes", fs::copy_options::recursive);
    ctx.warn = [this](const std::string& w) { warnings.push_back(w); };
  }
  // The attribute bytes of the input's first line as loaded for a conversion.
  std::string FirstLineAttrs(const fs::path& input) {
    TLoadedInput in = LoadInput(input, ctx);
    // The bytes are copied into a string because the buffer belongs to the local input and goes
    // away on return.
    return std::string(in.buffer->Attributes(0));
  }
};

TEST(LoadInput, HighlightsByTheChosenSchemeAndStaysPlainByDefault) {
  Conversion c;
  const fs::path input = c.dir / "a.c";
  writeFile(input, "return 0; /* x */\n");
  const std::string plain = c.FirstLineAttrs(input);
  // The line has 17 characters without its newline: 6 for "return", a space, 2 for "0;", a space
  // and 7 for the comment. Equal bytes throughout mean one style for the whole line.
  EXPECT_EQ(plain, std::string(17, plain[0])) << "no highlighting unless asked";
  c.ctx.options["language"] = "auto";
  const std::string attrs = c.FirstLineAttrs(input);
  // Index 6 is the space after "return"; index 12, used below, lies inside the comment that starts
  // at 10.
  EXPECT_NE(attrs[0], attrs[6]) << "the keyword and the space paint differently";
  EXPECT_NE(attrs[0], attrs[12]) << "the keyword and the comment paint differently";
  EXPECT_TRUE(c.warnings.empty());
}

TEST(LoadInput, ASchemeWithAnErrorIsNamedWithItsLineAndTheTextStaysPlain) {
  Conversion c;
  const fs::path input = c.dir / "a.c";
  writeFile(input, "return 0;\n");
  const fs::path broken = c.dir / "broken.sch";
  // The third line lacks the equals sign, which is why the warning is expected to end its scheme
  // path with ":3".
  writeFile(broken, "object SyntaxParser: TSyntaxParser\n  P.Name = 'x'\n  P.SyntaxVersion 3\nend\n");
  c.ctx.options["scheme"] = broken.string();
  TLoadedInput in = LoadInput(input, c.ctx);
  const std::string attrs(in.buffer->Attributes(0));
  EXPECT_EQ(attrs, std::string(9, attrs[0])) << "plain text";
  // Exactly one warning, asserted before the element is read.
  ASSERT_EQ(c.warnings.size(), 1u);
  const std::string& w = c.warnings[0];
  EXPECT_NE(w.find(input.string()), std::string::npos) << w;
  EXPECT_NE(w.find(broken.string() + ":3"), std::string::npos) << w;
  EXPECT_NE(w.find("plain text"), std::string::npos) << w;
  EXPECT_NE(in.warning.find(w), std::string::npos) << "the file's result carries it too";

  // A missing scheme file is named as well; the conversion still writes its output.
  c.warnings.clear();
  c.ctx.options["scheme"] = (c.dir / "missing.sch").string();
  // Goes through a whole converter this time, since LoadInput alone could not show that the output
  // is still produced.
  THTMLConverter html;
  const TFileResult r = html.Convert(input, c.dir / "a.html", c.ctx);
  EXPECT_EQ(r.outcome, TOutcome::Converted) << r.message;
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_NE(c.warnings[0].find("missing.sch"), std::string::npos) << c.warnings[0];
}

} // namespace
