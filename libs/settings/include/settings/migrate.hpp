// Settings files of older programs that a missing settings file may be
// imported from.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/error.hpp"

namespace quarn_settings::migrate {

template <class T>
struct LegacyFile {
  std::filesystem::path path;
  // The settings the file's bytes hold, or nothing when they cannot be
  // converted.
  std::function<std::optional<T>(std::string_view bytes)> convert;
};

// The legacy-file step of opening a store: the first file, in order, that
// can be read and converted gives the settings and its path. Files that
// cannot be read are skipped; at most 8 MiB of each is read.
template <class T>
std::optional<std::pair<T, std::filesystem::path>> import_legacy(const std::vector<LegacyFile<T>>& files);

namespace detail {
std::optional<std::string> read_legacy_bytes(const std::filesystem::path& path);
}

template <class T>
std::optional<std::pair<T, std::filesystem::path>> import_legacy(const std::vector<LegacyFile<T>>& files) {
  for (const LegacyFile<T>& f : files) {
    auto bytes = detail::read_legacy_bytes(f.path);
    if (!bytes || !f.convert) continue;
    if (auto settings = f.convert(*bytes)) return std::pair<T, std::filesystem::path>{std::move(*settings), f.path};
  }
  return std::nullopt;
}

}  // namespace quarn_settings::migrate
