// Feeds a grammar and a sample (split at the first NUL byte) through the
// whole grammar check: every input must end, within the check's limits,
// with a name or a refusal, and a grammar that passes must compile again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "syntax/grammar.hpp"
#include "syntax/validate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cut = input.find('\0');
  std::string_view text = input.substr(0, cut);
  std::string_view sample = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
  auto name = syntax::validate::check_grammar(text, sample);
  if (name && !syntax::grammar::compile(text)) __builtin_trap();
  return 0;
}
