// TEMPORARY weak definitions of the operations the bookmarks and folders
// modules implement, so the session links before those modules land. Their
// real (strong) definitions replace these; delete this file when they merge.
#include "engine/vault/session.hpp"

namespace engine::vault::session {

__attribute__((weak)) std::expected<std::vector<bookmarks::Bookmark>, error::Error> Session::bookmarks() const {
  return std::vector<bookmarks::Bookmark>{};
}

__attribute__((weak)) std::expected<void, error::Error> Session::validate_bookmark_target(
    std::string_view, const std::optional<std::string>&, const std::optional<std::string>&) const {
  return {};
}

__attribute__((weak)) std::expected<void, error::Error> Session::save_bookmarks(const std::vector<bookmarks::Bookmark>&) {
  return {};
}

__attribute__((weak)) std::expected<notes::RenameReport, error::Error> Session::rename_folder(std::string_view from,
                                                                                             std::string_view,
                                                                                             bool) {
  return std::unexpected(error::Error::invalid_path(from));
}

}  // namespace engine::vault::session
