/*
 * Checks text for wanted words and for exact phrases by tokenizing it again. Wanted keeps its
 * progress across scan calls until clear, so several pieces of text can together supply the words.
 * cased_phrase_in instead compares the original slices, so letter case counts.
 */
#include "index/search/verify.hpp"

#include <algorithm>

#include "index/search/tokenize.hpp"

namespace vt::index::search::verify {

Wanted::Wanted(const std::vector<std::string>& words) : words_(words) {
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
  seen_.assign(words_.size(), 0);
}

void Wanted::clear() {
  std::fill(seen_.begin(), seen_.end(), 0);
  seen_count_ = 0;
}

void Wanted::scan(std::string_view text) {
  if (satisfied()) return;
  // The tokenizer cannot be stopped midway; once everything is seen the
  // remaining tokens are only skipped.
  tokenize::for_each_token(text, scratch_, [&](std::string_view t, std::size_t, std::size_t) {
    if (satisfied()) return;
    // The binary search relies on the constructor's sort, and the index found also addresses
    // `seen_`.
    auto it = std::lower_bound(words_.begin(), words_.end(), t);
    if (it != words_.end() && *it == t) {
      std::size_t k = static_cast<std::size_t>(it - words_.begin());
      // Repeats must not raise the count, which stands for distinct words.
      if (!seen_[k]) {
        seen_[k] = 1;
        ++seen_count_;
      }
    }
  });
}

bool cased_phrase_in(std::string_view text, const std::vector<std::string>& typed) {
  // An empty phrase would otherwise match at the first position.
  if (typed.empty()) return false;
  std::vector<std::string_view> slices;
  std::string scratch;
  tokenize::for_each_token(text, scratch, [&](std::string_view, std::size_t start, std::size_t end) {
    slices.push_back(text.substr(start, end - start));
  });
  if (slices.size() < typed.size()) return false;
  // Five slices and a phrase of two give starts 0 to 3.
  for (std::size_t i = 0; i + typed.size() <= slices.size(); ++i) {
    bool all = true;
    for (std::size_t k = 0; k < typed.size() && all; ++k) all = slices[i + k] == typed[k];
    if (all) return true;
  }
  return false;
}

}  // namespace vt::index::search::verify
