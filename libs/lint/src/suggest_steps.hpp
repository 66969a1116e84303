// The title candidates of one check, each normalised once when first
// compared, so the suggestions for many links of a note share the work.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/model.hpp"
#include "lint/suggest.hpp"

namespace lint::suggest::steps {

class NormedTitles {
 public:
  explicit NormedTitles(std::span<const model::Title> titles) : titles_(titles) {}

  std::optional<Match> closest(std::string_view name, std::string_view folder);

 private:
  std::span<const model::Title> titles_;
  std::vector<std::u32string> normed_;  // the first candidates, normalised
  std::vector<std::size_t> row_;
};

}  // namespace lint::suggest::steps
