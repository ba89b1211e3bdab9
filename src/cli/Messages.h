#pragma once
// The one style of every message the command prints: "quorbel-convert: FILE: cause", the cause in
// the system's words, names made safe for a terminal.
#include <filesystem>
#include <string>
#include <string_view>

namespace qcli {

// Control characters (newlines, ESC, ...) and bytes 0x7F written as \n, \t, \xHH, so a file name
// cannot move the cursor or fake a message or progress line; only a newline followed by two
// spaces (the indented report lines under a message) stays.
std::string Printable(std::string_view text);

// The cause in the system's words: "Cannot allocate memory" for an allocation failure; for a file
// the engine could not create, the system's cause (or what the folder of `output` says: no space
// left, no permission) with the engine's message after it, in place of its guess about another
// application; line breaks folded into one line.
std::string Cause(std::string message, const std::filesystem::path& output = {});

// "FILE: cause" (a cause that starts with "FILE:" is taken as it is); printable.
std::string FileMessage(const std::string& file, const std::string& cause);

} // namespace qcli
