#pragma once
// Compact font format (CFF) tables of OpenType faces, cut down to the glyphs a document draws and
// the subroutines those glyphs call.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

using TCffSubroutines = std::vector<std::string_view>;

// The number added to a subroutine call's operand in a list of `count` subroutines.
int CffSubroutineBias(std::size_t count);

// Runs a Type 2 charstring as far as its subroutine calls go, keeping the operand stack (operands
// may be pushed before a call and used after it) and the stem hint count (which gives the length
// of each hintmask and cntrmask), and marks every local and global subroutine reached in
// localUsed and globalUsed (sized like the lists). False when the charstring cannot be followed:
// a call outside its list or nested too deep, an operator that computes operands or stores them,
// an accented character built by endchar from two others, a damaged number.
bool TraceCharString(std::string_view charString, const TCffSubroutines& local, const TCffSubroutines& global,
                     std::vector<bool>& localUsed, std::vector<bool>& globalUsed);

// The table keeping the glyphs in `keep` (glyph 0 always) and the subroutines they call, each
// subroutine list keeping its length so that call numbers stay valid, the others left empty.
// A CID-keyed table is rebuilt with only those glyphs, each keeping its old glyph index as its
// CID (the PDF shows glyphs by those numbers), and only the font dictionaries they use; any other
// table keeps its layout with dropped glyphs a lone endchar and dropped subroutines emptied in
// place. When the charstrings cannot be followed every subroutine is kept. nullopt when the table
// cannot be read.
std::optional<std::string> SubsetCompactFont(std::string_view cff, const std::set<unsigned>& keep);

} // namespace qb
