/*
 * Checks the form of an id and returns the first problem found, or nothing when the id is valid.
 */
#include "engine/id.hpp"

namespace engine::id {

std::optional<std::string_view> id_problem(std::string_view id) {
  if (id.empty()) return "id is empty";
  std::size_t chars = 0;
  // Skips UTF-8 continuation bytes, so characters are counted and "é" adds one.
  for (char c : id) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars > 128) return "id is longer than 128 chars";
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return "id may only use [a-z0-9._-]";
  }
  if (id.front() == '.' || id.back() == '.' || id.find("..") != std::string_view::npos) {
    return "id has an empty '.'-separated segment";
  }
  return std::nullopt;
}

}  // namespace engine::id
