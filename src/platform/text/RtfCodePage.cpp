/*
 * Maps font character sets to Windows code pages and turns bytes of those pages into UTF-16 with
 * iconv. Decode copies plain ASCII straight across and converts the rest one character at a time.
 * Converters are opened on first use, kept by code page, and closed with the decoder.
 */
#include "platform/text/RtfCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <set>
#include <string>

namespace qb {

int CodePageOfCharset(int charset) {
  switch (charset) {
  case 2:
    return -1;
  case 77:
    return 10000;
  case 128:
    return 932;
  case 129:
    return 949;
  case 130:
    return 1361;
  case 134:
    return 936;
  case 136:
    return 950;
  case 161:
    return 1253;
  case 162:
    return 1254;
  case 163:
    return 1258;
  case 177:
    return 1255;
  case 178:
    return 1256;
  case 186:
    return 1257;
  case 204:
    return 1251;
  case 222:
    return 874;
  case 238:
    return 1250;
  case 255:
    return 437;
  default:
    return 0;
  }
}

namespace {
// iconv_open reports failure as -1, not null.
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

std::string iconvName(int codePage) {
  switch (codePage) {
  case 10000:
    return "MACINTOSH";
  case 1361:
    return "JOHAB";
  case 936:
    return "GBK";
  case 949:
    return "CP949";
  case 950:
    return "BIG5";
  case 932:
    return "CP932";
  case 874:
    return "CP874";
  default:
    return "CP" + std::to_string(codePage);
  }
}

// In 932 the gap from 0xA0 to 0xDF holds no lead bytes: 0xB1 stands alone, while 0x83 takes the
// next byte with it.
bool isLeadByte(int codePage, unsigned char b) {
  switch (codePage) {
  case 932:
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  case 936:
  case 949:
  case 950:
  case 1361:
    return b >= 0x81 && b <= 0xFE;
  default:
    return false;
  }
}
} // namespace

TCodePageDecoder::~TCodePageDecoder() {
  // An unknown code page shares the 1252 handle: close each handle once.
  std::set<void*> open;
  for (auto& [cp, h] : handles_)
    if (h != kNoHandle)
      open.insert(h);
  for (void* h : open)
    iconv_close(static_cast<iconv_t>(h));
}

void* TCodePageDecoder::handleFor(int codePage) {
  auto it = handles_.find(codePage);
  if (it != handles_.end())
    return it->second;
  iconv_t h = iconv_open("UTF-16LE", iconvName(codePage).c_str());
  // The test against 1252 ends the recursion. A failed open is stored as well, so it is not tried
  // again on later calls.
  if (h == kNoHandle && codePage != 1252)
    h = static_cast<iconv_t>(handleFor(1252));
  handles_[codePage] = h;
  return h;
}

void TCodePageDecoder::Decode(int codePage, std::string_view bytes, std::u16string& out) {
  if (codePage < 0) { // symbol fonts: the byte is the glyph index
    for (unsigned char b : bytes)
      out.push_back(b);
    return;
  }
  iconv_t h = static_cast<iconv_t>(handleFor(codePage));
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Bytes that stand for themselves go across a run at a time: text is mostly ASCII.
    std::size_t j = i;
    // Without a converter each byte is copied as it is, so iconv below is not reached with a bad
    // handle.
    while (j < bytes.size() && (static_cast<unsigned char>(bytes[j]) < 0x80 || h == kNoHandle))
      ++j;
    if (j > i) {
      const std::size_t at = out.size();
      out.resize(at + (j - i));
      for (std::size_t k = i; k < j; ++k)
        out[at + (k - i)] = static_cast<unsigned char>(bytes[k]);
      i = j;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    // One character at a time keeps an undefined byte from swallowing its neighbours.
    std::size_t n = (isLeadByte(codePage, b) && i + 1 < bytes.size()) ? 2 : 1;
    char in[2] = {bytes[i], n == 2 ? bytes[i + 1] : '\0'};
    char buf[8];
    char* ip = in;
    std::size_t il = n;
    char* op = buf;
    std::size_t ol = sizeof buf;
    // Null buffers reset the converter, so nothing left from the previous character affects this
    // one.
    iconv(h, nullptr, nullptr, nullptr, nullptr);
    std::size_t r = iconv(h, &ip, &il, &op, &ol);
    // Only one byte is consumed on failure, even of a pair: in 932, 0x83 0x20 gives U+0083, and
    // the space is then read by itself.
    if (r == static_cast<std::size_t>(-1) || il != 0) {
      out.push_back(b);
      ++i;
      continue;
    }
    // The low byte comes first: 0x42 0x30 becomes U+3042. A character that needs a surrogate pair
    // takes two rounds.
    for (char* p = buf; p + 1 < op; p += 2)
      out.push_back(
          static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
    i += n;
  }
}

} // namespace qb
