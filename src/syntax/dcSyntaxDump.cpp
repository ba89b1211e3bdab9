// Token dumps: each line's states and its runs of equal attribute bytes.
#include "platform/base/CodePage.h"
#include "syntax/dcSyntax.h"

#include <cstdio>

namespace qb {

// Splits source text into lines and prints what the parser makes of each one, as plain text or as
// one JSON object per line. DumpTokens carries the state returned for one line into the next, so
// lines must come in document order, starting from state 0. CR, LF and CRLF each end a line, and a
// final break adds no empty line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < text.size())
    lines.emplace_back(text.substr(start));
  return lines;
}

namespace {
void JsonString(std::string& out, std::string_view utf8) {
  out += '"';
  // The unsigned type keeps UTF-8 bytes from 0x80 up out of the c < 0x20 test where char is
  // signed, so they are copied unchanged.
  for (unsigned char c : utf8) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20 || c == 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else
        out += static_cast<char>(c);
    }
  }
  out += '"';
}
} // namespace

std::string DumpTokens(TSyntaxParser& parser, const std::vector<std::string>& lines, bool json) {
  std::string out;
  std::string attrs;
  TLineState state = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    parser.SetLinePos(static_cast<int>(n));
    const TLineState in = state;
    state = parser.ParseLine(line, in, attrs);
    if (json)
      out += "{\"line\": " + std::to_string(n + 1) + ", \"state_in\": " + std::to_string(in) +
             ", \"state_out\": " + std::to_string(state) + ", \"runs\": [";
    else {
      char head[96];
      std::snprintf(head, sizeof head, "line %zu  in %08X  out %08X\n", n + 1, in, state);
      out += head;
    }
    // Attribute bytes 3 3 7 give two runs, of two bytes and one. attrs must hold at least one byte
    // for each byte of the line; an empty line has no runs.
    for (std::size_t i = 0; i < line.size();) {
      std::size_t j = i + 1;
      while (j < line.size() && attrs[j] == attrs[i])
        ++j;
      const int id = static_cast<unsigned char>(attrs[i]);
      // The cut comes before the conversion because attrs is indexed by source bytes, and the
      // UTF-8 text can be longer.
      const std::string text = AnsiToUtf8(std::string_view(line).substr(i, j - i));
      if (json) {
        out += i ? ", [" : "[";
        out += std::to_string(id) + ", ";
        JsonString(out, text);
        out += ']';
      } else {
        char num[16];
        std::snprintf(num, sizeof num, "  %3d  ", id);
        out += num;
        JsonString(out, text);
        out += '\n';
      }
      i = j;
    }
    if (json)
      out += "]}\n";
  }
  return out;
}

} // namespace qb
