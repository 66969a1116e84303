// TEMPORARY: goes with config_standin.hpp.
#include "engine/vault/config_standin.hpp"

#include <vector>

namespace engine::prefs::files_config {

namespace {
// "a/b" gives "a" and "b", and an empty string gives one empty piece, so the result always has an
// element. The pieces are views into `s` and must not outlive it.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto slash = s.find('/', start);
    out.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}
}  // namespace

std::string FilesConfig::link_text(std::string_view holder, std::string_view target,
                                   const std::optional<std::string>& display) const {
  auto slash = target.rfind('/');
  std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
  std::string_view stem = name.size() >= 3 && name.ends_with(".md") ? name.substr(0, name.size() - 3) : name;
  std::string path;
  if (link_path == LinkPath::Shortest) {
    path = name;
  } else if (link_path == LinkPath::Absolute) {
    path = target;
  } else {
    // The path is made relative to the holder's folder: from "a/b/n.md" to "a/c/t.md" one segment
    // is shared, one ".." leaves "b", and the result is "../c/t.md".
    auto hslash = holder.rfind('/');
    std::vector<std::string_view> folder =
        hslash == std::string_view::npos ? std::vector<std::string_view>{} : split(holder.substr(0, hslash));
    auto segs = split(target);
    std::size_t shared = 0;
    while (shared < folder.size() && shared < segs.size() && folder[shared] == segs[shared]) ++shared;
    // The target's last segment is never counted as shared, or the path could lose its name: from
    // "a/b/n.md" to "a/b" the count drops from 2 to 1 and gives "../b".
    if (segs.size() >= 1) shared = std::min(shared, segs.size() - 1);
    std::vector<std::string> parts;
    for (std::size_t i = shared; i < folder.size(); ++i) parts.push_back("..");
    for (std::size_t i = shared; i < segs.size(); ++i) parts.emplace_back(segs[i]);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) path.push_back('/');
      path += parts[i];
    }
  }
  if (link_format == LinkFormat::Wikilink) {
    // A wikilink drops a final ".md", and a display text equal to what remains is left out as it
    // would add nothing.
    std::string w = link_path == LinkPath::Shortest ? std::string(stem)
                    : (path.size() >= 3 && path.ends_with(".md")) ? path.substr(0, path.size() - 3)
                                                                  : path;
    if (!display || *display == w) return "[[" + w + "]]";
    return "[[" + w + "|" + *display + "]]";
  }
  // A bare space would end a Markdown link destination, so "my note.md" becomes "my%20note.md".
  std::string dest;
  for (char c : path) {
    if (c == ' ') dest += "%20";
    else dest.push_back(c);
  }
  return "[" + (display ? *display : std::string(stem)) + "](" + dest + ")";
}

}  // namespace engine::prefs::files_config

namespace engine::prefs::config {

std::expected<void, error::Error> SessionConfig::validate() const {
  if (files.max_attachment_mib < 1 || files.max_attachment_mib > 4096) {
    return std::unexpected(error::Error::config("files.max_attachment_mib must be from 1 to 4096"));
  }
  return {};
}

}  // namespace engine::prefs::config
