/*
 * Fingerprints note text, adds text at the end of a note or below a heading, and converts parsed
 * frontmatter values to JSON. The functions keep no state and return new values, leaving their
 * inputs untouched.
 */
#include "mcp/calls/text.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace mcp::calls::text {

namespace yaml = markdown::frontmatter::yaml;

std::string content_hash(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  // FNV-1a over the bytes: XOR first, then multiply, wrapping modulo 2^64. The bytes are taken as
  // unsigned so that those above 127 are not sign-extended. Empty text gives the start value,
  // `cbf29ce484222325`.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return fmt::format("{:016x}", h);
}

std::string join_append(std::string_view current, std::string_view addition) {
  std::string out;
  out.reserve(current.size() + addition.size() + 3);
  // Leaves one blank line between old and new: `a` and `b` give `a\n\nb\n`, and so do `a\n` and
  // `b`. An empty current gets no leading blank line.
  if (!current.empty()) {
    out.append(current);
    if (!current.ends_with('\n')) out.push_back('\n');
    out.push_back('\n');
  }
  out.append(addition);
  if (!addition.ends_with('\n')) out.push_back('\n');
  return out;
}

namespace {

std::string_view strip_hashes(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == '#') ++i;
  return ::text::trim(s.substr(i));
}

}  // namespace

std::expected<std::string, call::ToolError> insert_under_heading(std::string_view current, std::string_view heading,
                                                                 std::string_view addition) {
  // Hashes are dropped on both sides of the comparison, so `Tasks` and `## Tasks` find the same
  // heading and its level plays no part; the first match wins.
  const std::string_view wanted = strip_hashes(::text::trim(heading));
  if (!wanted.empty()) {
    std::size_t pos = 0;
    while (pos < current.size()) {
      std::size_t nl = current.find('\n', pos);
      std::size_t next = nl == std::string_view::npos ? current.size() : nl + 1;
      std::string_view trimmed = ::text::trim(current.substr(pos, next - pos));
      if (!trimmed.empty() && trimmed.front() == '#' && ::text::ascii_iequals(strip_hashes(trimmed), wanted)) {
        std::string out;
        out.reserve(current.size() + addition.size() + 4);
        out.append(current.substr(0, next));
        // Makes a blank line after the heading, or ends the heading line itself when it closes the
        // note without a line feed.
        out.push_back('\n');
        out.append(addition);
        if (!addition.ends_with('\n')) out.push_back('\n');
        if (next < current.size()) {
          out.push_back('\n');
          out.append(current.substr(next));
        }
        return out;
      }
      pos = next;
    }
  }
  return std::unexpected(call::ToolError::make("not_found", fmt::format("no heading `{}` in the note", wanted)));
}

json::Value yaml_value(const yaml::Value& value) {
  if (const auto* b = value.get_if<yaml::Value::Bool>()) return b->value;
  if (const auto* n = value.get_if<yaml::Value::Number>()) {
    if (std::isfinite(n->value)) return n->value;
    // JSON cannot express infinity or NaN, so they become null.
    return nullptr;
  }
  if (const auto* list = value.get_if<yaml::Value::List>()) {
    json::Value out = json::Value::array();
    for (const auto& item : list->items) out.push_back(yaml_value(item));
    return out;
  }
  if (const auto* t = value.get_if<yaml::Value::Text>()) return t->text;
  if (const auto* d = value.get_if<yaml::Value::Date>()) return d->text;
  if (const auto* r = value.get_if<yaml::Value::Raw>()) return r->text;
  return nullptr;
}

}  // namespace mcp::calls::text
