// The whole conversion of arbitrary bytes: the first byte picks one of the registered formats, the
// rest is the input file. A conversion may fail with a message, never crash, and a failed one must
// leave no output behind.
#include "convert/Converter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TFuzzSession {
  fs::path root, input, outDir;
  qconv::TConversionContext ctx;
  std::vector<qconv::TFormat> formats;
  std::vector<std::unique_ptr<qconv::TFormatConverter>> converters;

  TFuzzSession() {
    std::string tmpl = (fs::temp_directory_path() / "quorbel-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
      std::abort();
    root = tmpl;
    outDir = root / "out";
    fs::create_directories(outDir);
    fs::create_directories(root / "data");
    input = root / "in.txt";
    ctx.dataDir = root / "data";
    ctx.workDir = ctx.dataDir / "Printer";
    for (const auto& f : qconv::FormatTable())
      if (qconv::HasConverter(f.format)) {
        formats.push_back(f.format);
        converters.push_back(qconv::CreateConverter(f.format));
      }
    if (formats.empty())
      std::abort();
  }
  ~TFuzzSession() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

bool emptyFolder(const fs::path& dir) {
  std::error_code ec;
  return fs::is_empty(dir, ec) && !ec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzSession session;
  if (size < 1)
    return 0;
  const std::size_t which = data[0] % session.formats.size();
  {
    std::ofstream out(session.input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const qconv::TFormat format = session.formats[which];
  const fs::path output = session.outDir / ("out" + std::string(qconv::FormatInfo(format).extension));
  qconv::TFileResult r = session.converters[which]->Convert(session.input, output, session.ctx);
  if (r.outcome == qconv::TOutcome::Converted) {
    if (r.outputs.empty())
      std::abort();
    for (const auto& o : r.outputs)
      if (!fs::exists(o))
        std::abort();
  } else {
    if (r.message.empty() || !emptyFolder(session.outDir))
      std::abort(); // a failure must say why and leave nothing half-written
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(session.outDir, ec))
    fs::remove_all(e.path(), ec);
  return 0;
}

// cairo and fontconfig keep process-wide caches of fonts until exit; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcairo.so\nleak:libfontconfig.so\nleak:libfreetype.so\nleak:libpixman-1.so\n";
}
