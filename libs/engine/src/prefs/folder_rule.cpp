#include "engine/prefs/folder_rule.hpp"

#include <fmt/format.h>

namespace engine::prefs::config {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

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

std::expected<void, std::string> check_folder_path(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    return std::unexpected(fmt::format("`{}` is absolute", path));
  }
  std::string_view first = path.substr(0, path.find_first_of("/\\"));
  if (first.size() == 2 && is_ascii_letter(first[0]) && first[1] == ':') {
    return std::unexpected(fmt::format("`{}` is absolute", path));
  }
  if (any_segment(path, [](std::string_view s) { return s == ".."; })) {
    return std::unexpected(fmt::format("`{}` may not contain `..`", path));
  }
  if (any_segment(path, [](std::string_view s) {
        return equals_ascii_nocase(s, ".vellumtide") || equals_ascii_nocase(s, ".obsidian");
      })) {
    return std::unexpected(fmt::format("`{}` uses a reserved folder", path));
  }
  return {};
}

}  // namespace engine::prefs::config
