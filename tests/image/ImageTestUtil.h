#pragma once
// Reading back what the picture writers produce: PNG chunks, inflated data, small engine set-ups.
#include "docengine/gtCstDocEng.h"
#include "support/TestSupport.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace imgtest {

struct Chunk {
  std::string type;
  std::string data;
  std::uint32_t crc = 0;
};

inline std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// The chunks after the signature, in file order.
inline std::vector<Chunk> chunks(const std::string& png) {
  std::vector<Chunk> out;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t len = be32(png, at);
    Chunk c{png.substr(at + 4, 4), png.substr(at + 8, len), be32(png, at + 8 + len)};
    out.push_back(c);
    at += 12 + len;
  }
  return out;
}

inline std::vector<std::string> types(const std::vector<Chunk>& cs) {
  std::vector<std::string> t;
  for (auto& c : cs)
    t.push_back(c.type);
  return t;
}

inline std::string inflate(const std::string& z) {
  std::string out(1 << 16, '\0');
  z_stream s{};
  inflateInit(&s);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = static_cast<uInt>(z.size());
  std::string result;
  int rc;
  do {
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    rc = ::inflate(&s, Z_NO_FLUSH);
    result.append(out.data(), out.size() - s.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&s);
  return rc == Z_STREAM_END ? result : std::string("<bad zlib stream>");
}

// An engine ready for a document in pixels, writing under `base` (a name like dir/code.png).
inline void prepare(qb::TgtCustomDocumentEngine& e, const std::string& base) {
  e.SetMeasurementUnit(qb::muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetFileName(base);
}

} // namespace imgtest
