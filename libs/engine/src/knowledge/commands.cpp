/*
 * Answers the knowledge commands: search, context, related notes, status and rebuild. The first
 * three take one path: check the parameters, start the clock, rank against the session's index and
 * vocabulary, stop the clock, then shape the JSON. They share `s.knowledge`, where each search
 * leaves its duration for `status` to report. Bad parameters and ranking errors both come back as
 * "invalid_params".
 */
#include "knowledge/commands.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "knowledge/rank/budget.hpp"
#include "knowledge/rank/rank.hpp"
#include "knowledge/rank/related.hpp"
#include "knowledge/signals.hpp"
#include "text/unicode.hpp"

namespace engine::knowledge::commands {

namespace rank = ::knowledge::rank;
using error::CommandError;

namespace {

CommandError invalid(std::string message) { return CommandError::make("invalid_params", message); }

// The values are matched by position, so their order must follow the fields of `rank::Switches`.
rank::Switches switches(const Session& s) {
  const auto& k = s.config.knowledge;
  return {k.follow_links, k.use_tags, k.learn_vocab, k.prefer_recent};
}

// `bounded_param` returns its fallback unchecked, so the configured number is brought into range
// here: a setting of 0 becomes 1.
std::uint64_t default_limit(const Session& s) {
  return std::clamp<std::uint64_t>(s.config.knowledge.passages, 1, kMaxLimit);
}

// The reader holds a reference to the session and must not outlive it. A note that cannot be read
// becomes nullopt, and the reason is dropped.
rank::Notes note_reader(const Session& s) {
  return rank::Notes([&s](std::string_view path) -> std::optional<std::string> {
    auto text = s.read_text(path);
    if (!text) return std::nullopt;
    return std::move(*text);
  });
}

// Times the search itself: from after the parameter checks to before the
// result is shaped.
class SearchClock {
 public:
  explicit SearchClock(Session& s) : session_(s), started_(std::chrono::steady_clock::now()) {}
  // Must be called by hand, as no destructor does it. The handlers call it before they look at the
  // result, so a failed search is timed too.
  void stop() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
    session_.knowledge.last_search_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
  }

 private:
  Session& session_;
  std::chrono::steady_clock::time_point started_;
};

// "/projects/" becomes "projects". An empty value or one of slashes alone gives none, which means
// no folder filter.
std::optional<std::string> folder_param(const json::Value& params) {
  auto raw = engine::commands::optional_text(params, "folder");
  if (!raw) return std::nullopt;
  std::string_view f = *raw;
  while (!f.empty() && f.front() == '/') f.remove_prefix(1);
  while (!f.empty() && f.back() == '/') f.remove_suffix(1);
  if (f.empty()) return std::nullopt;
  return std::string(f);
}

}  // namespace

// Whitespace alone is refused, but an accepted query is returned untrimmed. The size limit counts
// bytes, not characters.
std::expected<std::string, CommandError> query_param(const json::Value& params) {
  auto q = engine::commands::text_param(params, "query");
  if (!q) return std::unexpected(q.error());
  if (text::trim(*q).empty()) return std::unexpected(invalid("`query` must not be empty"));
  if (q->size() > kMaxQueryBytes) {
    return std::unexpected(invalid(fmt::format("`query` is {} bytes, the maximum is {}", q->size(), kMaxQueryBytes)));
  }
  return q;
}

// A missing parameter gives `fallback` as it is, without a range check. A given one must be a
// whole number from 1 to `max`, however the JSON stores it; out-of-range values are refused, not
// clamped.
std::expected<std::uint64_t, CommandError> bounded_param(const json::Value& params, std::string_view name,
                                                        std::uint64_t fallback, std::uint64_t max) {
  if (!params.is_object()) return fallback;
  auto it = params.find(name);
  if (it == params.end()) return fallback;
  // Generic because the value may be signed or unsigned; the message then shows it as sent, such
  // as -3.
  auto out_of_range = [&](auto v) {
    return std::unexpected(invalid(fmt::format("`{}` is {}, it must be from 1 to {}", name, v, max)));
  };
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v < 1 || v > max) return out_of_range(v);
    return v;
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    // The test for less than 1 comes first, so no negative value reaches the cast and turns into a
    // huge number.
    if (v < 1 || static_cast<std::uint64_t>(v) > max) return out_of_range(v);
    return static_cast<std::uint64_t>(v);
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // Accepts 5.0 but not 5.5. The bounds lie just inside the range of a 64-bit integer, which
    // keeps the cast below defined. NaN fails the first comparison and infinity the bounds.
    if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) {
      const auto v = static_cast<std::int64_t>(d);
      if (v < 1 || static_cast<std::uint64_t>(v) > max) return out_of_range(v);
      return static_cast<std::uint64_t>(v);
    }
  }
  // Strings, booleans, null and fractions end here.
  return std::unexpected(invalid(fmt::format("`{}` must be an integer", name)));
}

CommandError failed(const ::knowledge::error::Error& e) { return invalid(e.message()); }

// `built_at` and `last_search_ms` are null as long as they have no value.
json::Value status_json(const Session& s) {
  const auto& k = s.knowledge;
  json::Value v = json::Value::object();
  v["built_at"] = k.built_at ? json::Value(*k.built_at) : json::Value(nullptr);
  v["excluded"] = s.config.knowledge.excluded;
  v["last_search_ms"] = k.last_search_ms ? json::Value(*k.last_search_ms) : json::Value(nullptr);
  v["notes"] = k.index.note_count();
  v["passages"] = k.index.passage_count();
  v["vocab_terms"] = k.vocab.term_count();
  return v;
}

Result search(Session& s, const json::Value& params) {
  TRY_PARAM(query, query_param(params));
  TRY_PARAM(limit, bounded_param(params, "limit", default_limit(s), kMaxLimit));
  const auto folder = folder_param(params);
  SearchClock clock(s);
  signals::VaultSignals graph(s);
  auto notes = note_reader(s);
  // The folder filter runs after ranking. With a folder the maximum is therefore requested, or
  // passages from elsewhere could use up a small `limit` before the filter sees them.
  auto found = rank::retrieve(s.knowledge.index, s.knowledge.vocab, graph, switches(s), query,
                              folder ? kMaxLimit : limit, notes);
  clock.stop();
  if (!found) return std::unexpected(failed(found.error()));
  if (folder) {
    const std::size_t returned = found->passages.size();
    // The slash keeps the folder "work" from matching "workshop/a.md".
    const std::string prefix = *folder + "/";
    std::erase_if(found->passages, [&](const rank::RankedPassage& p) { return !p.path.starts_with(prefix); });
    if (found->passages.size() > limit) found->passages.resize(limit);
    found->truncated = found->truncated || found->passages.size() < returned;
  }
  json::Value out = json::Value::object();
  out["passages"] = rank::passages_json(found->passages);
  out["truncated"] = found->truncated;
  return engine::commands::checked(std::move(out));
}

Result context(Session& s, const json::Value& params) {
  TRY_PARAM(query, query_param(params));
  TRY_PARAM(budget, bounded_param(params, "budget", s.config.knowledge.token_budget, kMaxBudget));
  SearchClock clock(s);
  signals::VaultSignals graph(s);
  auto notes = note_reader(s);
  auto found = rank::retrieve(s.knowledge.index, s.knowledge.vocab, graph, switches(s), query,
                              s.config.knowledge.passages, notes);
  clock.stop();
  if (!found) return std::unexpected(failed(found.error()));
  // Takes over the passages, so `found` must not be used for them afterwards; the reply is built
  // from `packed`.
  auto packed = rank::budget::budget(std::move(found->passages), budget);
  json::Value out = json::Value::object();
  out["passages"] = rank::passages_json(packed.passages);
  out["tokens"] = packed.tokens;
  return engine::commands::checked(std::move(out));
}

Result related_notes(Session& s, const json::Value& params) {
  TRY_PARAM(raw, engine::commands::text_param(params, "path"));
  auto path = s.note_path(raw);
  // The qualified name is needed: the `failed` of this file takes ranking errors, and this is an
  // engine error.
  if (!path) return engine::commands::failed(path.error());
  TRY_PARAM(limit, bounded_param(params, "limit", default_limit(s), kMaxLimit));
  // Has its own code, so a caller can tell an excluded note from a bad path. It is tested before
  // the clock starts, so the last search time stays as it was.
  if (s.knowledge.index.is_excluded(*path)) {
    return std::unexpected(
        CommandError::make("excluded", fmt::format("`{}` is excluded from the knowledge index", *path)));
  }
  SearchClock clock(s);
  signals::VaultSignals graph(s);
  auto notes = note_reader(s);
  auto found = rank::related::related(s.knowledge.index, s.knowledge.vocab, graph, switches(s), *path, limit, notes);
  clock.stop();
  if (!found) return std::unexpected(failed(found.error()));
  json::Value out = json::Value::object();
  out["notes"] = rank::related::notes_json(*found);
  return engine::commands::checked(std::move(out));
}

Result status(Session& s, const json::Value&) { return engine::commands::checked(status_json(s)); }

// Replies with the same object as `status`, filled after the rebuild call returns.
Result rebuild(Session& s, const json::Value&) {
  s.knowledge_rebuild();
  return engine::commands::checked(status_json(s));
}

// All of these commands, the rebuild included, run under `always`. The ranges in the help texts
// are plain words, so a change to `kMaxLimit` or `kMaxBudget` has to be repeated there.
std::vector<engine::commands::Spec> specs() {
  using params::param;
  using params::ParamKind;
  using engine::commands::Spec;
  constexpr std::string_view kQuery = "what to look for, in plain words";
  std::vector<Spec> out;
  Spec find = Spec::make("knowledge.search", "Search the vault by meaning",
                         "The best passages of the vault for a question, with the reasons they ranked",
                         engine::commands::always<Session>, search);
  find.params = {param("query", ParamKind::String, true, kQuery),
                 param("limit", ParamKind::Integer, false, "passages, `knowledge.passages` by default, 1 to 50"),
                 param("folder", ParamKind::String, false, "only passages of notes under this folder")};
  out.push_back(std::move(find));
  Spec ctx = Spec::make("knowledge.context", "Vault context", "The best passages for a question, trimmed to a token budget",
                        engine::commands::always<Session>, context);
  ctx.params = {param("query", ParamKind::String, true, kQuery),
                param("budget", ParamKind::Integer, false, "tokens, `knowledge.token_budget` by default, 1 to 8000")};
  out.push_back(std::move(ctx));
  Spec rel = Spec::make("knowledge.related", "Related notes", "Notes that resemble a note",
                        engine::commands::always<Session>, related_notes);
  rel.params = {param("path", ParamKind::String, true, "note path"),
                param("limit", ParamKind::Integer, false, "notes, `knowledge.passages` by default, 1 to 50")};
  out.push_back(std::move(rel));
  out.push_back(Spec::make("knowledge.status", "Knowledge status", "Size and age of the knowledge index",
                           engine::commands::always<Session>, status));
  out.push_back(Spec::make("knowledge.rebuild", "Rebuild knowledge index",
                           "Reads every note again and relearns the vocabulary", engine::commands::always<Session>,
                           rebuild));
  return out;
}

}  // namespace engine::knowledge::commands
