/*
 * Turns numbers, colours, dates and strings into PDF syntax and puts numbered objects on an output
 * stream. TgtPDFObjectWriter tracks the stream position in size_ and keeps the start of each
 * object in offsets_, indexed by object number. Numbers can be handed out before their objects are
 * written, in whatever order, but WriteXrefAndTrailer belongs at the end because it lists the
 * offsets gathered so far. Deferred bytes are put out through Settle before the position is used,
 * which keeps the offsets in step with the stream.
 */
#include "pdf/gtCstPDFEngWriter.h"

#include "docengine/gtClasses.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace qb {

namespace {
// Four decimals of v's exact binary value, ties to even: the digits std::to_chars gives, at a
// fraction of its cost (every coordinate of every text item passes through here).
bool appendFixed4(std::string& out, double v) {
  // Below 1e15 the value times 10000 stays under 1e19 and fits the 64-bit q. The negated test also
  // turns NaN away.
  if (!(std::fabs(v) < 1e15))
    return false;
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (exponent == 0)
    exponent = 1; // subnormal
  else
    mantissa |= std::uint64_t{1} << 52;
  // 1075 is the exponent bias 1023 plus the 52 fraction bits, so the mantissa can be treated as a
  // whole number and the scaling by 10000 stays exact.
  const int e = exponent - 1075; // v = mantissa * 2^e
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 10000u;
  std::uint64_t q = 0;
  if (e >= 0) {
    q = static_cast<std::uint64_t>(scaled << e);
  } else if (-e < 68) { // from 68 on, scaled * 2^e stays below one half
    const int shift = -e;
    unsigned __int128 whole = scaled >> shift;
    const unsigned __int128 rest = scaled - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    // The bits shifted out decide the rounding, and a tie goes to the even neighbour: 0.03125
    // scales to 312.5 and prints 0.0312, while 0.09375 scales to 937.5 and prints 0.0938.
    if (rest > half || (rest == half && (whole & 1)))
      ++whole;
    q = static_cast<std::uint64_t>(whole);
  }
  char buf[32];
  char* p = buf + sizeof buf;
  std::uint64_t integral = q / 10000;
  unsigned fraction = static_cast<unsigned>(q % 10000);
  // Digits are stored backwards from the end of buf. Four are taken whatever the value, so a
  // fraction of 50 becomes 0050.
  for (int i = 0; i < 4; ++i) {
    *--p = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  *--p = '.';
  // Runs at least once, so 0.25 keeps its leading zero.
  do {
    *--p = static_cast<char>('0' + integral % 10);
    integral /= 10;
  } while (integral);
  if (negative && q) // no "-0.0000"
    *--p = '-';
  out.append(p, buf + sizeof buf);
  return true;
}
} // namespace

void AppendNumber(std::string& out, double v) {
  if (!std::isfinite(v))
    v = 0; // a reader rejects "inf"; a degenerate coordinate is better than a broken file
  // Finite values from 1e15 up are declined here and take the slower to_chars path, which gives
  // the same format.
  if (appendFixed4(out, v))
    return;
  char buf[400]; // the largest double has 309 integral digits
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  out.append(buf, r.ptr);
}

std::string NumberText(double v) {
  std::string s;
  AppendNumber(s, v);
  return s;
}

namespace {
// The 256 channel values as fractions of 255, made once: colours are written for every text item.
const std::array<std::string, 256>& channelTexts() {
  // A local static is initialised once even when several threads make the first call together.
  static const std::array<std::string, 256> texts = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i)
      t[i] = NumberText(i / 255.0);
    return t;
  }();
  return texts;
}
} // namespace

void AppendColor(std::string& out, TColor c) {
  TColor rgb = ColorToRGB(c);
  const auto& texts = channelTexts();
  out += texts[GetRValue(rgb)];
  out += ' ';
  out += texts[GetGValue(rgb)];
  out += ' ';
  out += texts[GetBValue(rgb)];
}

std::string ColorText(TColor c) {
  std::string s;
  AppendColor(s, c);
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
  // The bias counts minutes west, so dividing by -60 gives hours east: 300 ends as -05'00' and
  // -330 as +05'30'.
  std::snprintf(buf, sizeof buf, "%.2d", hours);
  std::string h = buf;
  // Without a minus sign the bias is zero or negative here; negating it keeps a second sign out of
  // the minutes.
  if (h.empty() || h[0] != '-') {
    h = "+" + h;
    bias = -bias;
  }
  std::snprintf(buf, sizeof buf, "'%.2d'", bias % 60);
  return s + h + buf;
}

int LocalStandardBias() {
  // tzset loads the zone settings into timezone, which holds seconds west of UTC.
  tzset();
  return static_cast<int>(timezone / 60);
}

void AppendEscapedPDFText(std::string& s, std::string_view text) {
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
      // At least one space is written, so a tab at column 8 moves on to 16, while one at column 2
      // adds six spaces.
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
}

std::string EscapePDFText(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 8);
  AppendEscapedPDFText(s, text);
  return s;
}

std::string XrefEntry(std::uint64_t offset, int generation, char kind) {
  char buf[32];
  // Ten digits, five digits, the kind, two spaces and CR LF make 20 bytes as long as the offset is
  // below 10^10. Readers count on that fixed size to jump straight to an entry.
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
  std::string out;
  ZlibDeflateInto(src, ZlibLevel(level), out);
  return out;
}

TgtDeflater::TgtDeflater() = default;
TgtDeflater::~TgtDeflater() = default;

std::string_view TgtDeflater::Deflate(std::string_view src, TgtCompressionLevel level, bool enabled) {
  if (!enabled)
    return src;
  ZlibDeflateInto(src, ZlibLevel(level), out_);
  return out_;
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
  // Deferred bytes go in front of these. Settle clears the callback before running it, so a
  // callback that itself calls Write does not start itself again.
  Settle();
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  size_ += bytes.size();
}

void TgtPDFObjectWriter::RecordOffset(int number, std::uint64_t offset) {
  Settle();
  if (number < 0)
    return;
  // Objects may be recorded out of order; the gaps a resize opens hold -1, which counts as not
  // written.
  if (offsets_.size() <= static_cast<std::size_t>(number))
    offsets_.resize(number + 1, -1);
  if (offsets_[number] < 0) // the first offset recorded for a number is the one listed
    offsets_[number] = static_cast<std::int64_t>(offset);
}

void TgtPDFObjectWriter::WriteObject(std::string_view body, int number, bool close) {
  // Has to run before size_ is read for the call below. If only RecordOffset settled, it would be
  // given the position from before the deferred bytes.
  Settle();
  RecordOffset(number, size_);
  std::string s = ObjHeader(number);
  s += CRLF;
  // A line break marks the body as dictionary entries that need the brackets; a single-line body
  // is written as it stands.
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
  // Lets deferred objects record their offsets first and fixes size_ at the xref keyword, the
  // position that startxref must give.
  Settle();
  std::uint64_t xref = size_;
  std::string s = "xref\r\n0 " + std::to_string(counter_ + 1) + "\r\n";
  s.reserve(s.size() + 20 * (counter_ + 1) + 256);
  s += XrefEntry(0, 65535, 'f');
  for (int n = 1; n <= counter_; ++n) {
    // A number without an offset still takes up a line, so the entries after it stay matched to
    // their object numbers.
    std::int64_t off = static_cast<std::size_t>(n) < offsets_.size() ? offsets_[n] : -1;
    s += XrefEntry(off < 0 ? 0 : static_cast<std::uint64_t>(off), 0, 'n');
  }
  s += "trailer\r\n<<\r\n";
  s += trailerEntries;
  s += "\r\n>>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF";
  Write(s);
}

void TgtPDFObjectWriter::Flush() {
  Settle();
  out_.flush();
  // Stream errors stay set once raised, so this test also reports a write that failed earlier.
  if (!out_)
    throw std::runtime_error("write failed");
}

} // namespace qb
