#include "knowledge/analysis.hpp"

#include <unordered_map>

#include "knowledge/tokens.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace knowledge::analysis {

namespace {

bool learnable(std::string_view term) {
  std::size_t chars = 0;
  bool letter = false;
  for (std::size_t i = 0; i < term.size();) {
    const unsigned char c = static_cast<unsigned char>(term[i]);
    if (c < 0x80) {
      letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      ++i;
    } else {
      auto d = text::decode_at(term, i);
      letter = letter || text::is_alphabetic(d.cp);
      i += d.len == 0 ? 1 : d.len;
    }
    ++chars;
  }
  return chars >= kShortestLearnedTerm && letter;
}

}  // namespace

std::string_view passage_text(std::string_view text, std::size_t start, std::size_t end) {
  if (start > end || end > text.size() || !text::is_char_boundary(text, start) || !text::is_char_boundary(text, end)) {
    return {};
  }
  return text.substr(start, end - start);
}

std::expected<NoteTerms, error::Error> analyse(std::string_view text) {
  auto cut = chunk::chunk(text);
  if (!cut) return std::unexpected(cut.error());
  NoteTerms out;
  out.truncated = cut->truncated;
  out.passages.reserve(cut->chunks.size());
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> local;
  std::vector<std::uint32_t> slot;    // per local term: its position in the passage's counts, or npos
  std::vector<std::uint32_t> in_list;  // per local term: the last passage whose list holds it, + 1
  std::vector<std::uint8_t> is_learnable;
  constexpr std::uint32_t kNone = UINT32_MAX;

  for (std::size_t pi = 0; pi < cut->chunks.size(); ++pi) {
    auto& c = cut->chunks[pi];
    Passage p;
    const std::string_view body = passage_text(text, c.start, c.end);
    std::vector<std::uint32_t> list;
    const bool learns = pi < kLearnedPassages;
    tokens::TermScanner scan(body);
    std::uint64_t length = 0;
    while (scan.next()) {
      ++length;
      std::uint32_t id;
      if (auto it = local.find(scan.term()); it != local.end()) {
        id = it->second;
      } else {
        id = static_cast<std::uint32_t>(out.terms.size());
        out.terms.emplace_back(scan.term());
        local.emplace(out.terms.back(), id);
        slot.push_back(kNone);
        in_list.push_back(0);
        is_learnable.push_back(learnable(scan.term()) ? 1 : 0);
      }
      if (slot[id] == kNone) {
        slot[id] = static_cast<std::uint32_t>(p.counts.size());
        p.counts.emplace_back(id, 0);
      }
      auto& tf = p.counts[slot[id]].second;
      if (tf != UINT32_MAX) ++tf;
      if (learns && list.size() < kTermsPerList && is_learnable[id] && in_list[id] != pi + 1) {
        in_list[id] = static_cast<std::uint32_t>(pi + 1);
        list.push_back(id);
      }
    }
    for (auto& [id, tf] : p.counts) slot[id] = kNone;
    p.length = length > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(length);
    p.chunk = std::move(c);
    out.passages.push_back(std::move(p));
    if (!list.empty()) out.lists.push_back(std::move(list));
  }
  return out;
}

}  // namespace knowledge::analysis
