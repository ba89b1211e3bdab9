// Hot-key texts: any text parses to a value whose written form reads back to the same value.
#include "platform/base/HotKeys.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool localized : {false, true}) {
    qb::TShortCut value = qb::TextToHotKey(text, localized);
    if (value == 0)
      continue;
    std::string written = qb::ShortCutToText(value);
    if (written.empty() || qb::TextToHotKey(written, false) != value)
      std::abort();
  }
  return 0;
}
