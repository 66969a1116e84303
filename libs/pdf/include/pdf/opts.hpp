// What a caller hands to one PDF export besides the note text: the options
// (`ExportOptions`, with its font files), and the interface through which the
// layout asks for images and embedded notes (`AssetSource`).
//
// Font files are shared read-only buffers: copying the options or the font
// set shares them and copies no font bytes. `sanitised` is the only check of
// the options and never changes the caller's value.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/error.hpp"

namespace pdf::opts {

inline constexpr std::size_t kMaxFontBytes = 2097152;  // 2 MiB per font file

// A shared, read-only byte buffer, either owned or borrowed from data that
// lives as long as the program.
class SharedBytes {
 public:
  SharedBytes() = default;
  static SharedBytes copy(std::string_view bytes);
  static SharedBytes of_static(std::string_view bytes);

  std::string_view view() const { return view_; }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  // True when both share one buffer.
  bool same(const SharedBytes& o) const { return view_.data() == o.view_.data() && view_.size() == o.view_.size(); }

 private:
  std::shared_ptr<const std::string> owner_;
  std::string_view view_;
};

// One TrueType file, and optionally its zlib stream at level 6 computed ahead
// of time (the writer then embeds that stream instead of compressing the file
// again; the bytes are the same either way).
struct FontFile {
  SharedBytes data;
  SharedBytes zlib;  // empty when not precomputed
};

struct FontSet {
  FontFile regular;
  FontFile bold;
  std::optional<FontFile> italic;  // absent: italic is the regular face drawn slanted
  FontFile mono;
};

enum class PageSize : std::uint8_t { A4 = 0, Letter = 1 };

struct ExportOptions {
  PageSize page = PageSize::A4;
  float margins_mm = 20;
  float base_font_size = 11;
  std::optional<std::string> title;  // the Info title and the footer's first part; none: no footer
  bool include_properties = false;
  FontSet fonts;
  std::optional<std::string> creation_date;

  // A copy with `margins_mm` clamped to 10..40, or the first failed check:
  // font sizes (regular, bold, mono, then italic), then finiteness and range
  // of the margin and the base size.
  std::expected<ExportOptions, error::Error> sanitised() const;
};

// Where the layout gets images and embedded notes. An empty answer is the
// only failure; the layout turns it into a placeholder. The export never
// writes through it.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The bytes of the file the embed target names, as they are on disk.
  virtual std::optional<std::string> image(std::string_view target) = 0;
  // The text of the note the embed target names.
  virtual std::optional<std::string> embedded_note(std::string_view target) = 0;
};

// An asset source that has nothing.
class NoAssets final : public AssetSource {
 public:
  std::optional<std::string> image(std::string_view) override { return std::nullopt; }
  std::optional<std::string> embedded_note(std::string_view) override { return std::nullopt; }
};

}  // namespace pdf::opts
