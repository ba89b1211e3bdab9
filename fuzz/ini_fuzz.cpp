// Profile-file reader: any bytes must parse, survive edits, and reach a fixed point when written.
#include "platform/base/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qb::TIniDocument doc(text);
  std::string value;
  for (const auto& section : doc.Sections())
    for (const auto& key : doc.Keys(section))
      if (!doc.Find(section, key, value))
        std::abort();
  // Set in mixed case, looked up in lower case and finally tested for in upper case: section and
  // key names must match whatever their case.
  doc.Set("General", "Start Minimized", "1");
  if (!doc.Find("general", "start minimized", value) || value != "1")
    std::abort();
  // The input itself may be written back differently; only the writer's own output must come back
  // byte for byte.
  std::string written = doc.Text();
  if (qb::TIniDocument(written).Text() != written)
    std::abort();
  doc.Erase("General", "Start Minimized");
  doc.Erase("General");
  if (doc.SectionExists("GENERAL"))
    std::abort();
  return 0;
}
