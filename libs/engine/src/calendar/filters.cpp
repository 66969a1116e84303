/*
 * Keeps named calendar queries in one JSON file and answers the commands that list, save and
 * delete them. Listing goes through a lenient read that turns a failure into an empty list. Save
 * and delete instead take a strict read that stops on a file they could not rewrite faithfully,
 * change the list in memory and write the whole of it back. No list is held between calls, so
 * every command starts from the file.
 */
#include "calendar/filters.hpp"

#include <fmt/format.h>

#include "calendar/read.hpp"
#include "calendar/store.hpp"
#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "json/record.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::calendar::filters {

namespace {

// The list, an entry, its query, the filter, a list inside it, a word map.
constexpr std::size_t kFileDepth = 6;

// Inserts `name` before `query`, an order the ordered JSON type keeps. Both the file text and the
// command reply are built from this value.
json::OrderedValue ordered(const std::vector<SavedFilter>& list) {
  json::OrderedValue a = json::OrderedValue::array();
  for (const auto& f : list) {
    json::OrderedValue o = json::OrderedValue::object();
    o["name"] = f.name;
    o["query"] = ::calendar::query::to_ordered_json(f.query);
    a.push_back(std::move(o));
  }
  return a;
}

// Gives the whole list or nothing: a root that is not an array, or an entry without a readable
// `name` and `query`, yields nullopt. Duplicate names are not checked here.
std::optional<std::vector<SavedFilter>> decode(std::string_view text) {
  std::vector<SavedFilter> out;
  auto r = json::read_text(text, kFileDepth, [&](const json::View& v) {
    if (v.kind() != json::Kind::Array) return json::ReadResult(std::unexpected(json::invalid_type(v, "a sequence")));
    return json::read_list(v, [&](const json::View& e) -> json::ReadResult {
      SavedFilter f;
      auto er = json::read_record(e, "SavedFilter", {json::required("name", f.name), json::required("query", f.query)});
      // An entry joins the list only once both fields were read, so a half-filled filter never
      // gets in.
      if (er) out.push_back(std::move(f));
      return er;
    });
  });
  if (!r) return std::nullopt;
  return out;
}

// The list, or a failure when the file exists but does not read: a change
// must never replace it.
std::expected<std::vector<SavedFilter>, error::CommandError> list_for_change(Session& s) {
  auto bytes = s.vault.read(kPath);
  if (!bytes) {
    // Only a missing file counts as an empty list, which lets the first save create it. Any other
    // read error must stop the change.
    if (bytes.error().os_code() == ENOENT) return std::vector<SavedFilter>{};
    return std::unexpected(error::CommandError::make(
        "vault_error", fmt::format("vault: {} cannot be read, so it is left as it is: {}", kPath,
                                   bytes.error().message())));
  }
  if (bytes->size() > kMaxFileBytes)
    return std::unexpected(error::CommandError::make(
        "vault_error", fmt::format("vault: {} is over {} bytes, so it is left as it is", kPath, kMaxFileBytes)));
  auto list = decode(*bytes);
  if (!list)
    return std::unexpected(error::CommandError::make(
        "vault_error", fmt::format("vault: {} is not a valid list of saved filters, so it is left as it is", kPath)));
  return *list;
}

// Counts decoded characters, not bytes: "é" in UTF-8 is two bytes but adds one. Stepping at least
// one byte each time guarantees that the loop ends.
std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) pos += std::max<std::size_t>(1, text::decode_at(s, pos).len);
  return n;
}

// Goes through text because the ordered value has a different type from the `json::Value` a
// command returns.
json::Value listed(const std::vector<SavedFilter>& list) {
  auto text = json::write_compact(ordered(list));
  return text ? *json::parse(*text, kFileDepth + 1) : json::Value::array();
}

}  // namespace

std::string encode(const std::vector<SavedFilter>& list) {
  auto text = json::write_pretty(ordered(list));
  return text ? *text : std::string("[]");
}

std::vector<SavedFilter> saved_filters(Session& s) {
  auto bytes = s.vault.read(kPath);
  if (!bytes || bytes->size() > kMaxFileBytes) return {};
  return decode(*bytes).value_or(std::vector<SavedFilter>{});
}

// Measures the encoded text against the same limit the readers use, before touching the file, so a
// refused list leaves the old file in place. Exactly `kMaxFileBytes` still passes.
std::expected<void, error::CommandError> write(Session& s, const std::vector<SavedFilter>& list) {
  const std::string text = encode(list);
  if (text.size() > kMaxFileBytes)
    return std::unexpected(store::invalid(
        fmt::format("the saved filters would take {} bytes, the most allowed is {}", text.size(), kMaxFileBytes)));
  auto written = s.vault.write_private(kPath, text);
  if (!written) return std::unexpected(commands::command_error(error::from_vault(std::move(written.error()))));
  return {};
}

Result list(Session& s, const json::Value&) { return json::Value{{"filters", listed(saved_filters(s))}}; }

Result save(Session& s, const json::Value& params) {
  const std::string name(text::trim(params.value("name", std::string())));
  const std::size_t n = chars(name);
  // The name is already trimmed, so one made of blanks alone has length 0 and is refused.
  if (n < 1 || n > kMaxNameChars)
    return std::unexpected(store::invalid(fmt::format("the name must be 1 to {} characters", kMaxNameChars)));
  auto query = ::calendar::query::from_json(params.contains("query") ? params["query"] : json::Value::object());
  if (!query) return std::unexpected(store::invalid("bad query: " + query.error().text()));
  auto current = list_for_change(s);
  if (!current) return std::unexpected(current.error());
  auto& filters = *current;
  // Compares with the trimmed name, so saving " Work " replaces "Work". The match is exact, so
  // "work" would be a separate filter.
  auto it = std::find_if(filters.begin(), filters.end(), [&](const SavedFilter& f) { return f.name == name; });
  if (it != filters.end()) {
    *it = SavedFilter{name, *query};
  } else {
    // Only a new name meets this cap. With 100 filters stored, replacing one still works and keeps
    // its position, while a 101st name is refused.
    if (filters.size() >= kMaxFilters)
      return std::unexpected(store::invalid(fmt::format("at most {} saved filters", kMaxFilters)));
    filters.push_back(SavedFilter{name, *query});
  }
  if (auto w = write(s, filters); !w) return std::unexpected(w.error());
  return json::Value{{"saved", name}, {"count", filters.size()}};
}

Result delete_filter(Session& s, const json::Value& params) {
  const std::string given = params.value("name", std::string());
  const std::string name(text::trim(given));
  auto current = list_for_change(s);
  if (!current) return std::unexpected(current.error());
  auto& filters = *current;
  // Removes each entry with this name, so duplicates in a hand-edited file go together, whereas
  // `save` replaces just the first.
  const auto removed = std::erase_if(filters, [&](const SavedFilter& f) { return f.name == name; });
  // Returns before writing, so an unknown name leaves the file untouched. The message quotes the
  // name as it was given, before trimming.
  if (removed == 0)
    return std::unexpected(error::CommandError::make("not_found", fmt::format("no saved filter named `{}`", given)));
  if (auto w = write(s, filters); !w) return std::unexpected(w.error());
  return json::Value{{"deleted", name}, {"count", filters.size()}};
}

}  // namespace engine::calendar::filters
