// TEMPORARY stand-in for the session configuration until the real record
// (engine/prefs/config.hpp) lands; it carries only the fields the session
// reads today, with their defaults. Delete this file on that merge and
// include the real header from session.hpp instead.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"

namespace engine::prefs::files_config {

enum class LinkFormat { Wikilink, Markdown };
enum class LinkPath { Shortest, Relative, Absolute };
enum class DeletedFiles { Trash, Permanent };

struct FilesConfig {
  std::uint32_t max_attachment_mib = 64;
  std::string new_note_folder;
  LinkFormat link_format = LinkFormat::Wikilink;
  LinkPath link_path = LinkPath::Shortest;
  DeletedFiles deleted_files = DeletedFiles::Trash;
  bool show_hidden_files = false;

  std::string link_text(std::string_view holder, std::string_view target,
                        const std::optional<std::string>& display = std::nullopt) const;
  bool operator==(const FilesConfig&) const = default;
};

}  // namespace engine::prefs::files_config

namespace engine::prefs::lint_config {
struct LintConfig {
  bool enabled = true;
  bool fix_on_save = false;
  bool operator==(const LintConfig&) const = default;
};
}  // namespace engine::prefs::lint_config

namespace engine::prefs::knowledge_config {
struct KnowledgeConfig {
  std::vector<std::string> excluded;
  bool operator==(const KnowledgeConfig&) const = default;
};
}  // namespace engine::prefs::knowledge_config

namespace engine::prefs::config {

struct SessionConfig {
  std::string daily_folder = "Daily";
  std::string daily_format = "YYYY-MM-DD";
  std::optional<std::string> daily_template;
  std::string templates_folder = "Templates";
  std::string attachment_folder = "Attachments";
  std::string calendar_folder = "Calendar";
  files_config::FilesConfig files;
  knowledge_config::KnowledgeConfig knowledge;
  lint_config::LintConfig lint;
  bool update_links_on_rename = true;
  std::string theme = "catppuccin-mocha";

  static SessionConfig make_default() { return {}; }
  std::expected<void, error::Error> validate() const;
  bool operator==(const SessionConfig&) const = default;
};

}  // namespace engine::prefs::config
