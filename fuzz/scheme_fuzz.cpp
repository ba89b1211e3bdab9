// Fuzz target: the scheme-file reader, then the writer and a second read of what it wrote.
#include "syntax/dcSyntax.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qb::TSyntaxParser parser;
  try {
    parser.SyntaxScheme().LoadFromString(text, "fuzz.sch");
  } catch (const qb::ESchemeError&) {
    return 0;
  }
  // What was read must write and read back to the same text.
  const std::string written = parser.SyntaxScheme().SaveToString();
  qb::TSyntaxScheme again;
  again.LoadFromString(written, "written.sch");
  if (again.SaveToString() != written)
    std::abort();
  std::string attrs;
  parser.ParseLine(text.substr(0, 512), 0, attrs);
  return 0;
}
