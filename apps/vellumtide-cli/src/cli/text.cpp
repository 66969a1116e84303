/*
 * Turns a command's JSON result into plain text by visiting the command and letting its `render`
 * append to one string. The renderers read the result through small accessors built on `member`,
 * so an unexpected shape gives a default and not an exception. The references and views they
 * return point into the result or into static values, so the result must outlive them.
 */
#include "cli/text.hpp"

#include <fmt/format.h>

#include "cli/output.hpp"

namespace cli::text {

namespace {

// Handed out by reference for absent keys, so it must not be a temporary.
const json::Value kNull;

}  // namespace

const json::Value& member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return kNull;
  auto it = v.find(key);
  return it == v.end() ? kNull : *it;
}

std::string_view text_field(const json::Value& v, std::string_view key) {
  const auto& m = member(v, key);
  return m.is_string() ? std::string_view(m.get_ref<const std::string&>()) : std::string_view();
}

std::uint64_t count_field(const json::Value& v, std::string_view key) { return output::count_of(member(v, key)); }

bool flag(const json::Value& v, std::string_view key) {
  const auto& m = member(v, key);
  return m.is_boolean() && m.get<bool>();
}

const json::Value& list(const json::Value& v, std::string_view key) {
  static const json::Value empty = json::Value::array();
  const auto& m = member(v, key);
  return m.is_array() ? m : empty;
}

double score(const json::Value& v, std::string_view key) {
  const auto& m = member(v, key);
  // Tested first so that values above the signed 64-bit maximum are read in full.
  if (m.is_number_unsigned()) return double(m.get<std::uint64_t>());
  if (m.is_number_integer()) return double(m.get<std::int64_t>());
  if (m.is_number_float()) return m.get<double>();
  return 0.0;
}

void line(std::string& out, std::string_view s) {
  out += s;
  out += '\n';
}

void json_text(const json::Value& r, std::string& out) {
  auto text = json::write_pretty(r);
  if (!text) {
    // If indenting fails, the compact form is tried; if that fails too, only the line feed is
    // added.
    auto compact = json::write_compact(r);
    out += compact ? *compact : std::string();
  } else if (out.empty()) {
    out = std::move(*text);  // a year's agenda is tens of megabytes: no copy
  } else {
    out += *text;
  }
  out += '\n';
}

void tag_node(const json::Value& node, std::size_t depth, std::string& out) {
  std::string indent(depth * 2, ' ');
  line(out, fmt::format("{}{} ({})", indent, text_field(node, "tag"), count_field(node, "count")));
  for (const auto& child : list(node, "children")) tag_node(child, depth + 1, out);
}

std::string render(const args::Command& command, const json::Value& result) {
  std::string out;
  std::visit([&](const auto& c) { c.render(result, out); }, command);
  return out;
}

}  // namespace cli::text
