#pragma once
// Reads RTF as our RTF writer and ordinary word processors write it. Malformed input never throws:
// the reader keeps what it read and says in the report where and why it stopped.
#include "platform/text/RichText.h"

#include <string_view>

namespace qb {

struct TRtfReadResult {
  TRichText Text;
  TRtfReadReport Report;
};

// Input that does not start with "{\rtf" is read as plain text in the code page given.
TRtfReadResult ReadRtf(std::string_view bytes, int defaultCodePage = 1252);

} // namespace qb
