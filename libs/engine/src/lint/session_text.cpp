// The note text every whole-note rewrite reads and commits.
#include <cstring>

#include "engine/vault/session.hpp"

namespace engine::vault::session {

using error::Error;

namespace {

bool is_boundary(std::string_view s, std::size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Leading bytes in which `a` and `b` agree, at most `limit`.
std::size_t common_prefix(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t kChunk = 4096;
  std::size_t p = 0;
  while (p + kChunk <= limit && std::memcmp(a.data() + p, b.data() + p, kChunk) == 0) p += kChunk;
  while (p < limit && a[p] == b[p]) ++p;
  return p;
}

// Trailing bytes in which `a` and `b` agree, at most `limit`.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t kChunk = 4096;
  const char* ea = a.data() + a.size();
  const char* eb = b.data() + b.size();
  std::size_t s = 0;
  while (s + kChunk <= limit && std::memcmp(ea - s - kChunk, eb - s - kChunk, kChunk) == 0) s += kChunk;
  while (s < limit && ea[-static_cast<std::ptrdiff_t>(s) - 1] == eb[-static_cast<std::ptrdiff_t>(s) - 1]) ++s;
  return s;
}

}  // namespace

std::expected<std::string, Error> Session::lint_text(std::string_view path) const {
  if (auto it = buffers.find(path); it != buffers.end()) return it->second.text;
  return read_text(path);
}

std::expected<bool, Error> Session::lint_commit(std::string_view path, std::string_view next) {
  auto it = buffers.find(path);
  if (it == buffers.end()) return write_note(path, next);
  buffers::Buffer& b = it->second;
  const std::string_view old = b.text;
  if (old == next) return false;
  const std::size_t m = std::min(old.size(), next.size());
  // The prefix is taken first, so an ambiguous change sits as far right as
  // it can; neither end may split a character of either text.
  std::size_t p = common_prefix(old, next, m);
  while (p > 0 && (!is_boundary(old, p) || !is_boundary(next, p))) --p;
  std::size_t s = common_suffix(old, next, m - p);
  while (s > 0 && (!is_boundary(old, old.size() - s) || !is_boundary(next, next.size() - s))) --s;
  const std::string_view inserted = next.substr(p, next.size() - s - p);
  if (auto applied = b.apply(p, old.size() - s, inserted); !applied) return std::unexpected(applied.error());
  return true;
}

}  // namespace engine::vault::session
