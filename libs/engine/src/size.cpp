/*
 * Walks a params value and refuses it when it nests too deep, holds too many nodes or, for sent
 * params, is estimated too large. Pending values sit on a heap-held stack instead of recursive
 * calls, so deep nesting cannot exhaust the call stack.
 */
#include "engine/size.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

namespace engine::size {

std::expected<void, error::Error> check_size(std::string_view id, const json::Value& params, Origin origin) {
  std::vector<std::pair<const json::Value*, std::uint64_t>> stack;
  stack.emplace_back(&params, 1);
  std::uint64_t visited = 0;
  std::uint64_t estimate = 0;
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxDepth) {
      return std::unexpected(error::Error::invalid_params(id, fmt::format("params nest deeper than {} levels", kMaxDepth)));
    }
    if (visited >= kMaxNodes) {
      return std::unexpected(error::Error::invalid_params(id, fmt::format("params hold more than {} nodes", kMaxNodes)));
    }
    // An estimate, not the written length: `["ab"]` counts 2 + 1 for the array and 2 + 2 for the
    // string, 7 in all.
    estimate += 2;
    if (value->is_string()) {
      estimate += value->get_ref<const std::string&>().size();
    } else if (value->is_array()) {
      estimate += value->size();
      for (const auto& item : *value) stack.emplace_back(&item, depth + 1);
    } else if (value->is_object()) {
      estimate += value->size();
      for (const auto& [key, item] : value->items()) {
        estimate += key.size();
        stack.emplace_back(&item, depth + 1);
      }
    }
    if (origin == Origin::Sent && estimate > kMaxBytes) {
      // The walk stops at the first excess, so the full size is unknown and the smallest excess is
      // reported.
      return std::unexpected(error::Error::params_too_large(id, kMaxBytes + 1, kMaxBytes));
    }
    ++visited;
  }
  return {};
}

}  // namespace engine::size
