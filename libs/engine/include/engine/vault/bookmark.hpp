// One starred file or heading, identified by (path, heading). The bookmark
// list itself (reading, checks, saving) belongs to the bookmarks module.
#pragma once

#include <optional>
#include <string>

namespace engine::vault::bookmarks {

struct Bookmark {
  std::string path;
  std::optional<std::string> heading;
  std::optional<std::string> title;
  bool operator==(const Bookmark&) const = default;
};

}  // namespace engine::vault::bookmarks
