#pragma once
// Reading the user's option values for one conversion; a bad value stops the conversion with a
// message naming the option as it was typed.
#include "convert/Converter.h"

#include <stdexcept>
#include <string>

namespace qconv {

// The value given for an option, or "" when it was not given.
inline std::string OptionText(const TConversionContext& ctx, const std::string& name) {
  auto it = ctx.options.find(name);
  return it == ctx.options.end() ? std::string() : it->second;
}

inline bool HasOption(const TConversionContext& ctx, const std::string& name) {
  return ctx.options.count(name) != 0;
}

[[noreturn]] inline void BadOptionValue(const std::string& name, const std::string& value,
                                        const std::string& expected) {
  throw std::runtime_error("--" + name + " " + value + ": expected " + expected);
}

} // namespace qconv
