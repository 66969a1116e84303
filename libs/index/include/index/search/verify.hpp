// Text checks shared by the section, block and task clauses and by
// case-sensitive phrase matching. All compare tokens of the one tokenizer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vt::index::search::verify {

// The words a clause asks for (a set) and those seen so far; satisfied when
// every wanted word has been seen, at once when none is wanted.
class Wanted {
 public:
  explicit Wanted(const std::vector<std::string>& words);
  bool satisfied() const { return seen_count_ == words_.size(); }
  void clear();
  // Marks the wanted words among the tokens of `text`; stops early once all are seen.
  void scan(std::string_view text);

 private:
  std::vector<std::string> words_;  // sorted, distinct
  std::vector<char> seen_;
  std::size_t seen_count_ = 0;
  std::string scratch_;
};

// Whether `typed` occurs as consecutive typed slices of the tokens of
// `text`, compared byte for byte.
bool cased_phrase_in(std::string_view text, const std::vector<std::string>& typed);

}  // namespace vt::index::search::verify
