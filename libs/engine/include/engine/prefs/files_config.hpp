// The file and link settings of the session configuration (`files` key),
// and the link text they select. `max_attachment_mib`'s bound (1..=4096) is
// checked and repaired by `SessionConfig`, not here; this record checks only
// `new_note_folder`. A plain value: copies are deep, equality field by field.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"
#include "tomldoc/item.hpp"

namespace engine::prefs::files_config {

// Stored as the lower-case words "wikilink", "markdown".
enum class LinkFormat { Wikilink, Markdown };
// "shortest", "relative", "absolute".
enum class LinkPath { Shortest, Relative, Absolute };
// "trash", "permanent".
enum class DeletedFiles { Trash, Permanent };

std::string_view word(LinkFormat v);
std::string_view word(LinkPath v);
std::string_view word(DeletedFiles v);

struct FilesConfig {
  std::uint32_t max_attachment_mib = 64;
  std::string new_note_folder;  // empty: the vault root
  LinkFormat link_format = LinkFormat::Wikilink;
  LinkPath link_path = LinkPath::Shortest;
  DeletedFiles deleted_files = DeletedFiles::Trash;
  bool show_hidden_files = false;

  // "files.new_note_folder: {folder rule message}" as a `config` error.
  std::expected<void, error::Error> validate() const;
  // Clears a bad `new_note_folder` (one note); touches nothing else.
  std::vector<std::string> repair();

  // The text of a link from the note `holder` to `target` (both
  // vault-relative), labelled `display` when given, in the form and path
  // style of `link_format` and `link_path`. Pure text work: never looks at
  // the vault, never fails.
  std::string link_text(std::string_view holder, std::string_view target,
                        std::optional<std::string_view> display = std::nullopt) const;

  bool operator==(const FilesConfig&) const = default;
};

json::ReadResult read(const json::View& v, FilesConfig& out);  // "struct FilesConfig"
tomldoc::Item to_toml(const FilesConfig& c);                   // inline table, field order
json::Value to_json(const FilesConfig& c);

}  // namespace engine::prefs::files_config
