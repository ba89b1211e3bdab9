#pragma once
// Little-endian byte building for the record streams every spreadsheet format uses:
// a 16-bit record type, a 16-bit body length, then the body.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qb {

class TRecordBytes {
public:
  TRecordBytes& u8(std::uint8_t v) {
    data_.push_back(static_cast<char>(v));
    return *this;
  }
  TRecordBytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  TRecordBytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  TRecordBytes& f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
  }
  TRecordBytes& bytes(std::string_view b) {
    data_.append(b);
    return *this;
  }
  TRecordBytes& zeros(std::size_t n) {
    data_.append(n, '\0');
    return *this;
  }
  // Appends one record; bodies never exceed the 16-bit length field (callers cut texts first).
  TRecordBytes& record(std::uint16_t type, std::string_view body) {
    u16(type).u16(static_cast<std::uint16_t>(body.size()));
    return bytes(body);
  }
  TRecordBytes& record(std::uint16_t type, const TRecordBytes& body) { return record(type, body.str()); }

  void patchU32(std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      data_[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  const std::string& str() const { return data_; }
  std::string take() { return std::move(data_); }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  void clear() { data_.clear(); }

private:
  std::string data_;
};

// Record built from a body in one expression.
inline std::string MakeRecord(std::uint16_t type, const TRecordBytes& body) {
  TRecordBytes r;
  r.record(type, body);
  return r.take();
}

} // namespace qb
