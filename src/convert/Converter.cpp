#include "convert/Converter.h"

namespace qconv {

namespace {
struct Entry {
  std::vector<TOptionSpec> options;
  TConverterFactory factory;
};
std::map<TFormat, Entry>& registry() {
  static std::map<TFormat, Entry> r;
  return r;
}
} // namespace

TConverterRegistration::TConverterRegistration(TFormat format, std::vector<TOptionSpec> options,
                                               TConverterFactory factory) {
  registry()[format] = Entry{std::move(options), std::move(factory)};
}

bool HasConverter(TFormat format) { return registry().count(format) != 0; }

std::unique_ptr<TFormatConverter> CreateConverter(TFormat format) {
  auto it = registry().find(format);
  return it == registry().end() ? nullptr : it->second.factory();
}

const std::vector<TOptionSpec>& ConverterOptions(TFormat format) {
  static const std::vector<TOptionSpec> none;
  auto it = registry().find(format);
  return it == registry().end() ? none : it->second.options;
}

fs::path OutputNameFor(const fs::path& input, TFormat format) {
  fs::path out = input;
  out.replace_extension(std::string(FormatInfo(format).extension));
  return out;
}

} // namespace qconv
