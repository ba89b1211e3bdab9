/*
 * Finds the syntax scheme for an input and gives it to the text buffer's parser. ApplyHighlight
 * collects the first and last lines, ChooseHighlight turns the options, the file name and those
 * lines into a scheme path, and CachedScheme loads that path. Names are looked up in a table read
 * from an ini file, where the earlier section wins when two claim the same name. Tables and
 * schemes stay in function-local maps, each under its own mutex, until the process ends, so later
 * changes on disk go unnoticed. An unknown language name throws, while a scheme that does not load
 * just yields a warning and plain text.
 */
#include "convert/Languages.h"

#include "convert/OptionValues.h"
#include "platform/base/IniFile.h"
#include "platform/base/Text.h"
#include "platform/base/public_unit.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace qconv {

namespace {

const TCommonOptionsRegistration kHighlightOptions({
    {"language", "auto|none|NAME",
     "highlight the input as the language NAME (see --list-languages), auto: chosen by file name, \"#!\" "
     "line "
     "or modeline (default none: plain text)"},
    {"scheme", "FILE.sch", "highlight the input with this scheme file"},
});

// Cuts every byte up to and including the space, so tabs, carriage returns and other control
// characters go too. The cast matters: as a signed char a byte above 127 is negative and would be
// cut as well. The result is a view into the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return s;
}

// Empty items are dropped: "py, ,pyw," gives "py" and "pyw".
std::vector<std::string> CommaList(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    if (!item.empty())
      out.emplace_back(item);
    // Without this exit npos + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    if (comma == std::string_view::npos)
      break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

bool AnyIs(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return qb::SameText(s, name); });
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

// The word that starts at `at`: up to a space, ':' or ';' (a modeline's separators).
std::string_view WordAt(std::string_view line, size_t at) {
  // A position at the very end is allowed and gives an empty word, as for a line that ends in
  // "ft=".
  const size_t end = line.find_first_of(" \t:;", at);
  return line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// "vim: set ft=NAME:", "vi: syntax=NAME", "ex: filetype=NAME".
std::string_view VimFileType(std::string_view line) {
  for (std::string_view marker : {"vim:", "vi:", "ex:"}) {
    for (size_t at = line.find(marker); at != std::string_view::npos; at = line.find(marker, at + 1)) {
      // The marker has to start the line or follow a blank, so the "ex:" inside "regex:" is passed
      // over and the search goes on behind it.
      if (at > 0 && !IsSpace(line[at - 1]))
        continue;
      std::string_view rest = line.substr(at + marker.size());
      for (std::string_view key : {"filetype=", "ft=", "syntax=", "syn="}) {
        // A key counts at the start, after a blank or after ':', so the "ft=" inside "shift=" does
        // not match. The order of the keys decides, not their place in the line: "vim: syntax=c
        // ft=cpp" gives "cpp".
        for (size_t k = rest.find(key); k != std::string_view::npos; k = rest.find(key, k + 1))
          if (k == 0 || IsSpace(rest[k - 1]) || rest[k - 1] == ':')
            return WordAt(rest, k + key.size());
      }
    }
  }
  return {};
}

// "-*- mode: NAME; ... -*-" or "-*- NAME -*-".
std::string_view EmacsMode(std::string_view line) {
  const size_t open = line.find("-*-");
  if (open == std::string_view::npos)
    return {};
  const size_t close = line.find("-*-", open + 3);
  if (close == std::string_view::npos)
    return {};
  // The length leaves out both markers: in "-*- ruby -*-" they stand at 0 and 9, which leaves the
  // 6 characters " ruby " to trim.
  const std::string_view body = Trim(line.substr(open + 3, close - open - 3));
  if (body.find(':') == std::string_view::npos)
    return body;
  // Walks the variables between semicolons and takes the first one called "mode": "coding: utf-8;
  // mode: python" gives "python". A list without it gives an empty result, as a line without
  // markers does.
  for (size_t at = 0; at < body.size();) {
    const size_t semi = body.find(';', at);
    const std::string_view var =
        body.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at);
    const size_t colon = var.find(':');
    if (colon != std::string_view::npos && qb::SameText(Trim(var.substr(0, colon)), "mode"))
      return Trim(var.substr(colon + 1));
    if (semi == std::string_view::npos)
      break;
    at = semi + 1;
  }
  return {};
}

} // namespace

TLanguageTable TLanguageTable::Load(const fs::path& dir) {
  TLanguageTable table;
  const qb::TIniFile ini(dir / std::string(kLanguagesFile));
  for (const std::string& section : ini.ReadSections()) {
    const std::string scheme(Trim(ini.ReadString(section, "Scheme", "")));
    if (scheme.empty())
      continue;
    TLanguage l;
    l.name = section;
    // Joining paths drops the folder when the ini value is itself an absolute path.
    l.scheme = dir / scheme;
    l.aliases = CommaList(ini.ReadString(section, "Aliases", ""));
    l.extensions = CommaList(ini.ReadString(section, "Extensions", ""));
    l.fileNames = CommaList(ini.ReadString(section, "FileNames", ""));
    l.interpreters = CommaList(ini.ReadString(section, "Interpreters", ""));
    table.languages_.push_back(std::move(l));
  }
  return table;
}

// The names of all languages are tried before any alias, so an alias in an early section cannot
// hide a later language of that name. The result points into languages_ and is good as long as the
// table is.
const TLanguage* TLanguageTable::ByName(std::string_view name) const {
  name = Trim(name);
  for (const TLanguage& l : languages_)
    if (qb::SameText(l.name, name))
      return &l;
  for (const TLanguage& l : languages_)
    if (AnyIs(l.aliases, name))
      return &l;
  return nullptr;
}

// Whole names go first, so a file such as "CMakeLists.txt" can have its own language although its
// extension belongs to another.
const TLanguage* TLanguageTable::ByFileName(const fs::path& file) const {
  const std::string name = file.filename().string();
  for (const TLanguage& l : languages_)
    if (AnyIs(l.fileNames, name))
      return &l;
  const size_t dot = name.rfind('.');
  // There is no extension without a dot, with the dot in front (".profile") or with nothing behind
  // it ("name."). The table lists extensions without the dot: "a.tar.gz" looks for "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    return nullptr;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  for (const TLanguage& l : languages_)
    if (AnyIs(l.extensions, ext))
      return &l;
  return nullptr;
}

const TLanguage* TLanguageTable::ByInterpreter(std::string_view program) const {
  for (;;) {
    for (const TLanguage& l : languages_)
      if (AnyIs(l.interpreters, program))
        return &l;
    // "python3.12" -> "python3" -> "python"
    const size_t end = program.find_last_not_of("0123456789.");
    // Stops when there is no version tail to cut or when nothing else would be left. Otherwise the
    // name gets shorter each round, so the loop ends: "tcl8.6" is followed by "tcl", then by null
    // if that is unknown too.
    if (end == std::string_view::npos || end + 1 == program.size())
      return nullptr;
    program = program.substr(0, end + 1);
  }
}

const TLanguage* TLanguageTable::ByShebang(std::string_view line) const {
  if (line.substr(0, 2) != "#!")
    return nullptr;
  std::vector<std::string_view> words;
  for (size_t at = 2; at < line.size();) {
    while (at < line.size() && IsSpace(line[at]))
      ++at;
    // The min turns npos into the line's length, so the last word is taken like the others.
    const size_t end = std::min(line.find_first_of(" \t", at), line.size());
    if (end > at)
      words.push_back(line.substr(at, end - at));
    at = end;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view program = words[i];
    if (const size_t slash = program.rfind('/'); slash != std::string_view::npos)
      program.remove_prefix(slash + 1);
    // "env" runs the next word that is not an option or a variable assignment.
    if (program == "env") {
      // For "#!/usr/bin/env -S LANG=C python3 -u" this skips to "LANG=C", and the loop's own step
      // then lands on "python3". The words are not empty, so front() is valid.
      while (i + 1 < words.size() &&
             (words[i + 1].front() == '-' || words[i + 1].find('=') != std::string_view::npos))
        ++i;
      continue;
    }
    // The first program decides; the words behind it are its arguments and are not tried.
    return ByInterpreter(program);
  }
  return nullptr;
}

const TLanguage* TLanguageTable::ByModeline(const std::vector<std::string_view>& lines) const {
  for (std::string_view line : lines) {
    std::string_view mode = VimFileType(line);
    if (mode.empty())
      mode = EmacsMode(line);
    if (mode.empty())
      continue;
    // A name the table does not know does not end the search, the following lines still get their
    // turn.
    if (const TLanguage* l = ByName(mode))
      return l;
  }
  return nullptr;
}

fs::path SchemesDir(const fs::path& dataDir) {
  const fs::path candidates[] = {
      dataDir / "schemes", qb::AppDir() / "data" / "schemes",
      (qb::AppDir() / ".." / "share" / "quorbel" / "data" / "schemes").lexically_normal()};
  // With an error code the test reports an unreadable or absent folder as false instead of
  // throwing. When no candidate holds the table the first one is returned, so the table comes out
  // empty and messages name the data folder's path.
  std::error_code ec;
  for (const fs::path& dir : candidates)
    if (fs::is_regular_file(dir / std::string(kLanguagesFile), ec))
      return dir;
  return candidates[0];
}

const TLanguageTable& LanguagesFor(const fs::path& dataDir) {
  static std::mutex lock;
  static std::map<fs::path, std::unique_ptr<TLanguageTable>> tables;
  // Held while loading, so two threads cannot read the same table twice. The reference stays good
  // after the lock is gone, because entries are not erased and each table is on the heap. Should
  // Load throw, the entry stays null and the next call tries again.
  std::lock_guard g(lock);
  auto& t = tables[dataDir];
  if (!t)
    t = std::make_unique<TLanguageTable>(TLanguageTable::Load(SchemesDir(dataDir)));
  return *t;
}

namespace {

std::string KnownLanguages(const TLanguageTable& table) {
  std::string s;
  for (const TLanguage& l : table.Languages())
    s += (s.empty() ? "" : ", ") + l.name;
  return s;
}

} // namespace

void CheckHighlightOptions(const TConversionContext& ctx) {
  const std::string language = OptionText(ctx, "language");
  if (HasOption(ctx, "scheme") && !language.empty() && language != kLanguageAuto && language != kLanguageNone)
    throw std::runtime_error("--scheme and --language " + language + " name two schemes; give one of them");
  if (language.empty() || language == kLanguageAuto || language == kLanguageNone)
    return;
  // The table is read here for a named language only; a run without one does not touch it.
  const TLanguageTable& table = LanguagesFor(ctx.dataDir);
  if (table.ByName(language))
    return;
  // With an empty table the list of known names would be empty too, so the message names the file
  // that was looked for.
  if (table.Empty())
    throw std::runtime_error("--language " + language + ": no language table \"" +
                             (SchemesDir(ctx.dataDir) / std::string(kLanguagesFile)).string() + "\"");
  BadOptionValue("language", language, "auto, none or one of " + KnownLanguages(table));
}

THighlightChoice ChooseHighlight(const fs::path& input, const std::vector<std::string_view>& headAndTail,
                                 const TConversionContext& ctx) {
  THighlightChoice choice;
  // The scheme file wins over "language", and its path is used as typed, not joined to the schemes
  // folder.
  if (HasOption(ctx, "scheme")) {
    choice.scheme = OptionText(ctx, "scheme");
    return choice;
  }
  const std::string language = OptionText(ctx, "language");
  if (language.empty() || language == kLanguageNone)
    return choice;
  const TLanguageTable& table = LanguagesFor(ctx.dataDir);
  // Each step runs when the one before found nothing, so a modeline does not override a known file
  // name or extension.
  if (language == kLanguageAuto) {
    choice.language = table.ByFileName(input);
    if (!choice.language && !headAndTail.empty())
      choice.language = table.ByShebang(headAndTail.front());
    if (!choice.language)
      choice.language = table.ByModeline(headAndTail);
  } else {
    choice.language = table.ByName(language);
    if (!choice.language)
      BadOptionValue("language", language, "auto, none or one of " + KnownLanguages(table));
  }
  if (choice.language)
    choice.scheme = choice.language->scheme;
  return choice;
}

namespace {

// The outcome of one load, good or bad. Either scheme is set, or error and the fields after it say
// which exception to throw again.
struct TCachedScheme {
  std::shared_ptr<const qb::TSyntaxScheme> scheme;
  std::string error; // set when loading failed
  bool schemeError = false;
  std::string cause;
};

} // namespace

std::shared_ptr<const qb::TSyntaxScheme> CachedScheme(const fs::path& file) {
  static std::mutex lock;
  static std::map<fs::path, TCachedScheme> cache;
  std::lock_guard g(lock);
  // The entry is new for the first request of a path; later ones get the stored outcome, a failure
  // included, without reading the file again. The path is compared as written, so two spellings of
  // one file are loaded separately.
  auto [it, fresh] = cache.try_emplace(file);
  TCachedScheme& c = it->second;
  if (fresh) {
    try {
      auto s = std::make_shared<qb::TSyntaxScheme>();
      s->LoadFromFile(file);
      // Stored after loading has succeeded, so a half-read scheme is not handed out.
      c.scheme = std::move(s);
    } catch (const qb::ESchemeError& e) {
      c.error = e.what();
      c.cause = e.cause();
      c.schemeError = true;
    } catch (const std::exception& e) {
      c.error = e.what();
    }
  }
  // Failures other than a scheme error come out as EFileError whatever their type was, with the
  // original text.
  if (c.schemeError)
    throw qb::ESchemeError(c.error, c.cause);
  if (!c.scheme)
    throw qb::EFileError(c.error);
  return c.scheme;
}

std::string ApplyHighlight(qb::TTextBuffer& buffer, const fs::path& input, const TConversionContext& ctx) {
  // A modeline sits in the first or last few lines.
  constexpr int kModelineLines = 5;
  std::vector<std::string_view> lines;
  const int n = buffer.Count();
  for (int i = 0; i < n && i < kModelineLines; ++i)
    lines.push_back(buffer.Line(i));
  for (int i = std::max(kModelineLines, n - kModelineLines); i < n; ++i)
    lines.push_back(buffer.Line(i));
  const THighlightChoice choice = ChooseHighlight(input, lines, ctx);
  if (choice.scheme.empty())
    return {};
  std::shared_ptr<const qb::TSyntaxScheme> scheme;
  // Just the loading is turned into a warning; an exception from ChooseHighlight above goes on to
  // the caller.
  try {
    scheme = CachedScheme(choice.scheme);
  } catch (const qb::ESchemeError& e) {
    return input.string() + ": highlighting off, converted as plain text: " + e.what() + " " + e.cause();
  } catch (const std::exception& e) {
    return input.string() + ": highlighting off, converted as plain text: " + e.what();
  }
  qb::TSyntaxParser& parser = *buffer.Parser();
  parser.BeginUpdate();
  parser.SetSyntaxScheme(*scheme);
  parser.SetUseGlobalOptions(true);
  parser.EndUpdate();
  // Highlighted text is shown in the editors' global font: as the document's font it is written
  // once per line instead of again around every token.
  const qb::TFont& global = qb::GlobalTextStyles().Font;
  buffer.Font.Name = global.Name;
  buffer.Font.Size = global.Size;
  buffer.Font.Pitch = global.Pitch;
  buffer.Font.Charset = global.Charset;
  return {};
}

} // namespace qconv
