#include "cli/args.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "cli/args/cursor.hpp"
#include "cli/commands/meta.hpp"
#include "text/utf8.hpp"
#include "text/ascii.hpp"

namespace cli::args {

namespace {

using error::Error;
using cursor::Cursor;
using Result = std::expected<Command, Error>;

std::string hinted(std::string message) {
  message += "; ";
  message += commands::meta::HINT;
  return message;
}

Error unknown_option(std::string_view text, std::string_view sub) {
  return Error::usage(hinted(fmt::format("unknown option `{}` for `{}`", text, sub)));
}

std::expected<std::uint64_t, Error> parse_limit(const std::string& text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  bool digits = !s.empty();
  for (char c : s) digits = digits && c >= '0' && c <= '9';
  std::uint64_t magnitude = 0;
  auto [p, ec] = digits ? std::from_chars(s.data(), s.data() + s.size(), magnitude) : std::from_chars_result{};
  const std::uint64_t max = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                     : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  if (!digits || ec != std::errc() || p != s.data() + s.size() || magnitude > max) {
    return std::unexpected(Error::usage(fmt::format("`--limit {}` is not a whole number", text)));
  }
  if (negative && magnitude != 0) return std::unexpected(Error::usage(fmt::format("`--limit {}` must be from 0 up", text)));
  return magnitude;
}

// Decimal notation with an optional exponent, or inf/infinity/nan in any
// case; nothing else (no hex, no leading or trailing space).
bool float_syntax(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  const std::string lower = text::ascii_lower(s);
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::expected<float, Error> parse_margin(const std::string& text) {
  if (!float_syntax(text)) return std::unexpected(Error::usage(fmt::format("`--margin-mm {}` is not a number", text)));
  // strtof rounds correctly to the nearest float and gives 0 or inf when
  // out of range, which the positivity check then refuses.
  float v = std::strtof(text.c_str(), nullptr);
  if (!(v > 0.0f) || std::isinf(v)) {
    return std::unexpected(Error::usage(fmt::format("`--margin-mm {}` must be a positive number of millimetres", text)));
  }
  return v;
}

std::expected<json::Value, Error> parse_params(const std::string& raw) {
  if (!text::is_utf8(raw)) return std::unexpected(Error::usage("the JSON params are not valid UTF-8"));
  auto v = json::parse(raw, 127);
  if (!v) return std::unexpected(Error::usage(fmt::format("the JSON params do not parse: {}", v.error().message)));
  const char* found = nullptr;
  if (v->is_boolean()) found = "a boolean";
  else if (v->is_number()) found = "a number";
  else if (v->is_string()) found = "a string";
  else if (v->is_array()) found = "an array";
  if (found) return std::unexpected(Error::usage(fmt::format("the JSON params must be an object or null, found {}", found)));
  return std::move(*v);
}

Result parse_search(Cursor& c) {
  Search s;
  auto q = c.next_value("query");
  if (!q) return std::unexpected(q.error());
  s.query = std::move(*q);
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

Result parse_write(Cursor& c) {
  auto p = c.next_value("path");
  if (!p) return std::unexpected(p.error());
  auto confirm = c.next();
  if (!confirm || (*confirm != "--yes" && *confirm != "-y")) {
    return std::unexpected(Error::usage(fmt::format("`write {}` replaces the whole note: pass `--yes`", *p)));
  }
  return Write{std::move(*p)};
}

Result parse_backlinks(Cursor& c) {
  Backlinks b;
  auto p = c.next_value("path");
  if (!p) return std::unexpected(p.error());
  b.path = std::move(*p);
  while (auto t = c.peek_text()) {
    if (*t != "--unlinked") return std::unexpected(unknown_option(*t, "backlinks"));
    b.unlinked = true;
    c.advance();
  }
  return b;
}

Result parse_tags(Cursor& c) {
  Tags t;
  if (c.remaining() && !c.peek_text()) {
    auto p = c.next_value("prefix");
    if (!p) return std::unexpected(p.error());
    t.prefix = std::move(*p);
  }
  return t;
}

Result parse_daily(Cursor& c) {
  Daily d;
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

Result parse_template(Cursor& c) {
  auto action = c.next_value("template action");
  if (!action) return std::unexpected(action.error());
  if (*action == "list") return Template{TemplateList{}};
  if (*action == "new") {
    auto tpl = c.next_value("template");
    if (!tpl) return std::unexpected(tpl.error());
    auto path = c.next_value("path");
    if (!path) return std::unexpected(path.error());
    return Template{TemplateNew{std::move(*tpl), std::move(*path)}};
  }
  if (*action == "insert") {
    auto path = c.next_value("path");
    if (!path) return std::unexpected(path.error());
    auto tpl = c.next_value("template");
    if (!tpl) return std::unexpected(tpl.error());
    return Template{TemplateInsert{std::move(*path), std::move(*tpl)}};
  }
  return std::unexpected(Error::usage(
      hinted(fmt::format("unknown `template` action `{}`: expected `list`, `new` or `insert`", *action))));
}

Result parse_run(Cursor& c) {
  Run r;
  auto id = c.next_value("command id");
  if (!id) return std::unexpected(id.error());
  r.id = std::move(*id);
  if (auto t = c.peek_text()) return std::unexpected(unknown_option(*t, "run"));
  if (auto raw = c.next()) {
    auto p = parse_params(*raw);
    if (!p) return std::unexpected(p.error());
    r.params = std::move(*p);
  }
  return r;
}

Result parse_export(Cursor& c) {
  auto format = c.next_value("export format");
  if (!format) return std::unexpected(format.error());
  if (*format == "pdf") {
    Pdf p;
    auto path = c.next_value("path");
    if (!path) return std::unexpected(path.error());
    p.path = std::move(*path);
    while (auto t = c.peek_text()) {
      if (*t == "--out") {
        auto v = c.take_option("out");
        if (!v) return std::unexpected(v.error());
        p.out = std::move(*v);
      } else if (*t == "--page") {
        auto v = c.take_option("page");
        if (!v) return std::unexpected(v.error());
        p.page = std::move(*v);
      } else if (*t == "--margin-mm") {
        auto v = c.take_option("margin-mm");
        if (!v) return std::unexpected(v.error());
        auto m = parse_margin(*v);
        if (!m) return std::unexpected(m.error());
        p.margin_mm = *m;
      } else if (*t == "--print") {
        p.print = true;
        c.advance();
      } else {
        return std::unexpected(unknown_option(*t, "export pdf"));
      }
    }
    return Export{std::move(p)};
  }
  if (*format == "whiteboard") {
    Whiteboard w;
    auto path = c.next_value("whiteboard path");
    if (!path) return std::unexpected(path.error());
    w.path = std::move(*path);
    while (auto t = c.peek_text()) {
      if (*t != "--out") return std::unexpected(unknown_option(*t, "export whiteboard"));
      auto v = c.take_option("out");
      if (!v) return std::unexpected(v.error());
      w.out = std::move(*v);
    }
    return Export{std::move(w)};
  }
  return std::unexpected(Error::usage(
      hinted(fmt::format("unknown `export` format `{}`: only `pdf` and `whiteboard` are implemented", *format))));
}

Result parse_control(Cursor& c) {
  auto action = c.next_value("action");
  if (!action) return std::unexpected(action.error());
  if (*action == "ping") return ControlPing{};
  return std::unexpected(Error::usage(fmt::format("unknown control action `{}`: the only action is `ping`", *action)));
}

Result parse_mcp(Cursor& c) {
  Mcp m;
  while (auto t = c.peek_text()) {
    if (*t == "--write") m.write = true;
    else if (*t == "--allow-delete") m.allow_delete = true;
    else if (*t == "--via-control") m.via_control = true;
    else return std::unexpected(unknown_option(*t, "mcp"));
    c.advance();
  }
  return m;
}

Result parse_subcommand(std::string_view word, Cursor& c) {
  if (word == "info") return Info{};
  if (word == "search") return parse_search(c);
  if (word == "write") return parse_write(c);
  if (word == "read" || word == "append" || word == "links") {
    auto p = c.next_value("path");
    if (!p) return std::unexpected(p.error());
    if (word == "read") return Read{std::move(*p)};
    if (word == "append") return Append{std::move(*p)};
    return Links{std::move(*p)};
  }
  if (word == "backlinks") return parse_backlinks(c);
  if (word == "tags") return parse_tags(c);
  if (word == "daily") return parse_daily(c);
  if (word == "template") return parse_template(c);
  if (word == "commands") return Commands{};
  if (word == "run") return parse_run(c);
  if (word == "export") return parse_export(c);
  if (word == "doctor") return Doctor{};
  if (word == "control") return parse_control(c);
  if (word == "mcp") return parse_mcp(c);
  if (word == "help") return Help{};
  return std::unexpected(Error::usage(hinted(fmt::format("unknown command `{}`", word))));
}

}  // namespace

bool json_anywhere(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--json") return true;
  }
  return false;
}

bool is_forwarded(const Command& command) {
  if (const auto* t = std::get_if<Template>(&command)) return !std::holds_alternative<TemplateList>(t->action);
  return std::holds_alternative<Write>(command) || std::holds_alternative<Append>(command) ||
         std::holds_alternative<Daily>(command) || std::holds_alternative<Run>(command) ||
         std::holds_alternative<Export>(command);
}

std::expected<Cli, Error> Cli::parse(const std::vector<std::string>& args) {
  if (args.size() > kMaxArgs) return std::unexpected(Error::usage(fmt::format("{} arguments, the maximum is {}", args.size(), kMaxArgs)));
  Cli cli;
  Cursor c(args);
  while (c.remaining()) {
    const std::string& a = c.current();
    if (a == "-" || a.empty() || text::decode_lossy(a).front() != '-') break;
    if (!text::is_utf8(a)) return std::unexpected(Error::usage("the option is not valid UTF-8"));
    if (a == "-h" || a == "--help") {
      cli.command = Help{};
      return cli;
    }
    if (a == "-V" || a == "--version") {
      cli.command = Version{};
      return cli;
    }
    if (a == "--") {
      c.advance();
      break;
    }
    if (a == "--json") {
      cli.json = true;
      c.advance();
      continue;
    }
    if (a == "--vault") {
      c.advance();
      auto v = c.next();
      if (!v) return std::unexpected(Error::usage("`--vault` is missing"));
      cli.vault = std::move(*v);
      continue;
    }
    return std::unexpected(Error::usage(hinted(fmt::format("unknown option `{}`", a))));
  }
  auto word = c.next();
  if (!word) return std::unexpected(Error::usage(hinted("no command given")));
  auto command = parse_subcommand(text::decode_lossy(*word), c);
  if (!command) return std::unexpected(command.error());
  if (c.remaining()) {
    return std::unexpected(Error::usage(hinted(fmt::format("unexpected argument `{}`", text::decode_lossy(c.current())))));
  }
  cli.command = std::move(*command);
  return cli;
}

}  // namespace cli::args
