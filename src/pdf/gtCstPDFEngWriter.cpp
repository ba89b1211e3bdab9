#include "pdf/gtCstPDFEngWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <zlib.h>

namespace qb {

std::string NumberText(double v) {
  if (!std::isfinite(v))
    v = 0; // a reader rejects "inf"; a degenerate coordinate is better than a broken file
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  std::string s(buf, r.ptr);
  if (s == "-0.0000")
    s = "0.0000";
  return s;
}

std::string ColorText(TColor c) {
  TColor rgb = ColorToRGB(c);
  std::string s;
  const std::uint8_t parts[3] = {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
  for (int i = 0; i < 3; ++i) {
    if (i)
      s += ' ';
    s += NumberText(parts[i] / 255.0);
  }
  return s;
}

std::string HexText(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::string PDFDateString(const std::tm& t, int bias) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::string s = buf;
  // Zones less than an hour west of UTC have an hours part of 00 without a sign of their own; the
  // sign is taken from the bias so the minutes never turn negative.
  int hours = bias / -60;
  if (hours == 0 && bias > 0) {
    std::snprintf(buf, sizeof buf, "-00'%02d'", bias % 60);
    return s + buf;
  }
  std::snprintf(buf, sizeof buf, "%.2d", hours);
  std::string h = buf;
  if (h.empty() || h[0] != '-') {
    h = "+" + h;
    bias = -bias;
  }
  std::snprintf(buf, sizeof buf, "'%.2d'", bias % 60);
  return s + h + buf;
}

int LocalStandardBias() {
  tzset();
  return static_cast<int>(timezone / 60);
}

std::string EscapePDFText(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 8);
  std::size_t column = 0;
  for (char ch : text) {
    switch (ch) {
    case '\b':
      s += "\\b";
      break;
    case '\f':
      s += "\\f";
      break;
    case '\n':
      s += "\\n";
      column += 2;
      break;
    case '\r':
      s += "\\r";
      column += 2;
      break;
    case '(':
    case ')':
    case '\\':
      s += '\\';
      s += ch;
      column += 2;
      break;
    case '\t':
      do {
        s += ' ';
        ++column;
      } while (column % 8 != 0);
      break;
    default:
      s += ch;
      ++column;
    }
  }
  return s;
}

std::string XrefEntry(std::uint64_t offset, int generation, char kind) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10llu %.5d %c\r\n", static_cast<unsigned long long>(offset), generation,
                kind);
  return buf;
}

int ZlibLevel(TgtCompressionLevel level) {
  switch (level) {
  case TgtCompressionLevel::clFastest:
    return 0;
  case TgtCompressionLevel::clNormal:
    return 1;
  case TgtCompressionLevel::clMaxCompress:
    break;
  }
  return Z_DEFAULT_COMPRESSION;
}

std::string DeflateData(std::string_view src, TgtCompressionLevel level, bool enabled) {
  if (!enabled)
    return std::string(src);
  uLongf bound = compressBound(static_cast<uLong>(src.size()));
  std::string out(bound, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(src.data()),
                     static_cast<uLong>(src.size()), ZlibLevel(level));
  if (rc != Z_OK)
    throw std::runtime_error("zlib: deflate failed");
  out.resize(bound);
  return out;
}

std::string ObjHeader(int number) {
  return std::to_string(number) + " 0 obj";
}
std::string Ref(int number) {
  return std::to_string(number) + " 0 R";
}

TgtPDFObjectWriter::TgtPDFObjectWriter(std::ostream& out, std::uint64_t baseSize)
    : out_(out), size_(baseSize) {}

void TgtPDFObjectWriter::Write(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  size_ += bytes.size();
}

void TgtPDFObjectWriter::RecordOffset(int number, std::uint64_t offset) {
  if (number < 0)
    return;
  if (offsets_.size() <= static_cast<std::size_t>(number))
    offsets_.resize(number + 1, -1);
  if (offsets_[number] < 0) // the first offset recorded for a number is the one listed
    offsets_[number] = static_cast<std::int64_t>(offset);
}

void TgtPDFObjectWriter::WriteObject(std::string_view body, int number, bool close) {
  RecordOffset(number, size_);
  std::string s = ObjHeader(number);
  s += CRLF;
  if (body.find(CRLF) != std::string_view::npos) {
    s += "<<\r\n";
    s += body;
    s += ">>";
  } else {
    s += body;
  }
  s += CRLF;
  if (close)
    s += "endobj\r\n";
  Write(s);
}

bool TgtPDFObjectWriter::AllObjectsWritten() const {
  for (int n = 1; n <= counter_; ++n)
    if (static_cast<std::size_t>(n) >= offsets_.size() || offsets_[n] < 0)
      return false;
  return true;
}

void TgtPDFObjectWriter::WriteXrefAndTrailer(std::string_view trailerEntries) {
  std::uint64_t xref = size_;
  std::string s = "xref\r\n0 " + std::to_string(counter_ + 1) + "\r\n";
  s.reserve(s.size() + 20 * (counter_ + 1) + 256);
  s += XrefEntry(0, 65535, 'f');
  for (int n = 1; n <= counter_; ++n) {
    std::int64_t off = static_cast<std::size_t>(n) < offsets_.size() ? offsets_[n] : -1;
    s += XrefEntry(off < 0 ? 0 : static_cast<std::uint64_t>(off), 0, 'n');
  }
  s += "trailer\r\n<<\r\n";
  s += trailerEntries;
  s += "\r\n>>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF";
  Write(s);
}

void TgtPDFObjectWriter::Flush() {
  out_.flush();
  if (!out_)
    throw std::runtime_error("write failed");
}

} // namespace qb
