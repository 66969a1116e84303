// The settings document: a format-preserving TOML document with a top-level
// integer `schema_version`, and the section-by-section reading that replaces
// only the bad top-level sections of a file by their defaults.
//
// None of these operations fails; `deserialize_sections` reports bad
// sections as values.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/record.hpp"
#include "settings/error.hpp"
#include "tomldoc/document.hpp"
#include "tomldoc/edit.hpp"

namespace quarn_settings {

// What the store needs of a settings type: its defaults, its writer to a
// TOML document (one top-level entry per section), and its reader from one,
// which reports a bad value as a failure carrying the keys that led to it.
//
//   quarn_settings::Codec<AppSettings> codec{
//       [] { return AppSettings{}; },
//       [](const AppSettings& s) { return s.to_toml(); },  // sections as inline tables
//       [](const tomldoc::Document& d) -> std::expected<AppSettings, json::ReadError> {
//         AppSettings s;
//         auto r = s.read(tomldoc::View(d.root()));  // json::read_record over the view
//         if (!r) return std::unexpected(r.error());
//         return s;
//       }};
template <class T>
struct Codec {
  std::function<T()> defaults;
  std::function<std::expected<tomldoc::Document, std::string>(const T&)> write;
  std::function<std::expected<T, json::ReadError>(const tomldoc::Document&)> read;
};

}  // namespace quarn_settings

namespace quarn_settings::document {

inline constexpr std::uint32_t kCurrentVersion = 1;

// An empty document whose only entry is `schema_version = {version}`.
tomldoc::Document new_document(std::uint32_t version);

// The top-level `schema_version` when it is an integer from 0 to 4294967295.
std::optional<std::uint32_t> schema_version(const tomldoc::Document& doc);

// Sets the top-level `schema_version`: a missing key is added among the
// top-level keys (before every section); a present value is replaced with
// its decoration.
void set_schema_version(tomldoc::Document& doc, std::uint32_t version);

inline std::string render(const tomldoc::Document& doc) { return doc.render(); }
inline void merge_tables(tomldoc::Item& existing, const tomldoc::Item& fresh) {
  tomldoc::merge_tables(existing, fresh);
}
inline void expand_inline_tables(tomldoc::Item& table) { tomldoc::expand_inline_tables(table); }

// The text of a section error: the reader's message, then a line "in `{}`"
// naming the dotted path of the failing value.
std::string section_message(const json::ReadError& e);

// Reads the settings one top-level entry at a time on top of the defaults'
// document: an entry whose reading fails keeps its defaults and yields a
// `SectionError`; `schema_version` is never a section.
template <class T>
std::pair<T, std::vector<error::SectionError>> deserialize_sections(const tomldoc::Document& doc,
                                                                    const Codec<T>& codec) {
  std::vector<error::SectionError> errors;
  auto base = codec.write(codec.defaults());
  if (!base) return {codec.defaults(), std::move(errors)};
  for (const tomldoc::Entry& e : doc.root().entries()) {
    if (e.key.name == "schema_version") continue;
    tomldoc::Document candidate = *base;
    candidate.root().set(e.key, e.item);
    auto read = codec.read(candidate);
    if (read) {
      base = std::move(candidate);
    } else {
      errors.push_back({e.key.name, section_message(read.error())});
    }
  }
  auto final_read = codec.read(*base);
  if (final_read) return {std::move(*final_read), std::move(errors)};
  return {codec.defaults(), std::move(errors)};
}

}  // namespace quarn_settings::document
