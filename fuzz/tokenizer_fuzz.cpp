// Fuzz target: ParseLine over arbitrary lines and states with the shipped HTML scheme and a
// scheme with nested, self-nesting and every kind of token.
#include "syntax/dcSyntax.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A raw string, so the backslash given as MetaSymbol reaches the reader as it stands. P and Self
// share ID 1 and the same parentheses, and Self names that ID as its parent, which gives the
// self-nesting case. Q has an opening brace but no closing delimiter.
const char* kNested = R"(object S: T
  P.SyntaxBlocks = <
    item Name = 'Default' ID = 0 UseMetaSymbol = True MetaSymbol = '\' FIText = 0 FISymbol = 1 UseSymbols = True
      UseLineDirectives = True LineDirectivePrefix = '#' UseComments = True UseSingleLineComments = True
      UseMultiLineComments = True UseFullLineComments = True UseStrings = True UseSingleLineStrings = True
      UseMultiLineStrings = True UseNumbers = True UsePrefixedNumbers = True UseSuffixedNumbers = True
      UseMultipleNumSuffixes = True UsePrefixedSuffixedNumbers = True UseIdentifiers = True
      UsePrefixedIdentifiers = True UseSuffixedIdentifiers = True UsePrefixedSuffixedIdentifiers = True
      UseKeywords = True
      SingleLineCommentDelimiters = <item FontID = 2 LeftDelimiter = '//' end>
      MultiLineCommentDelimiters = <item FontID = 2 LeftDelimiter = '/*' RightDelimiter = '*/' end>
      FullLineCommentDelimiters = <item FontID = 2 LeftDelimiter = 'C' end>
      SingleLineStringDelimiters = <item FontID = 3 LeftDelimiter = '"' RightDelimiter = '"' end>
      MultiLineStringDelimiters = <item FontID = 3 LeftDelimiter = '`' RightDelimiter = '`' end>
      NumPrefixes = <item LeftDelimiter = '0x' end> NumSuffixes = <item LeftDelimiter = 'u' end>
      NumPrefixesSuffixes = <item LeftDelimiter = '&#' RightDelimiter = ';' end>
      IdentPrefixes = <item LeftDelimiter = '@' end> IdentSuffixes = <item LeftDelimiter = '!' end>
      IdentPrefixesSuffixes = <item LeftDelimiter = '[' RightDelimiter = ']' end>
      KeywordSets = <item FontID = 4 Keywords = 'if,else,"a,b"' end> end
    item Name = 'P' ID = 1 ParentID = 0 FIText = 5
      BlockDelimiters = <item LeftDelimiter = '(' RightDelimiter = ')' DelimitersArePartOfBlock = True end
        item LeftDelimiter = 'begin' RightDelimiter = 'end' end> end
    item Name = 'Self' ID = 1 ParentID = 1 FIText = 6
      BlockDelimiters = <item LeftDelimiter = '(' RightDelimiter = ')' end> end
    item Name = 'Q' ID = 2 ParentID = 0 CaseSensitive = True FIText = 7
      BlockDelimiters = <item LeftDelimiter = '{' end> end>
  P.SyntaxVersion = 3
end
)";

struct Parsers {
  qb::TSyntaxParser html, nested;
  Parsers() {
    // Without the variable the root comes from this file's compiled-in path:
    // fuzz/tokenizer_fuzz.cpp leads to fuzz, then to the folder that holds data.
    const char* dir = std::getenv("QUORBEL_SOURCE_DIR");
    const std::filesystem::path root =
        dir ? dir : std::filesystem::path(__FILE__).parent_path().parent_path();
    html.LoadSchemeFile(root / "data" / "html.sch");
    nested.SyntaxScheme().LoadFromString(kNested, "nested.sch");
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept for the later ones, so the schemes are read once per
  // process.
  static Parsers parsers;
  if (size < 4)
    return 0;
  qb::TLineState state;
  // The state is taken from the input as it is, so the parser also meets states that no earlier
  // line produced. Ten bytes of input give a state and a line of six bytes.
  std::memcpy(&state, data, 4);
  const std::string line(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::string attrs;
  for (qb::TSyntaxParser* p : {&parsers.html, &parsers.nested}) {
    qb::TLineState s = p->ParseLine(line, state, attrs);
    // The second pass starts from a state the parser itself returned. attrs is reused, so anything
    // left over from the first pass would show in the size check, which wants one attribute per
    // byte of the line.
    s = p->ParseLine(line, s, attrs);
    if (attrs.size() != line.size())
      std::abort();
  }
  return 0;
}
