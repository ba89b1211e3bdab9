#pragma once
// Shared routines of the PDF writer: number, colour and hex text, the document date, text escaping,
// stream deflation, and the object writer that keeps the offset table for the cross-reference.
#include "platform/base/Color.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb {

inline constexpr std::string_view CRLF = "\r\n";

// Four decimals, point separator whatever the locale ("12.5000", "-0.2500").
std::string NumberText(double v);
// NumberText appended to `out` without a temporary.
void AppendNumber(std::string& out, double v);
// Components as fractions of 255, four decimals, red green blue ("1.0000 0.5020 0.0000").
std::string ColorText(TColor c);
void AppendColor(std::string& out, TColor c);
// Two upper-case hex digits per byte.
std::string HexText(std::string_view bytes);
// "D:yyyymmddhhnnss" plus the zone text from the standard (non-daylight) bias in minutes west of UTC.
std::string PDFDateString(const std::tm& local, int biasMinutes);
// The zone's base bias from the C library: minutes west of UTC without daylight saving.
int LocalStandardBias();
// Text for a "(...)" string: escapes, and tabs expanded to the next multiple of 8 columns.
std::string EscapePDFText(std::string_view text);
void AppendEscapedPDFText(std::string& out, std::string_view text);
// One 20-byte cross-reference entry.
std::string XrefEntry(std::uint64_t offset, int generation, char kind);

enum class TgtCompressionLevel { clFastest, clNormal, clMaxCompress };
struct TgtCompression {
  bool Enabled = true;
  TgtCompressionLevel Level = TgtCompressionLevel::clMaxCompress;
};
// The zlib level for a compression level: stored blocks, 1, or the library default (6).
int ZlibLevel(TgtCompressionLevel level);
// zlib-format deflate of `src` when enabled, otherwise a copy.
std::string DeflateData(std::string_view src, TgtCompressionLevel level, bool enabled);

// Deflates like DeflateData into a buffer kept between calls, so a document of many pages sets up
// its output space once instead of once per stream.
class TgtDeflater {
public:
  TgtDeflater();
  ~TgtDeflater();
  TgtDeflater(const TgtDeflater&) = delete;
  TgtDeflater& operator=(const TgtDeflater&) = delete;
  // The deflated bytes (or `src` itself when not enabled), valid until the next call.
  std::string_view Deflate(std::string_view src, TgtCompressionLevel level, bool enabled);

private:
  std::string out_;
};

// Writes numbered objects to the output and remembers where each one starts.
class TgtPDFObjectWriter {
public:
  // `baseSize` is what the stream already held (a caller's stream keeps its earlier content).
  TgtPDFObjectWriter(std::ostream& out, std::uint64_t baseSize);

  int NewObjectNumber() { return ++counter_; }
  int Counter() const { return counter_; }
  void SetCounter(int c) { counter_ = c; }
  std::uint64_t Size() {
    Settle();
    return size_;
  }

  void Write(std::string_view bytes);
  // Header, body (wrapped in << >> when it spans lines) and, with `close`, "endobj".
  void WriteObject(std::string_view body, int number, bool close);
  // Records an object whose bytes are written by the caller at `offset`.
  void RecordOffset(int number, std::uint64_t offset);
  // "xref" table for objects 1..counter and the trailer; returns nothing, ends with "%%EOF".
  void WriteXrefAndTrailer(std::string_view trailerEntries);
  // True when every handed-out number has an offset.
  bool AllObjectsWritten() const;
  void Flush();
  // Bytes still being made that go before anything written next: `write` runs once, first thing,
  // when anything is written or the size is asked for. It replaces what was deferred before.
  void SetDeferred(std::function<void()> write) { deferred_ = std::move(write); }
  // Writes the deferred bytes now.
  void Settle() {
    if (deferred_)
      std::exchange(deferred_, nullptr)();
  }

private:
  std::ostream& out_;
  std::function<void()> deferred_;
  std::uint64_t size_;
  int counter_ = 0;
  std::vector<std::int64_t> offsets_; // by object number; -1 until written
};

std::string ObjHeader(int number);
std::string Ref(int number);

} // namespace qb
