// Frontmatter reader and in-place edits on arbitrary bytes: no crash, no
// hang, and every edit leaves the bytes outside the block's body unchanged.
//
// Input layout: one byte selecting key and value lengths, then key, value and
// the note text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/frontmatter.hpp"
#include "markdown/frontmatter_edit.hpp"
#include "markdown/props.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fm = markdown::frontmatter;
namespace edit = markdown::frontmatter::frontmatter_edit;
namespace yaml = markdown::frontmatter::yaml;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The bytes before the old body and after it survive in `out`.
void check_outside_body(std::string_view note, const yaml::Located& where, std::string_view out) {
  check(out.substr(0, where.body.start) == note.substr(0, where.body.start));
  std::string_view tail = note.substr(where.body.end);
  check(out.size() >= where.body.start + tail.size());
  check(out.substr(out.size() - tail.size()) == tail);
}

void check_edits(std::string_view note, std::string_view key, std::string_view value) {
  auto where = yaml::locate(note);

  auto set = edit::set_key(note, key, value);
  if (set) {
    if (where) {
      check_outside_body(note, *where, *set);
    } else {
      check(set->size() >= note.size() && set->substr(set->size() - note.size()) == note);
    }
    // The key now reads back with the value text. Keys come from JSON
    // texts, so only UTF-8 keys are held to this: a key that starts with a
    // stray continuation byte puts its line off a character boundary.
    if (text::is_utf8(key)) {
      auto raw = edit::value_raw(*set, key);
      check(raw.has_value());
      if (!text::trim(value).empty()) check(*raw == text::trim(value));
    }
  }

  std::string removed = edit::remove_key(note, key);
  if (where) {
    check_outside_body(note, *where, removed);
  } else {
    check(removed == note);
  }

  auto renamed = edit::rename_key(note, key, "renamed");
  check(renamed.has_value());
  if (where) {
    check_outside_body(note, *where, *renamed);
  } else {
    check(*renamed == note);
  }

  (void)edit::value_raw(note, key);
}

void check_reader(std::string_view note) {
  auto where = yaml::locate(note);
  auto parsed = yaml::parse(note);
  check(where.has_value() == parsed.has_value());
  if (!parsed) return;
  check(parsed->range == where->block);
  check(parsed->raw == note.substr(0, where->block.end));
  for (const auto& [key, value] : parsed->entries) {
    (void)edit::value::infer_type(key, edit::value::from_yaml_value(value));
  }
}

// A rendered property reads back as the same property.
void check_render_round_trip(std::string_view s) {
  if (!text::is_utf8(s)) return;
  auto v = edit::value::PropValue::text(std::string(s));
  auto back = edit::value::from_yaml_value(yaml::parse_scalar(v.render()));
  check(back == v);

  // The same text cut at '|' into list items.
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = s.find('|', start);
    items.emplace_back(s.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  auto list = edit::value::PropValue::list(items);
  check(edit::value::from_yaml_value(yaml::parse_scalar(list.render())) == list);
}

void check_number_round_trip(std::string_view bytes) {
  if (bytes.size() < sizeof(double)) return;
  double x;
  std::memcpy(&x, bytes.data(), sizeof x);
  if (!std::isfinite(x)) return;
  auto back = yaml::parse_scalar(edit::value::render_number(x));
  const auto* n = back.get_if<yaml::Value::Number>();
  check(n != nullptr && std::memcmp(&n->value, &x, sizeof x) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t key_len = (static_cast<unsigned char>(in[0]) & 0x0F);
  std::size_t value_len = (static_cast<unsigned char>(in[0]) >> 4) * 2;
  in.remove_prefix(1);
  key_len = std::min(key_len, in.size());
  std::string_view key = in.substr(0, key_len);
  in.remove_prefix(key_len);
  value_len = std::min(value_len, in.size());
  std::string_view value = in.substr(0, value_len);
  std::string_view note = in.substr(value_len);

  check_reader(note);
  check_edits(note, key, value);
  (void)yaml::parse_scalar(note);
  check_render_round_trip(value);
  check_number_round_trip(value);
  (void)fm::frontmatter_edit::types_json::parse_types_json(note);
  return 0;
}
