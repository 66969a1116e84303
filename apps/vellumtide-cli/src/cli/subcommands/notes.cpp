// The homes of the subcommands that read and write notes and their links:
// `info`, `search`, `read`, `write`, `append`, `links`, `backlinks`, `tags`
// and `daily`; each is parsed, run and printed here.
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "cli/args.hpp"
#include "cli/args/cursor.hpp"
#include "cli/args/words.hpp"
#include "cli/commands/clock.hpp"
#include "cli/commands/notes.hpp"
#include "cli/runner.hpp"
#include "cli/text.hpp"

namespace cli::args {

namespace {

using error::Error;
using runner::engine_result;
using namespace text;
namespace notes = commands::notes;

std::expected<std::string, Error> path_argument(Cursor& c) { return c.next_value("path"); }

}  // namespace

// info

std::expected<Info, Error> Info::parse(Cursor&) { return Info{}; }

// The command takes no parameters, so null is passed in their place.
Outcome Info::run(runner::Runner& r) const {
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  return engine_result((*ctx)->run("vault.info", nullptr));
}

void Info::render(const json::Value& r, std::string& out) const {
  line(out, fmt::format("vault: {}", text_field(r, "root")));
  line(out, fmt::format("notes: {}", count_field(r, "notes")));
  line(out, fmt::format("files: {}", count_field(r, "files")));
  line(out, fmt::format("tags: {}", count_field(r, "tags")));
  line(out, fmt::format("unresolved links: {}", count_field(r, "unresolved")));
  line(out, fmt::format("read-only: {}", flag(r, "read_only") ? "yes" : "no"));
}

// search

namespace {

// Reads an optional sign and decimal digits. `+5` gives 5 and `-0` gives 0, while `-3` is refused
// as below 0. An empty text, a lone sign, `5x` and a number outside the signed 64-bit range are
// refused as not whole.
std::expected<std::uint64_t, Error> parse_limit(const std::string& text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A text that is empty once the sign is gone has no digits. `from_chars` is then not called at
  // all, and the default result in its place is never looked at, since `!digits` decides first.
  bool digits = !s.empty();
  for (char c : s) digits = digits && c >= '0' && c <= '9';
  std::uint64_t magnitude = 0;
  auto [p, ec] = digits ? std::from_chars(s.data(), s.data() + s.size(), magnitude) : std::from_chars_result{};
  // The negative bound is one larger, as in a signed 64-bit integer. So `-9223372036854775808` is
  // still a whole number and gets the "from 0 up" message, while one further down gets "not a
  // whole number".
  const std::uint64_t max = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                     : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  // `ec` catches digits too long even for the unsigned type; the comparison with `max` catches
  // those that fit there but not in the signed range.
  if (!digits || ec != std::errc() || p != s.data() + s.size() || magnitude > max) {
    return std::unexpected(Error::usage(fmt::format("`--limit {}` is not a whole number", text)));
  }
  if (negative && magnitude != 0) return std::unexpected(Error::usage(fmt::format("`--limit {}` must be from 0 up", text)));
  return magnitude;
}

}  // namespace

std::expected<Search, Error> Search::parse(Cursor& c) {
  Search s;
  auto q = c.next_value("query");
  if (!q) return std::unexpected(q.error());
  s.query = std::move(*q);
  // Both spellings, `--limit 5` and `--limit=5`, go through `take_option`. When the option is
  // repeated, the last value wins, but every one of them must be valid.
  while (auto t = c.peek_text()) {
    if (*t == "--limit" || t->starts_with("--limit=")) {
      auto v = c.take_option("limit");
      if (!v) return std::unexpected(v.error());
      auto n = parse_limit(*v);
      if (!n) return std::unexpected(n.error());
      s.limit = *n;
    } else {
      return std::unexpected(unknown_option(*t, "search"));
    }
  }
  return s;
}

Outcome Search::run(runner::Runner& r) const {
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  json::Value p = notes::texts({{"query", query}});
  // Without `--limit` the key is left out rather than sent as 0, so an explicit 0 stays distinct
  // from no limit given.
  if (limit) p["limit"] = *limit;
  return engine_result((*ctx)->run("search", p));
}

void Search::render(const json::Value& r, std::string& out) const {
  const auto& hits = list(r, "hits");
  if (hits.empty()) return line(out, "no hits");
  for (const auto& hit : hits) {
    // The score has two decimals, and a hit without one shows `0.00`. Its snippets follow,
    // indented below the path.
    line(out, fmt::format("{}  ({:.2f})", text_field(hit, "path"), score(hit, "score")));
    for (const auto& s : list(hit, "snippets")) {
      line(out, fmt::format("    {}: {}", count_field(s, "line"), text_field(s, "text")));
    }
  }
}

// read

std::expected<Read, Error> Read::parse(Cursor& c) {
  auto p = path_argument(c);
  if (!p) return std::unexpected(p.error());
  return Read{std::move(*p)};
}

Outcome Read::run(runner::Runner& r) const {
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  return engine_result((*ctx)->run("note.read", notes::texts({{"path", path}})));
}

void Read::render(const json::Value& r, std::string& out) const {
  out += text_field(r, "content");
  // An empty note prints nothing at all, not even a line feed. Other content gets one only if it
  // does not already end with it.
  if (!out.empty() && out.back() != '\n') out += '\n';
}

// write

std::expected<Write, Error> Write::parse(Cursor& c) {
  auto p = path_argument(c);
  if (!p) return std::unexpected(p.error());
  // The confirmation must be the argument right after the path. A missing one and any other word
  // give the same usage error, so nothing is replaced without an explicit yes.
  auto confirm = c.next();
  if (!confirm || (*confirm != "--yes" && *confirm != "-y")) {
    return std::unexpected(Error::usage(fmt::format("`write {}` replaces the whole note: pass `--yes`", *p)));
  }
  return Write{std::move(*p)};
}

Outcome Write::run(runner::Runner& r) const {
  // The input is fetched before the call is set up, so a failure to get it ends the command before
  // anything is asked to write.
  auto input = r.input();
  if (!input) return std::unexpected(input.error());
  auto call = r.call();
  if (!call) return std::unexpected(call.error());
  return notes::write(*call, path, *input);
}

void Write::render(const json::Value& r, std::string& out) const {
  line(out, fmt::format("{}: {}", flag(r, "changed") ? "written" : "unchanged", text_field(r, "path")));
}

// append

std::expected<Append, Error> Append::parse(Cursor& c) {
  auto p = path_argument(c);
  if (!p) return std::unexpected(p.error());
  return Append{std::move(*p)};
}

Outcome Append::run(runner::Runner& r) const {
  // Same order as in `Write::run`: without input, no call is made and the note is not touched.
  auto input = r.input();
  if (!input) return std::unexpected(input.error());
  auto call = r.call();
  if (!call) return std::unexpected(call.error());
  return notes::append(*call, path, *input);
}

void Append::render(const json::Value& r, std::string& out) const {
  line(out, fmt::format("appended {} bytes to {}{}", count_field(r, "appended_bytes"), text_field(r, "path"),
                        flag(r, "created") ? " (created)" : ""));
}

// links

std::expected<Links, Error> Links::parse(Cursor& c) {
  auto p = path_argument(c);
  if (!p) return std::unexpected(p.error());
  return Links{std::move(*p)};
}

Outcome Links::run(runner::Runner& r) const {
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  return engine_result((*ctx)->run("links.outgoing", notes::texts({{"path", path}})));
}

void Links::render(const json::Value& r, std::string& out) const {
  const auto& links = list(r, "links");
  if (links.empty()) return line(out, "no links");
  for (const auto& l : links) {
    // A link that lacks `resolved: true` shows `unresolved` in place of its destination, even if
    // the result carries a `to`.
    std::string_view to = flag(l, "resolved") ? text_field(l, "to") : std::string_view("unresolved");
    line(out, fmt::format("{} {} -> {}", text_field(l, "kind"), text_field(l, "target"), to));
    // The context gets its own indented line, left out when empty so that no blank line appears.
    if (auto ctx = text_field(l, "context"); !ctx.empty()) line(out, fmt::format("    {}", ctx));
  }
}

// backlinks

std::expected<Backlinks, Error> Backlinks::parse(Cursor& c) {
  Backlinks b;
  auto p = path_argument(c);
  if (!p) return std::unexpected(p.error());
  b.path = std::move(*p);
  while (auto t = c.peek_text()) {
    if (*t != "--unlinked") return std::unexpected(unknown_option(*t, "backlinks"));
    b.unlinked = true;
    // `peek_text` does not consume the argument, so without this step the loop would see the same
    // `--unlinked` forever. Repeating the option is harmless.
    c.advance();
  }
  return b;
}

Outcome Backlinks::run(runner::Runner& r) const {
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  // Unlinked mentions come from a separate helper that needs the context itself. Its result has a
  // different shape, which `render` has to match.
  if (unlinked) return notes::backlinks(**ctx, path);
  return engine_result((*ctx)->run("links.backlinks", notes::texts({{"path", path}})));
}

void Backlinks::render(const json::Value& r, std::string& out) const {
  // The same flag that chose the source in `run` chooses the key here: the total is under `linked`
  // with `--unlinked` and under `count` without it.
  line(out, fmt::format("{} backlinks", count_field(r, unlinked ? "linked" : "count")));
  for (const auto& l : list(r, "links")) {
    line(out, fmt::format("    {}: {}", text_field(l, "source"), text_field(l, "context")));
  }
  if (!unlinked) return;
  line(out, fmt::format("{} unlinked mentions", count_field(r, "unlinked_count")));
  for (const auto& h : list(r, "unlinked")) line(out, fmt::format("    {}", text_field(h, "path")));
}

// tags

std::expected<Tags, Error> Tags::parse(Cursor& c) {
  Tags t;
  // The prefix is optional and taken only when `peek_text` yields nothing. Otherwise the argument
  // stays on the cursor, unread here.
  if (c.remaining() && !c.peek_text()) {
    auto p = c.next_value("prefix");
    if (!p) return std::unexpected(p.error());
    t.prefix = std::move(*p);
  }
  return t;
}

Outcome Tags::run(runner::Runner& r) const {
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  json::Value p = json::Value::object();
  if (prefix) p["prefix"] = *prefix;
  // Without a prefix the command gets null, not the empty object held in `p`.
  return engine_result((*ctx)->run("tags.list", prefix ? p : json::Value()));
}

void Tags::render(const json::Value& r, std::string& out) const {
  const auto& tags = list(r, "tags");
  // No return is needed here: with an empty list the loop below does nothing.
  if (tags.empty()) line(out, "no tags");
  for (const auto& t : tags) tag_node(t, 0, out);
}

// daily

std::expected<Daily, Error> Daily::parse(Cursor& c) {
  Daily d;
  // The date is kept as the text given and is not checked at this point; with several `--date`
  // options the last one counts.
  while (auto t = c.peek_text()) {
    if (*t == "--date" || t->starts_with("--date=")) {
      auto v = c.take_option("date");
      if (!v) return std::unexpected(v.error());
      d.date = std::move(*v);
    } else {
      return std::unexpected(unknown_option(*t, "daily"));
    }
  }
  return d;
}

// Prefers the application when the runner has one and opens the vault's context only otherwise.
// Both ways run the same `daily.open`, but only the local one is sent the UTC offset.
Outcome Daily::run(runner::Runner& r) const {
  json::Value p = json::Value::object();
  if (date) p["date"] = *date;
  // The application resolves the day itself.
  if (auto* app = r.app()) return engine_result(app->run("daily.open", p));
  // Reached only when `app` gave null, so a failure to get the local context cannot get in the way
  // of a running application.
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  // The user's day, not the UTC day.
  p["utc_offset_minutes"] = commands::clock::local_utc_offset_minutes();
  return engine_result((*ctx)->run("daily.open", p));
}

void Daily::render(const json::Value& r, std::string& out) const {
  line(out, fmt::format("{}{}", text_field(r, "path"), flag(r, "created") ? " (created)" : ""));
}

}  // namespace cli::args
