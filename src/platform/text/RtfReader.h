#pragma once
// Reads RTF as our RTF writer and ordinary word processors write it. Malformed input never throws:
// the reader keeps what it read and says in the report where and why it stopped.
#include "platform/text/RichText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qb {

struct TRtfReadResult {
  TRichText Text;
  TRtfReadReport Report;
};

// Input that does not start with "{\rtf" is read as plain text in the code page given.
TRtfReadResult ReadRtf(std::string_view bytes, int defaultCodePage = 1252);

// Where the RTF starts after leading blanks; npos when the bytes are not RTF.
std::size_t RtfStart(std::string_view bytes);

class TRtfParser;

// Reads RTF a part at a time, for a document shown page by page: the text, positions, paragraph
// indices and report are those ReadRtf gives for the same bytes, but only the paragraphs the caller
// has not dropped are held. The bytes must stay valid while the reader lives, and only those
// from BytesRead() on are read again.
class TRtfStreamReader {
public:
  enum class TMode {
    Window, // keeps the paragraphs until dropped
    Count,  // keeps nothing: Text() gives the counts alone (ParagraphCount, TextLength)
  };
  // Throws std::invalid_argument when the bytes are not RTF (see RtfStart).
  TRtfStreamReader(std::string_view bytes, int defaultCodePage, TMode mode = TMode::Window);
  ~TRtfStreamReader();
  TRtfStreamReader(const TRtfStreamReader&) = delete;
  TRtfStreamReader& operator=(const TRtfStreamReader&) = delete;

  // Long paragraphs (what a Count reader of the same bytes found) are then shown while they are
  // read, Open, so a caller need not hold one whole.
  void ShowLongParagraphs(const TRtfStreamReader& counted);

  // Reads on until this many paragraphs have ended or the text reaches position chars; false
  // once the input is spent and the document closed.
  bool ReadUntil(std::size_t paragraphs, int chars = INT32_MAX);
  // Reads on by a paragraph or a few thousand characters, whichever comes first.
  bool ReadMore();
  bool Done() const;
  // Paragraphs that are final: the one ended last may still give its mark back as the input
  // ends (a final mark is the document's own), until the next one begins.
  std::size_t SettledParagraphs() const;
  // The position the settled paragraphs reach.
  int SettledEnd() const;
  // Whether the paragraph is a long one shown while it is read (usable before it is settled).
  bool Streams(std::size_t paragraph) const;
  // The position up to which text is held and usable: SettledEnd, or further inside a paragraph
  // that Streams.
  int AvailableEnd() const;
  const TRichText& Text() const;
  // Forgets the paragraphs before this one (which must be held), and its characters before
  // position cp; returns how many of its runs went with them.
  std::size_t DropBefore(std::size_t paragraph, int cp);
  // Bytes of input read so far.
  std::size_t BytesRead() const;
  // Final once Done.
  const TRtfReadReport& Report() const;

private:
  std::unique_ptr<TRtfParser> parser_;
};

} // namespace qb
