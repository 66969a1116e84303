/*
 * Answers quick switcher queries from the note index and turns the hits into JSON for the command.
 * The session splits a query into a name, a heading part and a block part, scores each against the
 * index with the same fuzzy matcher, and adds the scores. Hits are sorted by score and then path
 * before the limit cuts them. An empty query skips matching and lists notes by modification time
 * instead.
 */
#include "vault/find/switcher.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "commands/toolkit.hpp"
#include "engine/vault/session.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::vault::find::switcher {

namespace {

// Lowercases one code point at a time, decoding the result again because one character may lower
// to several. Matching then compares whole code points, not bytes. A zero decode length ends the
// loop, which could not advance otherwise.
std::u32string lowered(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::string buf;
  for (std::size_t i = 0; i < s.size();) {
    auto d = text::decode_at(s, i);
    if (d.len == 0) break;
    i += d.len;
    buf.clear();
    text::append_lower(buf, d.cp);
    for (std::size_t j = 0; j < buf.size();) {
      auto e = text::decode_at(buf, j);
      if (e.len == 0) break;
      out.push_back(e.cp);
      j += e.len;
    }
  }
  return out;
}

std::uint32_t add_sat(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(s);
}

}  // namespace

// Finds the query's characters in order, each at its leftmost position after the previous one, and
// returns nothing when one is missing. Each match earns 1, plus the length of the adjacent run
// before it, plus 2 at a word start. For `no` in `Note`, n earns 3 and o earns 2, and the prefix
// bonus makes 2000005. With 200 lowered characters the sum stays under 20501, so a prefix match
// cannot reach the exact score.
std::optional<std::uint32_t> fuzzy_score(std::string_view query, std::string_view candidate) {
  // An empty part matches everything with score 0, so `note#` lists all headings of the matching
  // notes.
  if (query.empty()) return 0u;
  const std::u32string q = lowered(query);
  const std::u32string c = lowered(candidate);
  std::uint32_t sum = 0;
  std::size_t pos = 0;
  std::optional<std::size_t> prev;
  std::uint32_t prev_run = 0;
  for (std::size_t k = 0; k < q.size(); ++k) {
    std::size_t j = pos;
    while (j < c.size() && c[j] != q[k]) ++j;
    if (j >= c.size()) return std::nullopt;
    std::uint32_t run = 0;
    // The run grows only when this match directly follows the previous one; a gap resets it to 0.
    if (k > 0 && prev && *prev + 1 == j) run = prev_run + 1;
    const std::uint32_t boundary = (j == 0 || c[j - 1] == U' ' || c[j - 1] == U'-' || c[j - 1] == U'/') ? 2 : 0;
    sum = add_sat(sum, 1ull + run + boundary);
    prev = j;
    prev_run = run;
    pos = j + 1;
  }
  // The exact score replaces the sum, so equal texts rank alike whatever their length.
  if (q == c) return kExactScore;
  if (c.size() >= q.size() && std::equal(q.begin(), q.end(), c.begin())) sum = add_sat(sum, kPrefixBonus);
  return sum;
}

std::expected<json::Value, error::CommandError> command_switcher(session::Session& session,
                                                                 const json::Value& params) {
  auto query = commands::text_param(params, "query");
  if (!query) return std::unexpected(query.error());
  auto limit = commands::bounded_param(params, "limit", 1, kMaxHits, kDefaultHits);
  if (!limit) return std::unexpected(limit.error());
  auto hits = session.switcher(*query, static_cast<std::size_t>(*limit));
  if (!hits) return std::unexpected(commands::command_error(hits.error()));
  json::Value list = json::Value::array();
  for (const auto& h : *hits) {
    json::Value item = json::Value::object();
    item["kind"] = h.kind;
    item["path"] = h.path;
    item["title"] = h.title;
    // The optional fields are left out of the object when unset, not written as null.
    if (h.heading) item["heading"] = *h.heading;
    if (h.block) item["block"] = *h.block;
    if (h.alias) item["alias"] = *h.alias;
    item["score"] = h.score;
    list.push_back(std::move(item));
  }
  json::Value out = json::Value::object();
  // The count is taken after the limit was applied, so it is not the total number of matches.
  out["count"] = hits->size();
  out["hits"] = std::move(list);
  return commands::checked(std::move(out));
}

std::vector<commands::Spec> specs() {
  using engine::params::ParamKind;
  using engine::params::param;
  std::vector<commands::Spec> out;
  out.push_back(commands::declare(
      "switcher.search", "Quick switcher", {}, std::nullopt, false,
      "Ranked notes and aliases, `note#heading` and `note^block`; empty lists the recent notes",
      {param("query", ParamKind::String, true, "the switcher query"),
       param("limit", ParamKind::Integer, false, "maximum hits, 30 by default, at most 100")},
      command_switcher));
  return out;
}

}  // namespace engine::vault::find::switcher

namespace engine::vault::session {

using find::switcher::SwitchHit;
using find::switcher::fuzzy_score;

namespace {

std::size_t chars_of(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto d = text::decode_at(s, i);
    if (d.len == 0) break;
    i += d.len;
    ++n;
  }
  return n;
}

std::uint32_t plus(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(s);
}

}  // namespace

std::expected<std::vector<SwitchHit>, error::Error> Session::switcher(std::string_view query,
                                                                     std::size_t limit) const {
  const std::string_view q = text::trim(query);
  // The limit counts code points, not bytes, so accented or non-Latin queries get the same room.
  if (chars_of(q) > find::switcher::kMaxQueryChars) {
    return std::unexpected(error::Error::invalid_query(
        fmt::format("the query is over {} characters", find::switcher::kMaxQueryChars)));
  }
  if (q.empty()) return recent_notes(limit);
  const auto hash = q.find('#');
  const auto caret = q.find('^');
  // A missing mark is npos, the largest value, so the minimum is the first mark present, or npos
  // when there is none.
  const auto first = std::min(hash, caret);
  const std::string_view name = first == std::string_view::npos ? q : q.substr(0, first);
  std::optional<std::string_view> heading_part;
  std::optional<std::string_view> block_part;
  // Each part runs from its mark to the other mark if that comes later, else to the end, so both
  // orders work. `note#head^id` gives the name `note`, heading `head` and block `id`. A second `#`
  // stays in the text: `a#b#c` looks for the heading `b#c`.
  if (hash != std::string_view::npos) {
    const auto end = (caret != std::string_view::npos && caret > hash) ? caret : q.size();
    heading_part = q.substr(hash + 1, end - hash - 1);
  }
  if (caret != std::string_view::npos) {
    const auto end = (hash != std::string_view::npos && hash > caret) ? hash : q.size();
    block_part = q.substr(caret + 1, end - caret - 1);
  }
  std::vector<SwitchHit> hits;
  for (auto path : index.notes()) {
    const auto* note = index.note(path);
    if (!note) continue;
    std::uint32_t name_score = 0;
    std::optional<std::string> alias;
    // A query that starts with a mark, such as `#intro`, has no name, so every note stays in with
    // a name score of 0.
    if (!name.empty()) {
      auto title_score = fuzzy_score(name, note->title);
      std::optional<std::uint32_t> best_alias_score;
      const std::string* best_alias = nullptr;
      for (const auto& a : note->aliases) {
        auto s = fuzzy_score(name, a);
        // On equal scores the later alias wins.
        if (s && (!best_alias_score || *s >= *best_alias_score)) {
          best_alias_score = s;
          best_alias = &a;
        }
      }
      if (!title_score && !best_alias_score) continue;
      // The title wins a tie, and `alias` is then left unset; it is reported only when an alias
      // scored strictly better.
      if (title_score && (!best_alias_score || *title_score >= *best_alias_score)) {
        name_score = *title_score;
      } else {
        name_score = *best_alias_score;
        alias = *best_alias;
      }
    }
    if (!heading_part && !block_part) {
      hits.push_back({"note", std::string(path), note->title, std::nullopt, std::nullopt, alias, name_score});
      continue;
    }
    // Heading and block hits add the name score, even one earned by an alias, but do not name that
    // alias. With both parts given, each kind yields its own hits; a note need not match both.
    if (heading_part) {
      for (const auto& h : note->headings) {
        if (auto s = fuzzy_score(*heading_part, h.text)) {
          hits.push_back({"heading", std::string(path), note->title, h.text, std::nullopt, std::nullopt,
                          plus(name_score, *s)});
        }
      }
    }
    if (block_part) {
      for (const auto& b : note->block_ids) {
        if (auto s = fuzzy_score(*block_part, b)) {
          hits.push_back({"block", std::string(path), note->title, std::nullopt, b, std::nullopt,
                          plus(name_score, *s)});
        }
      }
    }
  }
  // The stable sort keeps equal hits of one note in index order, headings before blocks.
  std::stable_sort(hits.begin(), hits.end(), [](const SwitchHit& a, const SwitchHit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.path < b.path;
  });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

// Modification times come from a fresh folder listing, not from the index. If the listing fails,
// every time is 0 and the notes come out in path order.
std::vector<SwitchHit> Session::recent_notes(std::size_t limit) const {
  std::map<std::string, std::uint64_t, std::less<>> times;
  if (auto listing = ::vault::Vault::list_entries(vault.root(), false)) {
    for (auto& e : listing->entries) {
      // The transparent comparator of the map lets the lookup below use the index's string views
      // without building strings.
      if (!e.is_dir) times[std::move(e.path)] = e.modified.value_or(0);
    }
  }
  std::vector<std::pair<std::uint64_t, std::string_view>> notes;
  for (auto path : index.notes()) {
    auto it = times.find(path);
    // An indexed note absent from the listing is still shown, but sorts after the notes with a
    // known time.
    notes.emplace_back(it == times.end() ? 0 : it->second, path);
  }
  std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  // Cutting before the loop means only the notes returned have their titles looked up.
  if (notes.size() > limit) notes.resize(limit);
  std::vector<SwitchHit> out;
  out.reserve(notes.size());
  for (const auto& [time, path] : notes) {
    const auto* note = index.note(path);
    out.push_back({"note", std::string(path), note ? note->title : std::string(), std::nullopt, std::nullopt,
                   std::nullopt, 0});
  }
  return out;
}

}  // namespace engine::vault::session
