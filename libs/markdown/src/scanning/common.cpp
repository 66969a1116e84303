/*
 * Drops, in one pass and in place, each math item that starts before the last kept one ends; the
 * items must already be ordered by start.
 */
#include "markdown/scanning/common.hpp"

#include <cstdint>

namespace markdown::scanning::common {

void dedupe_math(std::vector<Item>& items) {
  std::size_t last_end = 0;
  bool any = false;
  std::size_t w = 0;
  for (std::size_t r = 0; r < items.size(); ++r) {
    if (items[r].kind.type() == ItemKind::Type::Math) {
      if (any && items[r].start < last_end) continue;
      any = true;
      last_end = items[r].end;
    }
    if (w != r) items[w] = std::move(items[r]);
    ++w;
  }
  items.resize(w);
}

}  // namespace markdown::scanning::common
