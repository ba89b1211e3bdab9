#pragma once
// The one style of every message the command prints: "quorbel-convert: FILE: cause", the cause in
// the system's words, names made safe for a terminal.
#include <filesystem>
#include <string>
#include <string_view>

namespace qcli {

// Control characters (newlines, ESC, ...) and bytes 0x7F written as \n, \t, \xHH, so a file name
// cannot move the cursor or fake a line of its own.
std::string Printable(std::string_view text);

// The cause in the system's words: "out of memory" for an allocation failure, the engine's
// boilerplate about an application holding the file replaced by what the folder of `output` says
// (no space left, no permission) when it tells, line breaks folded into one line.
std::string Cause(std::string message, const std::filesystem::path& output = {});

// "FILE: cause", the file left out when the cause already names it; printable.
std::string FileMessage(const std::string& file, const std::string& cause);

} // namespace qcli
