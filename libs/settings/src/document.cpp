/*
 * Reads and stamps the `schema_version` key at a document's root, and adds the dotted path to a
 * section's error message when there is one.
 */
#include "settings/document.hpp"

#include <fmt/format.h>

namespace quarn_settings::document {

tomldoc::Document new_document(std::uint32_t version) {
  tomldoc::Document doc;
  set_schema_version(doc, version);
  return doc;
}

std::optional<std::uint32_t> schema_version(const tomldoc::Document& doc) {
  const tomldoc::Item* v = doc.root().get("schema_version");
  if (!v) return std::nullopt;
  auto n = v->as_integer();
  // A value outside 32 bits counts as no version; narrowed instead, 4294967296 would wrap to 0 and
  // look like version 0.
  if (!n || *n < 0 || *n > 4294967295LL) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

void set_schema_version(tomldoc::Document& doc, std::uint32_t version) {
  doc.root().set("schema_version", tomldoc::Item::integer(version));
}

std::string section_message(const json::ReadError& e) {
  std::string path = e.dotted_path();
  if (path.empty()) return e.message;
  return fmt::format("{}\nin `{}`\n", e.message, path);
}

}  // namespace quarn_settings::document
