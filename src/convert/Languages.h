#pragma once
// Highlighted input: the bundled language schemes, the table that maps names, file names and
// interpreters to them ("languages.ini" in the schemes folder), and the choice of a scheme for one
// input from the run's options "language" (auto, none or a name) and "scheme" (a file).
#include "convert/Converter.h"
#include "export/TextBuffer.h"
#include "syntax/dcSyntax.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qconv {

inline constexpr std::string_view kLanguagesFile = "languages.ini";
inline constexpr std::string_view kLanguageAuto = "auto";
inline constexpr std::string_view kLanguageNone = "none";

struct TLanguage {
  std::string name; // the section name: "C++"
  fs::path scheme;  // absolute
  std::vector<std::string> aliases, extensions, fileNames, interpreters;
};

class TLanguageTable {
public:
  TLanguageTable() = default;
  // Reads dir/"languages.ini"; a missing file is an empty table. Sections without "Scheme" are
  // left out.
  static TLanguageTable Load(const fs::path& dir);

  const std::vector<TLanguage>& Languages() const { return languages_; }
  bool Empty() const { return languages_.empty(); }
  // By name or alias, without regard to case; nullptr when none.
  const TLanguage* ByName(std::string_view name) const;
  // By whole file name, then by extension (the last one, without regard to case).
  const TLanguage* ByFileName(const fs::path& file) const;
  // By the program a "#!" line runs ("#!/usr/bin/env python3", "#!/bin/sh -e"); a versioned name
  // ("python3.12") also finds the plain one.
  const TLanguage* ByShebang(std::string_view firstLine) const;
  // By an editor modeline among the lines ("vim: set ft=ruby:", "-*- mode: python -*-").
  const TLanguage* ByModeline(const std::vector<std::string_view>& lines) const;

private:
  const TLanguage* ByInterpreter(std::string_view program) const;
  std::vector<TLanguage> languages_;
};

// The bundled schemes' folder: the data folder's "schemes" when it holds the table, else the one
// beside the program or in its installed share folder (a user folder seeded before the schemes
// came keeps working).
fs::path SchemesDir(const fs::path& dataDir);

// The table of the context's data folder, read once per folder and process.
const TLanguageTable& LanguagesFor(const fs::path& dataDir);

// The run's choice, checked before any file is converted: an unknown language name or a "scheme"
// with "language" other than auto/none raise std::runtime_error with the message for the user.
void CheckHighlightOptions(const TConversionContext& ctx);

struct THighlightChoice {
  const TLanguage* language = nullptr; // nullptr with a user's scheme file or none
  fs::path scheme;                     // empty: plain text
};

// What highlights one input: "scheme" when given; else by "language" (auto detects from the file
// name, the first line's "#!" and modelines of the first and last lines); none when neither is set.
THighlightChoice ChooseHighlight(const fs::path& input, const std::vector<std::string_view>& headAndTail,
                                 const TConversionContext& ctx);

// A prepared scheme read once per file and process (a batch loads each language once). Throws
// qb::ESchemeError or qb::EFileError as loading does.
std::shared_ptr<const qb::TSyntaxScheme> CachedScheme(const fs::path& file);

// Gives the buffer's parser the scheme chosen for the input. A scheme that does not load leaves the
// text plain and returns the warning naming the file, the line and the cause; empty otherwise.
std::string ApplyHighlight(qb::TTextBuffer& buffer, const fs::path& input, const TConversionContext& ctx);

} // namespace qconv
