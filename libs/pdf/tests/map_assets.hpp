// An asset source over two maps, target to image bytes and target to note
// text, for the tests and benchmarks of the export.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/opts.hpp"

namespace map_assets {

struct MapAssets final : pdf::opts::AssetSource {
  std::map<std::string, std::string, std::less<>> images, notes;

  std::optional<std::string> image(std::string_view t) override { return find(images, t); }
  std::optional<std::string> embedded_note(std::string_view t) override { return find(notes, t); }

 private:
  static std::optional<std::string> find(const std::map<std::string, std::string, std::less<>>& m, std::string_view t) {
    auto it = m.find(t);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace map_assets
