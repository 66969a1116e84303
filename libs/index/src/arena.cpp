#include "index/arena.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vt::index {

void reserve_arena(std::size_t bytes) {
  constexpr std::size_t kBlock = 96 * 1024;  // below the size the allocator maps on its own
  constexpr std::size_t kMost = 60u << 20;
  bytes = std::min(bytes, kMost);
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (std::size_t got = 0; got < bytes; got += kBlock) blocks.push_back(std::malloc(kBlock));
  for (void* b : blocks) std::free(b);
}

}  // namespace vt::index
