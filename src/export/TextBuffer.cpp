#include "export/TextBuffer.h"

#include "platform/base/AtomicOutput.h"
#include "platform/base/CodePage.h"
#include "platform/base/Text.h"
#include "platform/gfx/Fonts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

namespace qb {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& p) {
  return "\"" + p.string() + "\"";
}

std::string Reason(int err) {
  return err ? std::strerror(err) : "input/output error";
}

std::string ReadWholeFile(const fs::path& fileName) {
  std::error_code ec;
  if (fs::is_directory(fileName, ec))
    throw EFileError("Cannot open file " + Quoted(fileName) + ". " + Reason(EISDIR));
  // A device such as /dev/zero never ends: only files and pipes (read to their end) are text.
  const fs::file_status st = fs::status(fileName, ec);
  if (!ec && st.type() != fs::file_type::regular && st.type() != fs::file_type::fifo)
    throw EFileError("Cannot open file " + Quoted(fileName) + ". It is not a regular file or a pipe");
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    throw EFileError("Cannot open file " + Quoted(fileName) + ". " + Reason(errno));
  std::string bytes;
  auto size = fs::file_size(fileName, ec);
  if (!ec)
    bytes.reserve(size);
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    bytes.append(buf, size_t(in.gcount()));
  if (in.bad())
    throw EFileError("Cannot read file " + Quoted(fileName) + ". " + Reason(errno));
  return bytes;
}

// Counts line ends up to a position, moving forward only; CR LF is one line end.
class TLineCounter {
public:
  explicit TLineCounter(std::string_view text) : FText(text) {}
  int LineAt(size_t pos) {
    for (; FPos < pos && FPos < FText.size(); ++FPos) {
      char c = FText[FPos];
      if (c == '\n' || (c == '\r' && (FPos + 1 >= FText.size() || FText[FPos + 1] != '\n')))
        ++FLine;
    }
    return FLine;
  }

private:
  std::string_view FText;
  size_t FPos = 0;
  int FLine = 1;
};

// Converts in pieces cut after a line feed, so the work memory stays small for large files.
std::string DecodeUtf8(std::string_view utf8, int codePage, TLoadReport& report) {
  constexpr size_t kPiece = 1 << 20;
  size_t start = 0;
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF")
    start = 3; // the byte-order mark is not text
  std::string out;
  out.reserve(utf8.size());
  TLineCounter lines(utf8);
  while (start < utf8.size()) {
    size_t end = std::min(utf8.size(), start + kPiece);
    if (end < utf8.size()) {
      size_t lf = utf8.find('\n', end);
      end = lf == std::string_view::npos ? utf8.size() : lf + 1;
    }
    TEncodeResult r = Utf8ToAnsi(utf8.substr(start, end - start), codePage);
    out += r.text;
    for (size_t u : r.unmapped) {
      int line = lines.LineAt(start + u);
      ++report.unmappableCount;
      if (report.unmappableLines.empty() || report.unmappableLines.back() != line)
        report.unmappableLines.push_back(line);
    }
    start = end;
  }
  return out;
}

// Bytes the code page leaves undefined come only from text that was never in it; readers refuse or
// cut them, so they go the way of characters the code page lacks.
void ReportUndefinedBytes(std::string& text, int codePage, TLoadReport& report) {
  const std::vector<size_t> at = ReplaceUndefinedBytes(text, codePage);
  if (at.empty())
    return;
  TLineCounter lines(text);
  std::vector<int>& list = report.unmappableLines;
  for (size_t u : at) {
    const int line = lines.LineAt(u);
    if (list.empty() || list.back() != line)
      list.push_back(line);
  }
  report.unmappableCount += int(at.size());
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// An output file behind a stream buffer of our own: large writes, cheap small ones, and the system's
// reason kept when a write fails.
class TFileOutBuf : public std::streambuf {
public:
  // The buffer is left uninitialised: zeroing a megabyte for every small file of a batch cost
  // more than writing the file.
  explicit TFileOutBuf(const TAtomicOutput& target) : FBuffer(std::make_unique_for_overwrite<char[]>(kSize)) {
    FFd = ::open(target.Path().c_str(), target.OpenFlags(), 0666);
    if (FFd < 0)
      FError = errno;
    setp(FBuffer.get(), FBuffer.get() + kSize);
  }
  ~TFileOutBuf() override {
    if (FFd >= 0)
      ::close(FFd);
  }
  TFileOutBuf(const TFileOutBuf&) = delete;
  TFileOutBuf& operator=(const TFileOutBuf&) = delete;

  bool Opened() const { return FFd >= 0; }
  int Error() const { return FError; }
  // Writes what is buffered and closes; false (with Error()) when anything was lost.
  bool Close() {
    Drain();
    if (FFd >= 0 && ::close(FFd) != 0 && !FError)
      FError = errno;
    FFd = -1;
    return FError == 0;
  }

protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= epptr() - pptr()) {
      std::memcpy(pptr(), s, size_t(n));
      pbump(int(n));
      return n;
    }
    if (!Drain())
      return 0;
    if (n >= std::streamsize(kSize))
      return WriteAll(s, size_t(n)) ? n : 0;
    std::memcpy(pptr(), s, size_t(n));
    pbump(int(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!Drain())
      return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

private:
  bool Drain() {
    bool ok = WriteAll(pbase(), size_t(pptr() - pbase()));
    setp(FBuffer.get(), FBuffer.get() + kSize);
    return ok;
  }
  bool WriteAll(const char* p, size_t n) {
    if (FError || FFd < 0)
      return n == 0 && !FError;
    while (n > 0) {
      ssize_t w = ::write(FFd, p, n);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        FError = w < 0 ? errno : EIO;
        return false;
      }
      p += w;
      n -= size_t(w);
    }
    return true;
  }

  static constexpr std::size_t kSize = 1 << 20;
  std::unique_ptr<char[]> FBuffer;
  int FFd = -1;
  int FError = 0;
};

// The file an export or save writes: beside the target until complete (see TAtomicOutput).
void OpenTarget(std::optional<TAtomicOutput>& target, const fs::path& fileName) {
  try {
    // A batch's jobs write their files into one folder at once.
    target.emplace(fileName, TTemporary::Unnamed);
  } catch (const std::system_error& e) {
    throw EExportError("Cannot create file " + Quoted(fileName) + ". " + Reason(e.code().value()));
  }
}

void CommitTarget(TAtomicOutput& target, const fs::path& fileName) {
  try {
    target.Commit();
  } catch (const std::system_error& e) {
    throw EExportError("Cannot write file " + Quoted(fileName) + ". " + Reason(e.code().value()));
  }
}

} // namespace

std::vector<TLineSpan> SplitLineSpans(std::string_view text) {
  std::vector<TLineSpan> spans;
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c != '\n' && c != '\r')
      continue;
    spans.push_back({start, i - start});
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < n)
    spans.push_back({start, n - start});
  return spans;
}

TFont TTextBuffer::DefaultFont() {
  TFont f;
  f.Name = "Tahoma";
  f.Size = 8;
  f.Color = clWindowText;
  return f;
}

TTextBuffer::TTextBuffer() : FOwnParser(std::make_unique<TSyntaxParser>()), FParser(FOwnParser.get()) {
  FParser->AddListener(this);
}

TTextBuffer::TTextBuffer(TSyntaxParser& parser) : FParser(&parser) {
  FParser->AddListener(this);
}

TTextBuffer::~TTextBuffer() {
  if (FParser)
    FParser->RemoveListener(this);
}

void TTextBuffer::SetParser(TSyntaxParser* parser) {
  if (parser == FParser)
    return;
  if (FParser)
    FParser->RemoveListener(this);
  FParser = parser;
  if (FParser)
    FParser->AddListener(this);
  InvalidateAll();
}

void TTextBuffer::InvalidateAll() {
  for (auto& l : FLines)
    l.parsed = false;
  FCheckedUpTo = 0;
}

void TTextBuffer::ParserChanged(TSimpleParser& parser) {
  if (&parser == FParser)
    InvalidateAll();
}

void TTextBuffer::ParserFreed(TSimpleParser& parser) {
  if (&parser == FParser)
    FParser = nullptr;
}

int TTextBuffer::EffectiveCodePage() const {
  return CodePage ? CodePage : AnsiCodePage();
}

TLoadReport TTextBuffer::LoadFromFile(const fs::path& fileName) {
  std::string bytes = ReadWholeFile(fileName);
  TLoadReport report;
  if (EffectiveCodePage() == kUtf8CodePage) {
    LoadAsUtf8(bytes, report);
  } else if (!IsAscii(bytes)) {
    const TUtf8Scan scan = ScanUtf8(bytes);
    if (scan.firstInvalid == std::string_view::npos) {
      bytes = DecodeUtf8(bytes, EffectiveCodePage(), report);
      report.decodedUtf8 = true;
    } else if (scan.sequences > 0) {
      // Most likely UTF-8 spoilt by a stray byte: read as the code page, but the user must know.
      report.invalidUtf8Line = TLineCounter(bytes).LineAt(scan.firstInvalid);
    }
    ReportUndefinedBytes(bytes, EffectiveCodePage(), report);
  }
  AssignText(std::move(bytes));
  FFileName = fileName.string();
  return report;
}

// UTF-8 text stays as it is; a file that is not UTF-8 is text in the ANSI code page, as the
// single-byte mode reads it.
void TTextBuffer::LoadAsUtf8(std::string& bytes, TLoadReport& report) {
  if (IsAscii(bytes))
    return;
  const TUtf8Scan scan = ScanUtf8(bytes);
  if (scan.firstInvalid == std::string_view::npos) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
      bytes.erase(0, 3); // the byte-order mark is not text
    return;
  }
  if (scan.sequences > 0)
    report.invalidUtf8Line = TLineCounter(bytes).LineAt(scan.firstInvalid);
  bytes = AnsiToUtf8(bytes, AnsiCodePage());
}

void TTextBuffer::SaveToFile(const fs::path& fileName) {
  std::optional<TAtomicOutput> target;
  OpenTarget(target, fileName);
  std::ofstream out;
  target->Open(out);
  if (!out)
    throw EExportError("Cannot create file " + Quoted(fileName) + ". " + Reason(errno));
  std::string text = Text();
  out.write(text.data(), std::streamsize(text.size()));
  out.close();
  if (out.fail())
    throw EExportError("Cannot write file " + Quoted(fileName) + ". " + Reason(errno));
  CommitTarget(*target, fileName);
  FFileName = fileName.string();
}

void TTextBuffer::SetText(std::string_view text) {
  AssignText(std::string(text));
}

void TTextBuffer::AssignText(std::string&& text) {
  std::vector<TLineSpan> spans = SplitLineSpans(text);
  FText = std::move(text);
  FAttrs.assign(FText.size(), '\0');
  FLines.clear();
  FLines.reserve(spans.size());
  size_t used = 0;
  for (const auto& s : spans) {
    TLine l;
    l.offset = s.offset;
    l.length = s.length;
    FLines.push_back(l);
    used += s.length;
  }
  FUnused = FText.size() - used;
  FCheckedUpTo = 0;
}

std::string TTextBuffer::Text() const {
  std::string out;
  size_t total = 0;
  for (const auto& l : FLines)
    total += l.length + 2;
  out.reserve(total);
  for (const auto& l : FLines) {
    out.append(FText, l.offset, l.length);
    out += "\r\n";
  }
  return out;
}

void TTextBuffer::Clear() {
  FText.clear();
  FAttrs.clear();
  FLines.clear();
  FUnused = 0;
  FCheckedUpTo = 0;
}

std::string_view TTextBuffer::Line(int index) const {
  const TLine& l = FLines.at(size_t(index));
  return std::string_view(FText).substr(l.offset, l.length);
}

// Changed lines get fresh room at the end; the old bytes are reclaimed once they dominate.
void TTextBuffer::Store(TLine& line, std::string_view text) {
  std::string copy(text); // text may point into FText
  line.offset = FText.size();
  line.length = copy.size();
  FText += copy;
  FAttrs.append(copy.size(), '\0');
  line.parsed = false;
}

void TTextBuffer::Compact() {
  std::string text, attrs;
  text.reserve(FText.size() - FUnused);
  attrs.reserve(FText.size() - FUnused);
  for (auto& l : FLines) {
    size_t at = text.size();
    text.append(FText, l.offset, l.length);
    attrs.append(FAttrs, l.offset, l.length);
    l.offset = at;
  }
  FText.swap(text);
  FAttrs.swap(attrs);
  FUnused = 0;
}

void TTextBuffer::Invalidate(int fromLine) {
  FCheckedUpTo = std::min(FCheckedUpTo, std::max(fromLine, 0));
  if (FUnused > (1u << 20) && FUnused > FText.size() / 2)
    Compact();
}

void TTextBuffer::SetLine(int index, std::string_view text) {
  TLine& l = FLines.at(size_t(index));
  FUnused += l.length;
  Store(l, text);
  Invalidate(index);
}

void TTextBuffer::InsertLine(int index, std::string_view text) {
  if (index < 0 || size_t(index) > FLines.size())
    throw std::out_of_range("line index out of range");
  TLine l;
  Store(l, text);
  FLines.insert(FLines.begin() + index, l);
  Invalidate(index);
}

void TTextBuffer::DeleteLine(int index) {
  FUnused += FLines.at(size_t(index)).length;
  FLines.erase(FLines.begin() + index);
  Invalidate(index);
}

void TTextBuffer::ParseUpTo(int index) {
  if (!FParser)
    return;
  // The syntax parser starts every line from zero bytes: no scratch copy is needed for it.
  const bool plainInit = typeid(*FParser) == typeid(TSyntaxParser);
  for (int k = FCheckedUpTo; k <= index; ++k) {
    TLine& l = FLines[size_t(k)];
    const TLineState in = k == 0 ? 0 : FLines[size_t(k) - 1].after;
    if (l.parsed && l.before == in)
      continue;
    char* const attrs = FAttrs.data() + l.offset;
    if (plainInit) {
      std::memset(attrs, 0, l.length);
    } else {
      FParser->InitAttributes(std::string_view(FText).substr(l.offset, l.length), FScratch);
      std::memset(attrs, 0, l.length);
      std::memcpy(attrs, FScratch.data(), std::min(FScratch.size(), l.length));
    }
    FParser->SetLinePos(k);
    l.after =
        FParser->ParseLine(FText.data() + l.offset, l.length, in, reinterpret_cast<std::uint8_t*>(attrs));
    l.before = in;
    l.parsed = true;
    ++FParseCount;
  }
  FCheckedUpTo = std::max(FCheckedUpTo, index + 1);
}

std::string_view TTextBuffer::Attributes(int index) {
  const TLine& l = FLines.at(size_t(index));
  ParseUpTo(index);
  return std::string_view(FAttrs).substr(l.offset, l.length);
}

TLineState TTextBuffer::StateAfter(int index) {
  ParseUpTo(index);
  return FLines.at(size_t(index)).after;
}

TDCExportSource::TLineView TTextBuffer::GetLine(int index, bool expandTabs) {
  std::string_view a = Attributes(index);
  std::string_view t = Line(index);
  if (!expandTabs || t.find('\t') == std::string_view::npos)
    return {t, a};
  ExpandTabs(t, a, TabStops, FExpandedText, FExpandedAttrs, EffectiveCodePage() == kUtf8CodePage);
  return {FExpandedText, FExpandedAttrs};
}

TFont TTextBuffer::AttrFont(std::uint8_t attr) {
  if (FParser)
    if (const TFont* f = FParser->GetAttrFont(attr)) {
      if (TextFontName.empty() && TextFontSize <= 0)
        return *f;
      // Only the text in the global style's font changes; a scheme's own faces stay.
      TFont font = *f;
      const TFont& global = GlobalTextStyles().Font;
      if (!TextFontName.empty() && SameText(font.Name, global.Name))
        font.Name = TextFontName;
      if (TextFontSize > 0 && font.Size == global.Size)
        font.Size = TextFontSize;
      return font;
    }
  return Font;
}

TFont TTextBuffer::LineNumberFont() {
  const TTextStyle* style = GlobalTextStyles().Find("Line numbers");
  if (!style) {
    // Without a style of their own the numbers are painted as plain text is.
    TFont font = AttrFont(0);
    font.Style = 0;
    return font;
  }
  TFont font = GlobalTextStyles().Font;
  if (!TextFontName.empty())
    font.Name = TextFontName;
  if (TextFontSize > 0)
    font.Size = TextFontSize;
  font.Color = style->Font.Color;
  font.Style = style->Font.Style;
  return font;
}

TColor TTextBuffer::AttrBackColor(std::uint8_t attr) {
  TColor c = -1;
  if (FParser && FParser->GetAttrBackColor(attr, c))
    return c;
  return -1;
}

void TTextBuffer::ExportTo(TDCExporter& exporter) {
  exporter.CodePage = EffectiveCodePage();
  TExportOptions options;
  options.LineNumbers = LineNumbers;
  options.FormFeedPages = FormFeedPages;
  options.ExpandTabs = ExpandAllTabs;
  if (LineNumbers) {
    options.LineNumberFont = LineNumberFont();
    // The column holds the widest number and the space after it. Where a space is as wide as a
    // digit the padded number ends exactly there; else a tab takes the text to it.
    const std::string widest(static_cast<std::size_t>(LineNumberDigits(LineCount())) + 1, '0');
    const int ppi = ScreenPPI();
    const TSize column = TextSize(options.LineNumberFont, widest);
    exporter.NumberColumn = static_cast<int>((static_cast<long long>(column.cx) * 1440 + ppi - 1) / ppi);
    if (exporter.KeepsTabs() &&
        TextSize(options.LineNumberFont, " ").cx != TextSize(options.LineNumberFont, "0").cx)
      options.NumberSeparator = '\t';
    // FText may hold bytes of replaced lines too: at worst the stops are listed for nothing.
    exporter.NumberColumnTabs = options.NumberSeparator == '\t' || (exporter.KeepsTabs() && !ExpandAllTabs &&
                                                                    FText.find('\t') != std::string::npos);
  }
  ExportText(*this, exporter, options);
}

std::string TTextBuffer::RTFText() {
  std::ostringstream out;
  TDCRTFExporter x(out);
  ExportTo(x);
  return std::move(out).str();
}

void TTextBuffer::Export(const fs::path& fileName, const std::function<void(std::ostream&)>& write) {
  // Written beside the file and put in its place when complete: a failed or interrupted export
  // leaves the file as it was.
  std::optional<TAtomicOutput> target;
  OpenTarget(target, fileName);
  TFileOutBuf file(*target);
  if (!file.Opened())
    throw EExportError("Cannot create file " + Quoted(fileName) + ". " + Reason(file.Error()));
  std::ostream out(&file);
  // A failed write ends the export at once, as a stream error does.
  out.exceptions(std::ios::badbit);
  try {
    write(out);
  } catch (...) {
    if (!file.Close())
      throw EExportError("Cannot write file " + Quoted(fileName) + ". " + Reason(file.Error()));
    throw;
  }
  if (!file.Close())
    throw EExportError("Cannot write file " + Quoted(fileName) + ". " + Reason(file.Error()));
  CommitTarget(*target, fileName);
}

void TTextBuffer::SaveAsHTML(const fs::path& fileName, THtmlStyle style) {
  Export(fileName, [&](std::ostream& out) {
    if (style == THtmlStyle::CSS) {
      ExportTextCSS(*this, out, EffectiveCodePage());
      return;
    }
    TDCHTMLExporter x(out);
    ExportTo(x);
  });
}
void TTextBuffer::SaveAsRTF(const fs::path& fileName) {
  Export(fileName, [&](std::ostream& out) {
    TDCRTFExporter x(out);
    ExportTo(x);
  });
}

std::string TTextBuffer::AttrStyleName(std::uint8_t attr) {
  return FParser ? FParser->SyntaxScheme().AttrByID(attr).GlobalAttrID : std::string();
}

} // namespace qb
