/*
 * Maps each output format to the factory and options registered for it, and works out the paths a
 * conversion reads and writes. Registration objects fill two tables, one by format and one of
 * options shared by all formats; the lookup functions read them and answer with null or an empty
 * list for a format nobody registered. The path functions keep no state and depend only on their
 * arguments.
 */
#include "convert/Converter.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace qconv {

namespace {
struct Entry {
  std::vector<TOptionSpec> options;
  TConverterFactory factory;
};
// Built on first call, since static registration objects in other units may run before this unit's
// own statics would be ready.
std::map<TFormat, Entry>& registry() {
  static std::map<TFormat, Entry> r;
  return r;
}
} // namespace

TConverterRegistration::TConverterRegistration(TFormat format, std::vector<TOptionSpec> options,
                                               TConverterFactory factory) {
  // A second registration of the same format replaces the first, options and factory together.
  registry()[format] = Entry{std::move(options), std::move(factory)};
}

namespace {
std::vector<TOptionSpec>& commonOptions() {
  static std::vector<TOptionSpec> o;
  return o;
}
} // namespace

TCommonOptionsRegistration::TCommonOptionsRegistration(std::vector<TOptionSpec> options) {
  for (auto& o : options)
    commonOptions().push_back(std::move(o));
}

const std::vector<TOptionSpec>& CommonOptions() {
  return commonOptions();
}

bool HasConverter(TFormat format) {
  return registry().count(format) != 0;
}

std::unique_ptr<TFormatConverter> CreateConverter(TFormat format) {
  auto it = registry().find(format);
  return it == registry().end() ? nullptr : it->second.factory();
}

const std::vector<TOptionSpec>& ConverterOptions(TFormat format) {
  // Static because the function returns a reference, which must outlive the call.
  static const std::vector<TOptionSpec> none;
  auto it = registry().find(format);
  return it == registry().end() ? none : it->second.options;
}

TFileResult TFormatConverter::ConvertText(const TTextInput& input, const fs::path&,
                                          const TConversionContext&) {
  return {input.title, {}, TOutcome::Failed, "this format converts files only, not an editor's text"};
}

std::optional<std::time_t> TConversionContext::DefaultDocumentDate() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!epoch || !*epoch)
    return std::nullopt;
  char* end = nullptr;
  // strtoll reports overflow only through errno and never clears it, so an old error would reject
  // a good value.
  errno = 0;
  long long v = std::strtoll(epoch, &end, 10);
  // The whole string must be a number: "12x" leaves end at "x" and counts as unset, as does a
  // negative value.
  if (*end != '\0' || errno != 0 || v < 0)
    return std::nullopt;
  return static_cast<std::time_t>(v);
}

fs::path WorkFolder(const TConversionContext& ctx) {
  return ctx.workDir.empty() ? ctx.dataDir / "Printer" : ctx.workDir;
}

fs::path OutputFileName(TFormat format, const fs::path& chosen, int page) {
  const TFormatInfo& info = FormatInfo(format);
  if (format == TFormat::HTML || format == TFormat::RTF)
    return chosen;
  // As the engines keep their file name: without its extension.
  const fs::path base = chosen.has_extension() ? chosen.parent_path() / chosen.stem() : chosen;
  std::string ext(info.extension);
  const bool sheet = format == TFormat::Excel || format == TFormat::Lotus || format == TFormat::QuattroPro;
  if (sheet && chosen.has_extension())
    ext = chosen.extension().string();
  // Joined as strings, as the path operator would insert a separator: "out/a.b.png" as page 2 of a
  // ".png" page format gives "out/a.b2.png".
  return base.string() + (info.pageFiles ? std::to_string(page) : std::string()) + ext;
}

fs::path FormatterReport(const TConversionContext& ctx) {
  return (ctx.workDir.empty() ? ctx.dataDir : ctx.workDir) / "err.txt";
}

void ClaimOutputs(const TConversionContext& ctx, const fs::path& input,
                  const std::vector<fs::path>& outputs) {
  if (!ctx.claim)
    return;
  if (std::string refused = ctx.claim(input, outputs); !refused.empty())
    throw std::runtime_error(refused);
}

fs::path OutputNameFor(const fs::path& input, TFormat format) {
  fs::path out = input;
  out.replace_extension(std::string(FormatInfo(format).extension));
  return out;
}

} // namespace qconv
