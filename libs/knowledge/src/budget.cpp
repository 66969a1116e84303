/*
 * Keeps passages in their given order until one does not fit the token budget, and stops there,
 * even if a later one would fit.
 */
#include "knowledge/rank/budget.hpp"

namespace knowledge::rank::budget {

namespace {

constexpr std::uint64_t kCharsPerToken = 4;

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Byte length of the first `count` characters.
std::size_t prefix_bytes(std::string_view s, std::uint64_t count) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte of the next character, so no UTF-8 sequence is split.
      if (n == count) return i;
      ++n;
    }
  }
  return s.size();
}

}  // namespace

std::uint64_t estimate_tokens(std::string_view text) {
  // Rounds up: 9 characters cost 3 tokens.
  return (char_count(text) + kCharsPerToken - 1) / kCharsPerToken;
}

Budgeted budget(std::vector<RankedPassage> passages, std::uint64_t budget) {
  Budgeted out;
  std::uint64_t used = 0;
  for (auto& p : passages) {
    const std::uint64_t cost = estimate_tokens(p.text);
    const std::uint64_t remaining = used > budget ? 0 : budget - used;
    if (cost <= remaining) {
      used = used + cost < used ? UINT64_MAX : used + cost;
      out.passages.push_back(std::move(p));
      continue;
    }
    // Only the first passage may be cut: with a budget of 10, one of 100 characters keeps 40.
    if (out.passages.empty() && used < budget) {
      const std::uint64_t chars = remaining > UINT64_MAX / kCharsPerToken ? UINT64_MAX : remaining * kCharsPerToken;
      p.text.resize(prefix_bytes(p.text, chars));
      // The end moves by bytes, not characters.
      p.end = p.start + p.text.size();
      used += estimate_tokens(p.text);
      out.passages.push_back(std::move(p));
    }
    break;
  }
  out.tokens = used;
  return out;
}

}  // namespace knowledge::rank::budget
