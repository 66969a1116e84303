// Any bytes as a vocabulary cache: an error, or a vocabulary whose text reads
// back into the same notes, lists and counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "knowledge/vocab.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto v = knowledge::vocab::Vocab::from_json(bytes);
  if (!v) return 0;
  auto text = v->to_json();
  if (!text) std::abort();
  auto back = knowledge::vocab::Vocab::from_json(*text);
  if (!back) std::abort();
  if (back->paths() != v->paths() || back->term_count() != v->term_count() ||
      back->pair_count() != v->pair_count() || back->passage_count() != v->passage_count()) {
    std::abort();
  }
  for (const auto& p : v->paths()) {
    if (back->lists(p) != v->lists(p)) std::abort();
  }
  auto again = back->to_json();
  if (!again || *again != *text) std::abort();
  return 0;
}
