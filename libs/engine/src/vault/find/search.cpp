#include "vault/find/search.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "commands/toolkit.hpp"
#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "index/build.hpp"
#include "index/search/query.hpp"
#include "regex/regex.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "vault/read.hpp"
#include "vault/spread.hpp"

namespace engine::vault::session {

using vt::index::search::rank::Hit;
using vt::index::search::rank::Snippet;

std::expected<std::vector<Hit>, error::Error> Session::search_matching(std::string_view query, std::size_t limit,
                                                                      bool match_case) const {
  if (auto pattern = find::search::regex_pattern(query)) return regex_search(*pattern, limit, match_case);
  auto parsed = vt::index::search::query::SearchQuery::parse_with(query, match_case);
  if (!parsed) return std::unexpected(error::Error::invalid_query(parsed.error().message()));
  return search.search(*parsed, limit);
}

std::expected<std::vector<Hit>, error::Error> Session::search_command(std::string_view query, std::size_t limit,
                                                                     bool match_case) {
  auto listed = std::exchange(listed_for_search_, std::nullopt);
  if (!listed || pending_ != parts::kAll || find::search::regex_pattern(query)) {
    ensure_parts(parts::kSearch);
    return search_matching(query, limit, match_case);
  }
  auto parsed = vt::index::search::query::SearchQuery::parse_with(query, match_case);
  if (!parsed) return std::unexpected(error::Error::invalid_query(parsed.error().message()));
  // Every note the search index would hold, each document keeping only the
  // query's words and the weighted length of all its tokens: an index of
  // these gives the query the document counts, lengths, runs and texts the
  // whole index gives it. A note the build would refuse is left out alike.
  const vt::index::search::doc::Kept kept(parsed->words());
  const std::vector<std::string>& paths = *listed;
  const std::size_t n = paths.size();
  const std::filesystem::path root = vault.root();
  std::vector<std::optional<vt::index::search::doc::Doc>> docs(n);
  auto build = [&](std::size_t i) {
    try {
      auto bytes = ::vault::read_file(root / paths[i]);
      if (!bytes || !text::validate_utf8(*bytes)) return;
      auto built =
          vt::index::build_note_owned(paths[i], std::move(*bytes), {.record = false, .doc = true, .kept = &kept});
      if (built) docs[i] = std::move(built->doc);
    } catch (...) {
      // The build leaves such a note out too.
    }
  };
  auto once = std::make_shared<vt::index::search::SearchIndex>();
  // The workers build the documents in queue order and this thread stores
  // them as they come, in that order.
  std::unique_ptr<std::atomic<std::uint8_t>[]> ready(new std::atomic<std::uint8_t>[n]);
  for (std::size_t i = 0; i < n; ++i) ready[i].store(0, std::memory_order_relaxed);
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> pool;
  const std::size_t threads = std::min(workers_, n / 32);
  if (threads > 1) {
    pool.reserve(threads);
    // About what a worker keeps of the notes it reads: their texts.
    const std::size_t share = n * 6 * 1024 / threads;
    try {
      for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, share] {
          spread::reserve_arena(share);
          for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
            build(i);
            ready[i].store(1, std::memory_order_release);
            ready[i].notify_one();
          }
        });
      }
    } catch (const std::system_error&) {
      // Fewer workers: those that started share the notes.
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (pool.empty()) {
      build(i);
    } else {
      ready[i].wait(0, std::memory_order_acquire);
    }
    if (docs[i]) once->put(std::move(*docs[i]));
    docs[i].reset();
  }
  pool.clear();
  auto r = once->search(*parsed, limit);
  // Released with the next command, or never when the process ends first.
  once_index_ = std::move(once);
  return r;
}

namespace {

// The hit of one note's text, or nothing when no line matches.
std::optional<Hit> scan_note(const regex::Regex& re, std::string_view path, std::string_view body) {
  using namespace find::search;
  std::uint32_t count = 0;
  Hit hit;
  std::uint32_t line_no = 0;
  std::size_t pos = 0;
  while (pos <= body.size()) {
    const std::size_t nl = body.find('\n', pos);
    std::string_view line = body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    ++line_no;
    auto ranges = re.ranges(line, kMaxMatchesPerLine);
    if (ranges && !ranges->empty()) {
      const std::uint64_t sum = static_cast<std::uint64_t>(count) + ranges->size();
      count = sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
      if (hit.snippets.size() < kMaxSnippets) {
        std::size_t cut = 0;
        for (std::size_t chars = 0; cut < line.size() && chars < kSnippetChars; ++chars) {
          cut += text::decode_at(line, cut).len;
        }
        Snippet s;
        s.text = std::string(line.substr(0, cut));
        s.line = line_no;
        for (const auto& r : *ranges) {
          if (r.second <= cut) s.spans.push_back(r);
        }
        hit.snippets.push_back(std::move(s));
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (count == 0) return std::nullopt;
  hit.path = std::string(path);
  hit.title_match = false;
  hit.score = static_cast<float>(std::min<std::uint32_t>(count, kMaxScore));
  return hit;
}

}  // namespace

std::expected<std::vector<Hit>, error::Error> Session::regex_search(std::string_view pattern, std::size_t limit,
                                                                   bool match_case) const {
  using namespace find::search;
  auto re = regex::Regex::compile(pattern, !match_case);
  if (!re) return std::unexpected(error::Error::invalid_query(re.error().message()));
  // The first notes in byte order, scanned in the texts the note index holds
  // (the text each was indexed from); a note over the scan size is never a
  // hit. The notes are shared out to the workers in slices and the hits put
  // back in note order, so the answer does not depend on their number.
  std::vector<std::string_view> notes = index.notes();
  if (notes.size() > kMaxScanNotes) notes.resize(kMaxScanNotes);
  const std::size_t n = notes.size();
  std::vector<std::optional<Hit>> found(n);
  auto scan_one = [&](std::size_t i) {
    const auto* record = index.note(notes[i]);
    if (!record || !record->text || record->text->size() > kMaxScanBytes) return;
    found[i] = scan_note(*re, notes[i], *record->text);
  };
  spread::for_each(n, std::min(workers_, n / 64 + 1), scan_one);
  std::vector<Hit> hits;
  for (auto& h : found) {
    if (h) hits.push_back(std::move(*h));
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.path < b.path;
  });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace engine::vault::session

namespace engine::vault::find::search {

std::optional<std::string_view> regex_pattern(std::string_view query) {
  const std::string_view trimmed = text::trim(query);
  if (trimmed.size() >= 3 && trimmed.front() == '/' && trimmed.back() == '/') return trimmed.substr(1, trimmed.size() - 2);
  return std::nullopt;
}

std::expected<json::Value, error::CommandError> command_search(session::Session& session, const json::Value& params) {
  auto query = commands::text_param(params, "query");
  if (!query) return std::unexpected(query.error());
  // A regular expression scans the note texts the note index holds.
  if (regex_pattern(*query)) {
    session.ensure_parts(session::parts::kSearch);
    session.ensure_parts(session::parts::kNotes);
  }
  auto limit = commands::bounded_param(params, "limit", 0, kMaxHits, kDefaultHits);
  if (!limit) return std::unexpected(limit.error());
  bool match_case = false;
  if (params.is_object()) {
    if (auto it = params.find("match_case"); it != params.end() && it->is_boolean()) match_case = it->get<bool>();
  }
  auto hits = session.search_command(*query, static_cast<std::size_t>(*limit), match_case);
  if (!hits) return std::unexpected(commands::command_error(hits.error()));
  json::Value list = json::Value::array();
  for (const auto& h : *hits) {
    json::Value item = json::Value::object();
    item["path"] = h.path;
    item["score"] = static_cast<double>(h.score);
    item["title_match"] = h.title_match;
    json::Value snippets = json::Value::array();
    for (const auto& s : h.snippets) {
      json::Value one = json::Value::object();
      one["line"] = s.line;
      one["text"] = s.text;
      snippets.push_back(std::move(one));
    }
    item["snippets"] = std::move(snippets);
    list.push_back(std::move(item));
  }
  json::Value out = json::Value::object();
  out["count"] = hits->size();
  out["hits"] = std::move(list);
  return commands::checked(std::move(out));
}

std::vector<commands::Spec> specs() {
  using engine::params::ParamKind;
  using engine::params::param;
  std::vector<commands::Spec> out;
  out.push_back(commands::declare(
      "search", "Search", {"Edit", "Search"}, std::nullopt, false, "Ranked full-text search with snippets",
      {param("query", ParamKind::String, true,
             "the query: bare terms, \"phrase\", -term, OR, path:, file:, tag:, line:, section:, "
             "block:, task:, task-todo:, task-done:"),
       param("limit", ParamKind::Integer, false, "maximum hits, 20 by default, at most 200"),
       param("match_case", ParamKind::Bool, false,
             "terms and phrases must be written exactly as in the query, as `match-case:` does "
             "inside it")},
      command_search));
  return out;
}

}  // namespace engine::vault::find::search
