#pragma once
// Decoding of RTF bytes by Windows code page, through iconv.
#include <map>
#include <string>
#include <string_view>

namespace qb {

// Code page a font character set implies; 0 for ANSI and default (the document's code page), -1 for
// the symbol set (bytes are taken as they are).
int CodePageOfCharset(int charset);

class TCodePageDecoder {
public:
  TCodePageDecoder() = default;
  ~TCodePageDecoder();
  TCodePageDecoder(const TCodePageDecoder&) = delete;
  TCodePageDecoder& operator=(const TCodePageDecoder&) = delete;

  // Appends the decoded bytes. Bytes the code page does not define come through as U+00hh, the
  // way the system maps them, so no text is lost; an unknown code page decodes as 1252.
  void Decode(int codePage, std::string_view bytes, std::u16string& out);

private:
  void* handleFor(int codePage);
  std::map<int, void*> handles_;
};

} // namespace qb
