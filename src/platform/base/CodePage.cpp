#include "platform/base/CodePage.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <wctype.h>

namespace qb {

namespace {

// Owns one iconv handle. A copy would close the same handle twice, hence no copying.
class TIconv {
public:
  TIconv(const std::string& to, const std::string& from) : h_(iconv_open(to.c_str(), from.c_str())) {
    // iconv_open reports failure as -1, not null. Throwing here means the destructor does not run,
    // so the bad handle is never passed to iconv_close.
    if (h_ == reinterpret_cast<iconv_t>(-1))
      throw ECodePageError("Code page conversion from " + from + " to " + to +
                           " is not available: " + std::strerror(errno));
  }
  ~TIconv() { iconv_close(h_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  void Reset() { iconv(h_, nullptr, nullptr, nullptr, nullptr); }
  // One call of iconv; returns its result and leaves errno set on failure.
  std::size_t Convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
    // Moves in and out forward and lowers both counts, also when it fails, so a caller can go on
    // from where it stopped. The cast is there because iconv takes a non-const input pointer.
    return iconv(h_, const_cast<char**>(&in), &inLeft, &out, &outLeft);
  }
  std::size_t Flush(char*& out, std::size_t& outLeft) { return iconv(h_, nullptr, nullptr, &out, &outLeft); }

private:
  iconv_t h_;
};

// The byte order is named so that iconv writes no byte order mark and the layout matches ReadU32
// and AppendU32 on any machine.
constexpr const char* kUtf32 = "UTF-32LE";

char32_t ReadU32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  // The top byte is widened to unsigned first, since shifting an int by 24 could reach its sign
  // bit. Bytes AC 20 00 00 give U+20AC.
  return static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

void AppendU32(std::string& out, char32_t c) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((c >> (8 * i)) & 0xFF);
}

// How one code page maps to Unicode. Single-byte code pages use tables built once through iconv;
// the others go through iconv on every call.
struct TCodec {
  // When singleByte is false the tables are incomplete and must not be read. Otherwise decode has
  // a value for every byte, and defined tells which of them iconv really mapped.
  int codePage = 0;
  bool singleByte = true;
  std::array<char32_t, 256> decode{};
  std::array<bool, 256> defined{};
  std::unordered_map<char32_t, unsigned char> encode;
};

// Finds the kind of code page by converting each of the 256 bytes alone.
std::unique_ptr<TCodec> BuildCodec(int codePage) {
  auto codec = std::make_unique<TCodec>();
  codec->codePage = codePage;
  TIconv cv(kUtf32, CodePageIconvName(codePage));
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    const char* in = &byte;
    std::size_t inLeft = 1;
    char buf[32];
    char* out = buf;
    std::size_t outLeft = sizeof buf;
    // Each byte must start from the initial state, or what the previous one left behind would
    // change its result.
    cv.Reset();
    std::size_t r = cv.Convert(in, inLeft, out, outLeft);
    // Saved before Flush, which calls iconv again and may change errno.
    int err = errno;
    // A converter may hold a character back in case a combining one follows. Flushing brings it
    // out; without that the byte would seem to produce nothing and count as undefined.
    if (r != static_cast<std::size_t>(-1))
      cv.Flush(out, outLeft);
    std::size_t produced = sizeof buf - outLeft;
    // EINVAL means the input ended inside a sequence, so this byte needs a second one. A byte that
    // is merely undefined fails with another error and stays in the loop.
    if (r == static_cast<std::size_t>(-1) && err == EINVAL) {
      codec->singleByte = false; // a lead byte
      return codec;
    }
    // Undefined bytes stand for the control character of the same number, as Windows maps them.
    const bool defined = r != static_cast<std::size_t>(-1) && produced == 4;
    codec->decode[static_cast<std::size_t>(b)] = defined ? ReadU32(buf) : static_cast<char32_t>(b);
    codec->defined[static_cast<std::size_t>(b)] = defined;
  }
  // Runs downwards so that when two bytes decode to the same character the lower one is stored
  // last and wins. Undefined bytes are entered too: an undefined 0x81 decodes to U+0081 and
  // encodes back to 0x81.
  for (int b = 255; b >= 0; --b)
    codec->encode[codec->decode[static_cast<std::size_t>(b)]] = static_cast<unsigned char>(b);
  return codec;
}

std::mutex gMutex;
std::atomic<int> gCodePage{0}; // read for every keyword the tokenizer looks up: no lock

// The reference stays valid after the lock is released: a finished codec is neither changed nor
// erased. Building happens under gMutex, which is not recursive, so do not call this while holding
// it.
const TCodec& Codec(int codePage) {
  static std::map<int, std::unique_ptr<TCodec>> cache;
  std::lock_guard lock(gMutex);
  auto& slot = cache[codePage];
  if (!slot) {
    try {
      slot = BuildCodec(codePage);
    } catch (...) {
      cache.erase(codePage);
      throw;
    }
  }
  return *slot;
}

// True lets callers copy pure ASCII text without building a codec. In 1200 and 1201, which are
// UTF-16, a single ASCII byte is not a character.
bool AsciiCompatible(int codePage) {
  // Every Windows ANSI and DBCS code page keeps 0x00..0x7F as ASCII.
  return codePage != 1200 && codePage != 1201 && codePage != 65001;
}

// Converts through a fixed buffer that is emptied into out after each call; E2BIG only means the
// buffer was full, so the loop continues from in. With code page 932 the bytes 41 81 give U+0041
// and then U+FFFD for the cut-off lead byte.
std::u32string DecodeMultiByte(std::string_view ansi, int codePage) {
  TIconv cv(kUtf32, CodePageIconvName(codePage));
  std::string out;
  const char* in = ansi.data();
  std::size_t inLeft = ansi.size();
  char buf[4096];
  while (true) {
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    std::size_t r = inLeft ? cv.Convert(in, inLeft, o, oLeft) : cv.Flush(o, oLeft);
    int err = errno;
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (r != static_cast<std::size_t>(-1)) {
      if (inLeft == 0)
        break;
      continue;
    }
    if (err == E2BIG)
      continue;
    // An invalid or truncated sequence: one replacement character per byte.
    AppendU32(out, U'\uFFFD');
    ++in;
    --inLeft;
  }
  std::u32string text;
  for (std::size_t i = 0; i + 4 <= out.size(); i += 4)
    text += ReadU32(out.data() + i);
  return text;
}

// The counterpart of DecodeMultiByte, with unmapped holding indexes into text, not byte positions.
TEncodeResult EncodeMultiByte(std::u32string_view text, int codePage) {
  TIconv cv(CodePageIconvName(codePage), kUtf32);
  std::string in32;
  in32.reserve(text.size() * 4);
  for (char32_t c : text)
    AppendU32(in32, c);
  TEncodeResult res;
  const char* in = in32.data();
  std::size_t inLeft = in32.size();
  char buf[4096];
  while (true) {
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    std::size_t r = inLeft ? cv.Convert(in, inLeft, o, oLeft) : cv.Flush(o, oLeft);
    int err = errno;
    res.text.append(buf, static_cast<std::size_t>(o - buf));
    if (r != static_cast<std::size_t>(-1)) {
      if (inLeft == 0)
        break;
      continue;
    }
    if (err == E2BIG)
      continue;
    // iconv stops at the start of the character it cannot convert, and each takes 4 bytes: a stop
    // at byte 8 is character 2.
    res.unmapped.push_back(static_cast<std::size_t>(in - in32.data()) / 4);
    res.text += '?';
    std::size_t skip = inLeft < 4 ? inLeft : 4;
    in += skip;
    inLeft -= skip;
  }
  return res;
}

// Decodes UTF-8; each invalid byte becomes U+FFFD and is recorded at its offset.
// Length of the well-formed UTF-8 sequence at s[i] and its code point; 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, char32_t& c) {
  // i must be inside s. The lead byte gives the length and the first bits: E2 82 AC starts with 2,
  // then becomes 0x82, then 0x20AC. C0, C1 and F5 upwards are refused here, as they could only
  // begin overlong forms or values past U+10FFFF. On a 0 result c may hold a partial value.
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    c = b & 0x1F;
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    c = b & 0x0F;
    len = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    c = b & 0x07;
    len = 4;
  } else {
    return 0;
  }
  if (i + len > s.size())
    return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (t & 0x3F);
  }
  // Two-byte forms need no such check, because a lead of C2 or more already gives at least 0x80.
  if (len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)))
    return 0;
  if (len == 4 && (c < 0x10000 || c > 0x10FFFF))
    return 0;
  return len;
}

// Keeps out and offsets in step: offsets[k] is the byte where out[k] began. Bytes 41 FF C3 A9 give
// offsets 0, 1, 2 and invalid 1. After a bad byte decoding resumes at the very next one, so a
// valid sequence there is not lost.
void DecodeUtf8(std::string_view s, std::u32string& out, std::vector<std::size_t>& offsets,
                std::vector<std::size_t>* invalid) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = 0;
    std::size_t len = Utf8SequenceAt(s, i, c);
    if (len == 0) {
      if (invalid)
        invalid->push_back(i);
      out += U'\uFFFD';
      offsets.push_back(i);
      ++i;
      continue;
    }
    out += c;
    offsets.push_back(i);
    i += len;
  }
}

// Picks the shortest form, six bits to each trailing byte: U+00E9 becomes C3 (C0 | 3) and A9 (80 |
// 29).
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int CodePageFromEnvironment() {
  const char* env = std::getenv("QUORBEL_CODEPAGE");
  if (!env || !*env)
    return 1252;
  int cp = 0;
  std::string_view s(env);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), cp);
  // The whole value must be a positive number, so "1252x" is refused as a whole and not read as
  // 1252.
  if (ec != std::errc() || p != s.data() + s.size() || cp <= 0)
    return 1252;
  try {
    // Called for its exception: a number iconv does not know falls back to 1252 here instead of
    // failing at the first conversion.
    Codec(cp);
  } catch (const ECodePageError&) {
    return 1252;
  }
  return cp;
}

} // namespace

std::string CodePageIconvName(int codePage) {
  return "CP" + std::to_string(codePage);
}

// Code pages without a case, 1252 among them, give 0, so 0 does not tell a known page from an
// unknown one.
TFontCharset CharsetOfCodePage(int cp) {
  switch (cp) {
  case 874:
    return 222;
  case 932:
    return 128;
  case 936:
    return 134;
  case 949:
    return 129;
  case 950:
    return 136;
  case 1250:
    return 238;
  case 1251:
    return 204;
  case 1253:
    return 161;
  case 1254:
    return 162;
  case 1255:
    return 177;
  case 1256:
    return 178;
  case 1257:
    return 186;
  case 1258:
    return 163;
  case 1361:
    return 130;
  default:
    return 0;
  }
}

int AnsiCodePage() {
  static std::once_flag once;
  std::call_once(once, [] {
    int unset = 0;
    // 0 stands for not chosen yet, so the environment's value is stored only if nothing else has
    // been.
    gCodePage.compare_exchange_strong(unset, CodePageFromEnvironment());
  });
  return gCodePage.load();
}

// The check comes first, so a call that throws leaves the current code page as it was.
void SetAnsiCodePage(int codePage) {
  Codec(codePage); // throws for a code page iconv does not know
  AnsiCodePage();  // the environment must not override a later explicit choice
  gCodePage.store(codePage);
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t len = Utf8SequenceAt(text, i, c);
    if (len == 0)
      return false;
    i += len;
  }
  return true;
}

// ASCII text, empty text included, returns before the codec is looked up, so an unknown code page
// goes unnoticed there and throws only for other text.
std::u32string AnsiToUtf32(std::string_view ansi, int codePage) {
  if (IsAscii(ansi) && AsciiCompatible(codePage))
    return std::u32string(ansi.begin(), ansi.end());
  const TCodec& codec = Codec(codePage);
  if (!codec.singleByte)
    return DecodeMultiByte(ansi, codePage);
  std::u32string out;
  out.reserve(ansi.size());
  for (char c : ansi)
    out += codec.decode[static_cast<unsigned char>(c)];
  return out;
}

std::string AnsiToUtf8(std::string_view ansi, int codePage) {
  if (IsAscii(ansi) && AsciiCompatible(codePage))
    return std::string(ansi);
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 2);
  for (char32_t c : AnsiToUtf32(ansi, codePage))
    AppendUtf8(out, c);
  return out;
}

// Has no ASCII shortcut, so an unknown code page throws even for empty text. A '?' in the result
// may be genuine; only unmapped, which holds indexes into text, tells the replaced ones.
TEncodeResult Utf32ToAnsi(std::u32string_view text, int codePage) {
  const TCodec& codec = Codec(codePage);
  if (!codec.singleByte)
    return EncodeMultiByte(text, codePage);
  TEncodeResult res;
  res.text.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto it = codec.encode.find(text[i]);
    if (it == codec.encode.end()) {
      res.unmapped.push_back(i);
      res.text += '?';
    } else {
      res.text += static_cast<char>(it->second);
    }
  }
  return res;
}

// For "é→" in code page 1252 the arrow is character 1, which offsets turns into byte 2, since é
// takes two bytes.
TEncodeResult Utf8ToAnsi(std::string_view utf8, int codePage) {
  if (IsAscii(utf8) && AsciiCompatible(codePage))
    return {std::string(utf8), {}};
  std::u32string text;
  std::vector<std::size_t> offsets, invalid;
  DecodeUtf8(utf8, text, offsets, &invalid);
  TEncodeResult res = Utf32ToAnsi(text, codePage);
  // Report byte offsets of the input, invalid bytes included.
  for (auto& u : res.unmapped)
    u = offsets[u];
  return res;
}

std::u32string Utf8ToUtf32(std::string_view utf8) {
  std::u32string text;
  std::vector<std::size_t> offsets;
  DecodeUtf8(utf8, text, offsets, nullptr);
  return text;
}

// Counts well-formed sequences of two or more bytes; ASCII is passed over uncounted. Scanning
// continues after a bad byte, but firstInvalid keeps the first one.
TUtf8Scan ScanUtf8(std::string_view text) {
  TUtf8Scan scan;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c = 0;
    const std::size_t len = Utf8SequenceAt(text, i, c);
    if (len == 0) {
      if (scan.firstInvalid == std::string_view::npos)
        scan.firstInvalid = i;
      ++i;
      continue;
    }
    ++scan.sequences;
    i += len;
  }
  return scan;
}

// Works in place and swaps byte for byte, so the returned offsets fit the text both before and
// after. Text in a multi-byte code page is left untouched.
std::vector<std::size_t> ReplaceUndefinedBytes(std::string& ansi, int codePage) {
  std::vector<std::size_t> at;
  if (IsAscii(ansi))
    return at;
  const TCodec& codec = Codec(codePage);
  if (!codec.singleByte)
    return at;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    const auto b = static_cast<unsigned char>(ansi[i]);
    if (!codec.defined[b]) {
      ansi[i] = '?';
      at.push_back(i);
    }
  }
  return at;
}

namespace {
// Unicode's lower case of a character, whatever locale the program runs in.
char32_t LowerOf(char32_t c) {
  // Created once and kept for the life of the process. If the system lacks this locale, characters
  // past ASCII are returned unchanged.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (c < 0x80)
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c;
}
} // namespace

// Tables are built once per code page and never removed, so the reference stays valid. Codec takes
// gMutex while this lock is held; code holding gMutex must therefore not call in here. If Codec
// throws, the slot stays null and the next call tries again.
const std::array<unsigned char, 256>& LowerCaseTable(int codePage) {
  static std::mutex lock;
  static std::map<int, std::unique_ptr<std::array<unsigned char, 256>>> tables;
  std::lock_guard guard(lock);
  auto& slot = tables[codePage];
  if (slot)
    return *slot;
  auto t = std::make_unique<std::array<unsigned char, 256>>();
  for (unsigned b = 0; b < 256; ++b)
    (*t)[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  const TCodec& codec = Codec(codePage);
  if (codec.singleByte) // bytes of double-byte characters are no letters of their own
    for (unsigned b = 0x80; b < 256; ++b) {
      if (!codec.defined[b])
        continue;
      // Goes through Unicode and back: in 1252 the byte C9 is É, whose lower case U+00E9 is byte
      // E9. A letter whose lower case has no byte in this code page keeps its own value.
      auto it = codec.encode.find(LowerOf(codec.decode[b]));
      if (it != codec.encode.end())
        (*t)[b] = it->second;
    }
  slot = std::move(t);
  return *slot;
}

} // namespace qb
