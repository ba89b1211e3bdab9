// The RTF writer: everything goes to a writer list first; EndDocument writes the list with the
// font and colour tables in front of the text.
#include "export/dcexport.h"
#include "platform/base/CodePage.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <unistd.h>
#include <variant>
#include <vector>

namespace qb {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeaderWord = "rtf1\\ansi";
// A reader's tab stops without a list of its own, and how far past a number column a list of them
// reaches (the width of the widest paper in common use, 17 inches).
constexpr int kDefaultTabTwips = 720;
constexpr int kNumberedTabsTwips = 17 * 1440;

std::string Decimal(int value) {
  std::array<char, 16> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), end);
}

void AppendDecimal(std::string& s, int value) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  s.append(buf, end);
}

struct TFontEntry {
  std::string name;
  TFontCharset charset;
};

struct TCell {
  int width = 0;
  std::string content;
};

struct TTable {
  TDCTableParams params;
  std::vector<std::vector<TCell>> rows;
  bool inCell = false;
};

// Page starts keep their name apart from the text, so text that happens to hold the marker word
// is never taken for one.
struct TPageMark {
  std::string name;
};
struct TTablesMark {};

// An unnamed temporary file: it is gone with the descriptor, whatever ends the export.
class TSpillFile {
public:
  TSpillFile() = default;
  TSpillFile(const TSpillFile&) = delete;
  TSpillFile& operator=(const TSpillFile&) = delete;
  ~TSpillFile() { Close(); }
  explicit operator bool() const { return f_ != nullptr; }
  // In $TMPDIR (else /tmp), removed from the folder at once.
  void Open() {
    const char* dir = std::getenv("TMPDIR");
    const std::string folder = dir && *dir ? dir : "/tmp";
    std::string name = folder + "/quorbel-rtf-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
      throw std::runtime_error("Cannot create a temporary file for the document in " + folder + ". " +
                               std::strerror(errno));
    ::unlink(name.c_str());
    f_ = ::fdopen(fd, "w+b");
    if (!f_) {
      ::close(fd);
      throw std::runtime_error(std::string("Cannot open the document's temporary file. ") +
                               std::strerror(errno));
    }
  }
  void Append(std::string_view s) {
    if (std::fwrite(s.data(), 1, s.size(), f_) != s.size())
      throw std::runtime_error(std::string("Cannot write the document's temporary file. ") +
                               std::strerror(errno));
  }
  void CopyTo(std::ostream& out) {
    if (std::fflush(f_) != 0 || std::fseek(f_, 0, SEEK_SET) != 0)
      throw std::runtime_error(std::string("Cannot read the document's temporary file. ") +
                               std::strerror(errno));
    std::vector<char> buf(1 << 20);
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f_)) > 0;)
      out.write(buf.data(), std::streamsize(n));
    if (std::ferror(f_))
      throw std::runtime_error(std::string("Cannot read the document's temporary file. ") +
                               std::strerror(errno));
  }
  void Close() {
    if (f_)
      std::fclose(f_);
    f_ = nullptr;
  }

private:
  std::FILE* f_ = nullptr;
};

} // namespace

class TDCRTFExporter::TWriterList {
public:
  // Text pieces are filled by hand: a string's append checks and grows on every call.
  struct TTextPiece {
    std::unique_ptr<char[]> bytes;
    size_t size = 0, capacity = 0;
  };
  using TEntry = std::variant<TTablesMark, TTextPiece, TPageMark, std::unique_ptr<TTable>>;

  TWriterList() { fonts.push_back({"\\fnil Times New Roman", DEFAULT_CHARSET}); }

  // Faces with the default set are listed with this one.
  void SetDocumentCharset(TFontCharset charset) { documentCharset = charset; }

  // Consecutive text entries share one string: the document is their concatenation anyway.
  void Add(std::string_view s) {
    if (s.empty())
      return;
    if (TTable* t = OpenTable()) {
      AddToTable(*t, s);
      return;
    }
    AppendText(s);
    if (s.size() >= kHeaderWord.size() && s.find(kHeaderWord) != std::string_view::npos)
      Push(TTablesMark{});
  }

  // Escaped document text: every backslash in it is doubled or starts an escape, so it never holds
  // the header word.
  void AddText(std::string_view s) {
    if (s.empty())
      return;
    if (TTable* t = OpenTable())
      AddToTable(*t, s);
    else
      AppendText(s);
  }

  void AddPage(std::string name) {
    if (TTable* t = OpenTable())
      AddToTable(*t, "{\\page}" + Footnotes(name));
    else
      Push(TPageMark{std::move(name)});
  }

  void BeginTable(const TDCTableParams& p) {
    auto table = std::make_unique<TTable>();
    table->params = p;
    stack.push_back(table.get());
    pending.push_back(std::move(table));
  }

  void EndTable() {
    if (stack.empty())
      return;
    stack.pop_back();
    std::unique_ptr<TTable> done = std::move(pending.back());
    pending.pop_back();
    if (TTable* outer = OpenTable())
      AddToTable(*outer, Render(*done));
    else
      Push(std::move(done));
  }

  void BeginRow() {
    if (TTable* t = OpenTable())
      t->rows.emplace_back();
  }
  void EndRow() {
    if (TTable* t = OpenTable())
      t->inCell = false;
  }
  void BeginCell(int width) {
    if (TTable* t = OpenTable()) {
      if (t->rows.empty())
        t->rows.emplace_back();
      t->rows.back().push_back({width, {}});
      t->inCell = true;
    }
  }
  void EndCell() {
    if (TTable* t = OpenTable())
      t->inCell = false;
  }

  int FontIndex(std::string_view name, TFontCharset charset) {
    // Runs name the same font again and again, spelled the same way.
    if (lastFont >= 0 && name == lastName)
      return lastFont;
    lastName = name;
    for (size_t i = 0; i < fonts.size(); ++i)
      if (SameText(fonts[i].name, name))
        return lastFont = int(i);
    fonts.push_back({std::string(name), charset});
    return lastFont = int(fonts.size() - 1);
  }

  int ColorIndex(TColor color) {
    if (auto hit = colorIndex.find(color); hit != colorIndex.end())
      return hit->second;
    TColor rgb = ColorToRGB(color);
    std::string s = "red" + Decimal(GetRValue(rgb)) + "\\green" + Decimal(GetGValue(rgb)) + "\\blue" +
                    Decimal(GetBValue(rgb));
    auto it = std::find(colors.begin(), colors.end(), s);
    int index = int(it - colors.begin());
    if (it == colors.end())
      colors.push_back(std::move(s));
    colorIndex.emplace(color, index);
    return index;
  }

  void Flush(std::ostream& out) {
    // Tables still open when the document ends are written as far as they got.
    while (!stack.empty())
      EndTable();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      WriteEntry(out, entries[i]);
      if (spill && i == spillAfter)
        spill.CopyTo(out);
    }
    entries.clear();
    current = nullptr;
    spill.Close();
    out.flush();
  }

private:
  static void Write(std::ostream& out, const std::string& s) {
    out.write(s.data(), std::streamsize(s.size()));
  }

  TTable* OpenTable() { return stack.empty() ? nullptr : stack.back(); }

  // A new entry may move the others, and text after it starts a piece of its own.
  template <class T> void Push(T&& e) {
    entries.emplace_back(std::in_place_type<std::decay_t<T>>, std::forward<T>(e));
    current = nullptr;
    if constexpr (std::is_same_v<std::decay_t<T>, TTablesMark>) {
      if (!markAt)
        markAt = entries.size() - 1;
      else
        spillStopped = true; // a second set of tables must see the final ones as well
    } else {
      SpillIfLarge(EntrySize(entries.back()));
    }
  }

  void WriteEntry(std::ostream& out, const TEntry& e) const {
    if (const auto* s = std::get_if<TTextPiece>(&e))
      out.write(s->bytes.get(), std::streamsize(s->size));
    else if (std::holds_alternative<TTablesMark>(e))
      Write(out, Tables());
    else if (const auto* p = std::get_if<TPageMark>(&e))
      Write(out, "{\\page}" + Footnotes(p->name));
    else
      Write(out, Render(*std::get<std::unique_ptr<TTable>>(e)));
  }

  static std::size_t EntrySize(const TEntry& e) {
    if (const auto* s = std::get_if<TTextPiece>(&e))
      return s->size;
    return 64;
  }

  // Everything after the font and colour tables is final once written, but the tables are known
  // only at the end: a long document's body waits in a temporary file rather than in memory.
  void SpillIfLarge(std::size_t added) {
    if (!markAt || spillStopped)
      return;
    held += added;
    if (held < kSpillAt)
      return;
    if (!spill) {
      spill.Open();
      spillAfter = *markAt;
    }
    for (std::size_t i = *markAt + 1; i < entries.size(); ++i) {
      if (const auto* piece = std::get_if<TTextPiece>(&entries[i])) {
        spill.Append(std::string_view(piece->bytes.get(), piece->size));
      } else {
        std::ostringstream other;
        WriteEntry(other, entries[i]);
        spill.Append(other.view());
      }
    }
    entries.resize(*markAt + 1);
    current = nullptr;
    held = 0;
  }

  // Text goes into pieces of bounded size: a growing single string would need twice its size.
  void AppendText(std::string_view s) {
    constexpr size_t kPiece = 1 << 20;
    if (!current || current->capacity - current->size < s.size()) {
      current = &std::get<TTextPiece>(entries.emplace_back(std::in_place_type<TTextPiece>));
      current->capacity = std::max(kPiece, s.size());
      current->bytes = std::make_unique_for_overwrite<char[]>(current->capacity);
    }
    std::memcpy(current->bytes.get() + current->size, s.data(), s.size());
    current->size += s.size();
    SpillIfLarge(s.size());
  }

  static void AddToTable(TTable& t, std::string_view s) {
    if (t.rows.empty() || t.rows.back().empty() || !t.inCell)
      return; // text between cells has no place in a table row
    t.rows.back().back().content.append(s);
  }

  static std::string Footnotes(const std::string& name) {
    return "#{\\footnote " + name + "}${\\footnote " + name + "}K{\\footnote " + name + "}";
  }

  std::string Tables() const {
    std::string s;
    if (!fonts.empty()) {
      s += "{\\fonttbl";
      s += kCrLf;
      for (size_t i = 0; i < fonts.size(); ++i) {
        // Readers take the default set for the system's code page, not the document's.
        const int charset = fonts[i].charset == DEFAULT_CHARSET ? documentCharset : fonts[i].charset;
        s += "{\\f" + Decimal(int(i)) + "\\fcharset" + Decimal(charset) + " " + fonts[i].name + ";}";
        s += kCrLf;
      }
      s += "}";
      s += kCrLf;
    }
    if (!colors.empty()) {
      s += "{\\colortbl";
      s += kCrLf;
      for (const auto& c : colors) {
        s += "\\" + c + ";";
        s += kCrLf;
      }
      s += "}";
      s += kCrLf;
    }
    return s;
  }

  // One "\trowd" row per table row, cell boundaries in twips at 15 twips a pixel.
  static std::string Render(const TTable& t) {
    std::string s;
    const std::string gap = t.params.CellSpacing > 0 ? "\\trgaph" + Decimal(t.params.CellSpacing * 15) : "";
    const std::string border =
        t.params.Border > 0 ? "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs" : "";
    for (const auto& row : t.rows) {
      s += "{\\trowd" + gap;
      int right = 0;
      for (const auto& cell : row) {
        right += cell.width > 0 ? cell.width * 15 : 1440;
        s += border + "\\cellx" + Decimal(right);
      }
      s += kCrLf;
      for (const auto& cell : row) {
        s += "\\pard \\intbl " + cell.content + "\\cell";
        s += kCrLf;
      }
      s += "\\row\\pard}";
      s += kCrLf;
    }
    return s;
  }

  static constexpr std::size_t kSpillAt = 8u << 20;
  std::vector<TEntry> entries;
  TTextPiece* current = nullptr;     // the text piece being filled
  std::optional<std::size_t> markAt; // the entry of the font and colour tables
  std::size_t held = 0;              // bytes held after it
  TSpillFile spill;
  std::size_t spillAfter = 0; // the spilled text goes right after this entry
  bool spillStopped = false;
  TFontCharset documentCharset = ANSI_CHARSET; // the charset of the document's code page
  std::vector<TFontEntry> fonts;
  std::vector<std::string> colors;
  std::map<TColor, int> colorIndex; // the same colour value always finds the same entry
  int lastFont = -1;
  std::string lastName; // as last asked for, which found lastFont
  std::vector<TTable*> stack;
  std::vector<std::unique_ptr<TTable>> pending; // owns the open tables, innermost last
};

TDCRTFExporter::TDCRTFExporter(std::ostream& stream)
    : TDCExporter(stream), FList(std::make_unique<TWriterList>()) {}
TDCRTFExporter::~TDCRTFExporter() = default;

int TDCRTFExporter::FontIndex(std::string_view name, TFontCharset charset) {
  return FList->FontIndex(name, charset);
}
int TDCRTFExporter::ColorIndex(TColor color) {
  return FList->ColorIndex(color);
}

void TDCRTFExporter::OpenGroup(std::string_view word) {
  if (word.empty()) {
    FList->Add("{");
  } else {
    FScratch.assign("{\\");
    FScratch += word;
    FScratch += ' ';
    FList->Add(FScratch);
  }
  FList->Add(kCrLf);
}

void TDCRTFExporter::CloseGroup(std::string_view word) {
  if (word.empty()) {
    FList->Add("}");
  } else {
    FScratch.assign("\\");
    FScratch += word;
    FScratch += '}';
    FList->Add(FScratch);
  }
}

void TDCRTFExporter::ClosedGroup(std::string_view text) {
  std::string s = "{\\";
  s += text;
  s += '}';
  WriteStr(s);
  WriteStr(kCrLf);
}

// Font, size and colour commands repeat run after run: each keeps its last text.
void TDCRTFExporter::FontCommand(std::string_view name, TFontCharset charset) {
  const int index = FontIndex(name, charset);
  if (FFontCmd.text.empty() || FFontCmd.key != index) {
    FFontCmd.key = index;
    FFontCmd.text.assign("{\\f");
    AppendDecimal(FFontCmd.text, index);
    FFontCmd.text += ' ';
  }
  FList->Add(FFontCmd.text);
}

void TDCRTFExporter::ColorCommand(std::string_view word, TColor color) {
  TCommandCache& cache = word == "cf" ? FColorCmd : FHighlightCmd;
  const int index = ColorIndex(color);
  if (cache.text.empty() || cache.key != index) {
    cache.key = index;
    cache.text.assign("{\\");
    cache.text += word;
    AppendDecimal(cache.text, index);
    cache.text += ' ';
  }
  FList->Add(cache.text);
}

// Bytes above ASCII as hex escapes: readers take raw 8-bit text in a code page of their own.
void TDCRTFExporter::WriteStr(std::string_view text) {
  if (IsAscii(text)) {
    FList->Add(text);
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(text.size() + 16);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const char e[4] = {'\\', '\'', kHex[u >> 4], kHex[u & 15]};
      s.append(e, 4);
    } else {
      s += c;
    }
  }
  FList->Add(s);
}

std::string TDCRTFExporter::ConvertStr(std::string_view text) {
  size_t size = text.size();
  for (char c : text)
    size += c == '\\' || c == '{' || c == '}' ? 1 : c == '\t' ? 4 : 0;
  std::string out(size, '\0');
  char* d = out.data();
  for (char c : text) {
    switch (c) {
    case '\\':
    case '{':
    case '}':
      *d++ = '\\';
      *d++ = c;
      break;
    case '\t':
      std::memcpy(d, "\\tab ", 5);
      d += 5;
      break;
    default:
      *d++ = c;
    }
  }
  return out;
}

// ConvertStr and WriteStr's "\'XX" in one pass: one fixed eight-byte store per character and the
// escape's length to step by.
void TDCRTFExporter::WriteText(std::string_view text) {
  struct TEscapes {
    std::array<std::uint64_t, 256> word{};
    std::array<std::uint8_t, 256> length{};
    TEscapes() {
      for (int c = 0; c < 256; ++c) {
        std::string_view e;
        switch (c) {
        case '\\':
          e = "\\\\";
          break;
        case '{':
          e = "\\{";
          break;
        case '}':
          e = "\\}";
          break;
        case '\t':
          e = "\\tab ";
          break;
        default:
          break;
        }
        // Control bytes and bytes above ASCII as hex escapes: a raw NUL ends the text for readers
        // that see a C string, the other controls are not RTF text, and 8-bit bytes are read in
        // the reader's own code page rather than the document's.
        static const char kHex[] = "0123456789ABCDEF";
        char hex[4] = {'\\', '\'', kHex[c >> 4], kHex[c & 15]};
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c >= 0x80)
          e = std::string_view(hex, 4);
        char bytes[8] = {static_cast<char>(c)};
        if (!e.empty()) // an empty view may hold no pointer at all
          std::memcpy(bytes, e.data(), e.size());
        std::memcpy(&word[size_t(c)], bytes, 8);
        length[size_t(c)] = std::uint8_t(e.empty() ? 1 : e.size());
      }
    }
  };
  static const TEscapes kEscapes;
  auto escape = [this](std::string_view part) {
    const size_t need = part.size() * 5 + 8;
    if (FText.size() < need)
      FText.resize(need);
    char* d = FText.data();
    for (char c : part) {
      const auto u = static_cast<unsigned char>(c);
      std::memcpy(d, &kEscapes.word[u], 8);
      d += kEscapes.length[u];
    }
    return std::string_view(FText.data(), size_t(d - FText.data()));
  };
  if (CodePage == kUtf8CodePage && !IsAscii(text)) {
    // Whole characters, so never cut into slices.
    const std::string_view escaped = EscapeUnicode(text);
    if (typeid(*this) != typeid(TDCRTFExporter))
      WriteStr(escaped);
    else
      FList->AddText(escaped);
    return;
  }
  // A derived writer sees its text through WriteStr, as every other output.
  if (typeid(*this) != typeid(TDCRTFExporter)) {
    WriteStr(escape(text)); // finds no 8-bit byte left to escape
    return;
  }
  // In slices, so a very long line needs no buffer five times its size.
  constexpr size_t kSlice = 1 << 16;
  for (size_t at = 0; at < text.size(); at += kSlice)
    FList->AddText(escape(text.substr(at, kSlice)));
}

// Every character above ASCII as "\\uN" (signed 16-bit, a pair of surrogates above U+FFFF), each
// followed by the one byte a reader without Unicode shows instead: the code page's own, or "?".
// The byte is always a hex escape: some readers take a bare "?" and the character after it both
// as the skipped fallback.
// Double-byte code pages' characters take two bytes, which one skipped byte cannot hold: "?" there.
std::string_view TDCRTFExporter::EscapeUnicode(std::string_view utf8) {
  const int codePage = DocumentCodePage();
  if (FFallbackBytes.empty()) {
    FFallbackBytes.emplace(U'?', '?');
    if (codePage != 932 && codePage != 936 && codePage != 949 && codePage != 950) {
      std::string bytes;
      for (int b = 0x80; b < 0x100; ++b)
        bytes += static_cast<char>(b);
      const std::u32string chars = AnsiToUtf32(bytes, codePage);
      // Bytes the code page leaves undefined come back as C1 controls: no character maps to them.
      for (std::size_t i = 0; i < chars.size() && i < 0x80; ++i)
        if (chars[i] >= 0xA0)
          FFallbackBytes.emplace(chars[i], static_cast<unsigned char>(0x80 + i));
    }
    for (const auto& [c, b] : FFallbackBytes)
      FFallbackMax = std::max(FFallbackMax, c);
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string& out = FText;
  out.clear();
  auto unit = [&](int u, unsigned char fallback) {
    out += "\\u";
    AppendDecimal(out, u >= 0x8000 ? u - 0x10000 : u);
    const char e[4] = {'\\', '\'', kHex[fallback >> 4], kHex[fallback & 15]};
    out.append(e, 4);
  };
  for (char32_t c : Utf8ToUtf32(utf8)) {
    if (c < 0x80) {
      const char b = static_cast<char>(c);
      if (b == '\\' || b == '{' || b == '}')
        out += '\\';
      if (b == '\t')
        out += "\\tab ";
      else if (c < 0x20 && b != '\r' && b != '\n') {
        const char e[4] = {'\\', '\'', kHex[c >> 4], kHex[c & 15]};
        out.append(e, 4);
      } else
        out += b;
      continue;
    }
    const auto known = c > FFallbackMax ? FFallbackBytes.end() : FFallbackBytes.find(c);
    const unsigned char fallback = known == FFallbackBytes.end() ? '?' : known->second;
    if (c > 0xFFFF) {
      unit(0xD800 + static_cast<int>((c - 0x10000) >> 10), '?');
      unit(0xDC00 + static_cast<int>((c - 0x10000) & 0x3FF), '?');
    } else {
      unit(static_cast<int>(c), fallback);
    }
  }
  return out;
}

void TDCRTFExporter::BeginParagraph(int a) {
  static constexpr std::array<std::string_view, 4> q = {"ql", "qc", "qr", "qj"};
  OpenGroup("par \\" + std::string(a >= 0 && a < 4 ? q[a] : q[0]));
}
void TDCRTFExporter::EndParagraph() {
  CloseGroup("par\\pard");
}
void TDCRTFExporter::BeginDefParagraph() {
  OpenGroup({});
}
void TDCRTFExporter::EndDefParagraph() {
  ClosedGroup("keepn\\par");
  CloseGroup();
}

void TDCRTFExporter::NewLine() {
  // Numbered lines are paragraphs, so that each starts at the left edge with its number.
  OpenGroup(NumberColumn > 0 ? "par" : "line");
  CloseGroup();
}

void TDCRTFExporter::PageBreak() {
  WriteStr("\\page ");
}

void TDCRTFExporter::BeginFontName(std::string_view f) {
  FontCommand(f, DEFAULT_CHARSET);
}
void TDCRTFExporter::BeginFontNameCharset(std::string_view f, TFontCharset set) {
  FontCommand(f, set);
}
void TDCRTFExporter::EndFontName() {
  CloseGroup();
}

void TDCRTFExporter::BeginBig() {
  FFontSize += 6;
  OpenGroup("fs" + Decimal(FFontSize));
}
void TDCRTFExporter::EndBig() {
  FFontSize -= 6;
  CloseGroup();
}
void TDCRTFExporter::BeginSmall() {
  FFontSize -= 6;
  OpenGroup(FFontSize > 0 ? "fs" + Decimal(FFontSize) : std::string("fs1"));
}
void TDCRTFExporter::EndSmall() {
  FFontSize += 6;
  CloseGroup();
}

void TDCRTFExporter::BeginFontSize(int p) {
  if (FSizeWord.text.empty() || FSizeWord.key != p) {
    FSizeWord.key = p;
    FSizeWord.text = "{\\fs";
    AppendDecimal(FSizeWord.text, 2 * p);
    FSizeWord.text += ' ';
  }
  // OpenGroup("fs" + size) without building the group text again.
  FList->Add(FSizeWord.text);
  FList->Add(kCrLf);
}
void TDCRTFExporter::EndFontSize() {
  CloseGroup();
}
void TDCRTFExporter::BeginItalic() {
  OpenGroup("i");
}
void TDCRTFExporter::EndItalic() {
  CloseGroup();
}
void TDCRTFExporter::BeginBold() {
  OpenGroup("b");
}
void TDCRTFExporter::EndBold() {
  CloseGroup();
}
void TDCRTFExporter::BeginUnderline() {
  OpenGroup("ul");
}
void TDCRTFExporter::EndUnderline() {
  CloseGroup();
}
void TDCRTFExporter::BeginStrikeOut() {
  OpenGroup("strike");
}
void TDCRTFExporter::EndStrikeOut() {
  CloseGroup();
}

void TDCRTFExporter::BeginNumberedList() {
  OpenGroup({});
  ClosedGroup("par");
  ClosedGroup("pntext");
  ClosedGroup("pn\\pnlvlbody\\pnstart1{\\pntxta .}");
}
void TDCRTFExporter::EndNumberedList() {
  CloseGroup();
}
void TDCRTFExporter::BeginBulletList() {
  OpenGroup({});
  ClosedGroup("par");
  ClosedGroup("pntext");
  ClosedGroup("pn\\pnlvlblt");
}
void TDCRTFExporter::EndBulletList() {
  CloseGroup();
}
void TDCRTFExporter::BeginBulletItem() {
  OpenGroup({});
  ClosedGroup("pntext");
  ClosedGroup("pntxtb\\'b7");
}
void TDCRTFExporter::EndBulletItem() {
  CloseGroup("par");
}
void TDCRTFExporter::BeginNumberedItem() {
  OpenGroup({});
  ClosedGroup("pntext");
  ClosedGroup("pntxtb\\pndec");
}
void TDCRTFExporter::EndNumberedItem() {
  CloseGroup("par");
}
void TDCRTFExporter::BeginIndent() {
  OpenGroup("pard\\li500");
}
void TDCRTFExporter::EndIndent() {
  CloseGroup("par");
}
void TDCRTFExporter::BeginSubscript() {
  OpenGroup("sub");
}
void TDCRTFExporter::EndSubscript() {
  CloseGroup();
}
void TDCRTFExporter::BeginSuperscript() {
  OpenGroup("super");
}
void TDCRTFExporter::EndSuperscript() {
  CloseGroup();
}
void TDCRTFExporter::BeginFontColor(TColor c) {
  ColorCommand("cf", c);
}
void TDCRTFExporter::EndFontColor() {
  CloseGroup();
}
void TDCRTFExporter::SetBackgroundColor(TColor) {}
void TDCRTFExporter::EndBackground() {}
void TDCRTFExporter::BeginHighlight(TColor c) {
  ColorCommand("highlight", c);
}
void TDCRTFExporter::EndHighlight() {
  CloseGroup();
}

void TDCRTFExporter::BeginLink(std::string_view ref, int style) {
  FLinkRef = ref;
  FLinkStyle = style;
  OpenGroup(style == 1 ? "ul" : "uldb");
}

void TDCRTFExporter::EndLink() {
  if (FLinkStyle == 1)
    ClosedGroup("v " + FLinkRef);
  else
    ClosedGroup("v " + FLinkRef + ">" + (FLinkStyle == 2 ? "second" : "main"));
  CloseGroup();
}

void TDCRTFExporter::BeginTable(const TDCTableParams& p) {
  FList->BeginTable(p);
}
void TDCRTFExporter::EndTable() {
  FList->EndTable();
}
void TDCRTFExporter::BeginRow() {
  FList->BeginRow();
}
void TDCRTFExporter::EndRow() {
  FList->EndRow();
}
void TDCRTFExporter::BeginCell(int w) {
  FList->BeginCell(w);
}
void TDCRTFExporter::EndCell() {
  FList->EndCell();
}

// UTF-8 text is written as Unicode characters with the ANSI code page's bytes as the fallback.
int TDCRTFExporter::DocumentCodePage() const {
  return CodePage == kUtf8CodePage ? AnsiCodePage() : CodePage;
}

void TDCRTFExporter::BeginDocument(std::string_view) {
  OpenGroup(std::string(kHeaderWord) + "\\ansicpg" + Decimal(DocumentCodePage()));
  FList->SetDocumentCharset(CharsetOfCodePage(DocumentCodePage()));
  std::string plain = "plain";
  if (ParSpaceBefore > 0)
    plain += "\\sb" + Decimal(ParSpaceBefore);
  if (ParSpaceAfter > 0)
    plain += "\\sa" + Decimal(ParSpaceAfter);
  if (NumberColumn > 0) {
    // The number hangs in the column. Tabs after it step on every half inch from the column's
    // end, as they do from the left edge without numbers (listed only when there are tabs: every
    // group of the reader carries the list).
    plain += "\\li" + Decimal(NumberColumn) + "\\fi-" + Decimal(NumberColumn);
    if (NumberColumnTabs)
      for (int stop = NumberColumn; stop <= NumberColumn + kNumberedTabsTwips; stop += kDefaultTabTwips)
        plain += "\\tx" + Decimal(stop);
  }
  OpenGroup(plain);
}

void TDCRTFExporter::EndDocument() {
  CloseGroup();
  CloseGroup();
  FList->Flush(FStream);
}

void TDCRTFExporter::BeginPage(std::string_view name) {
  OpenGroup({});
  FList->AddPage(std::string(name));
  WriteStr(kCrLf);
}
void TDCRTFExporter::EndPage() {
  CloseGroup();
}

void TDCRTFExporter::WriteSpaces(int n) {
  if (n > 0)
    WriteStr(std::string(size_t(n), ' '));
}

void TDCRTFExporter::WriteImage(std::string_view file, int, int) {
  WriteStr(" \\{bmc " + std::string(file) + "\\}");
}
void TDCRTFExporter::WriteRule() {
  WriteStr("\\par\\pard\\brdrt\\brdrs{\\f0\\fs2\\cf0  }\\par\\pard ");
}
void TDCRTFExporter::WriteFileLink(std::string_view text, std::string_view file) {
  WriteStr("{\\uldb " + std::string(text) + "}{\\v *!ExecFile('" + std::string(file) + "')}");
}

} // namespace qb
