/*
 * Decides whether a path may be used as a folder setting inside the vault. The test is purely
 * textual and treats both kinds of slash as separators; nothing is looked up on disk.
 */
#include "engine/prefs/folder_rule.hpp"

#include <fmt/format.h>

#include "text/ascii.hpp"

namespace engine::prefs::config {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Calls `f` on every segment, `\` counting as `/`; empty segments included.
template <class F>
bool any_segment(std::string_view path, F&& f) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (f(path.substr(start, i - start))) return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

// An empty path passes, so callers that need a real folder must test for that themselves.
std::expected<void, std::string> check_folder_path(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    return std::unexpected(fmt::format("`{}` is absolute", path));
  }
  // A first segment such as `C:` marks a Windows drive, so `C:/notes` is refused on every
  // platform.
  std::string_view first = path.substr(0, path.find_first_of("/\\"));
  if (first.size() == 2 && is_ascii_letter(first[0]) && first[1] == ':') {
    return std::unexpected(fmt::format("`{}` is absolute", path));
  }
  // Whole segments are compared, so `a/../b` is refused while `a..b` passes.
  if (any_segment(path, [](std::string_view s) { return s == ".."; })) {
    return std::unexpected(fmt::format("`{}` may not contain `..`", path));
  }
  if (any_segment(path, [](std::string_view s) {
        return ::text::ascii_iequals(s, ".vellumtide") || ::text::ascii_iequals(s, ".obsidian");
      })) {
    return std::unexpected(fmt::format("`{}` uses a reserved folder", path));
  }
  return {};
}

}  // namespace engine::prefs::config
