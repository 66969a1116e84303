// Generated notes of a given size holding every block kind, with images,
// for the export benchmarks.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "image_fixtures.hpp"
#include "pdf/opts.hpp"

namespace note_gen {

inline std::string note_of_size(std::size_t bytes) {
  static const std::string unit =
      "## Section heading\n\n"
      "A paragraph with **bold**, *italic*, `code`, ~~struck~~, ==marked== text and a "
      "[link](https://example.com/path) to [[Another note]] with #tags and $x^2 + y^2$ math. "
      "The quick brown fox jumps over the lazy dog; Grüße, été, Καλημέρα, Привет.\n\n"
      "- first item with some words\n- second item\n  - nested item\n1. ordered\n2. list\n- [ ] a task\n- [x] done\n\n"
      "> A quoted line that runs on for a while to wrap at least once across the width of the page.\n\n"
      "> [!tip] Hint\n> Callout body text.\n\n"
      "| Column | Value | Notes |\n|---|---|---|\n| alpha | 1 | first |\n| beta | 2 | second row |\n\n"
      "```cpp\nint main() {\n\treturn compute(42) * 2;\n}\n```\n\n"
      "***\n\n";
  std::string note = "---\ntitle: Benchmark\ntags: [a, b]\n---\n# Benchmark note\n\n![[pic.png]]\n\n![[photo.jpg]]\n\n";
  while (note.size() + unit.size() <= bytes) note += unit;
  while (note.size() < bytes) note += note.size() + 1 == bytes ? "\n" : "x";
  return note;
}

struct Assets final : pdf::opts::AssetSource {
  std::map<std::string, std::string, std::less<>> images, notes;
  Assets() {
    images["pic.png"] = image_fixtures::rgba_png(320, 200);
    images["photo.jpg"] = image_fixtures::grey_jpeg(256, 128);
  }
  std::optional<std::string> image(std::string_view t) override {
    auto it = images.find(t);
    return it == images.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<std::string> embedded_note(std::string_view t) override {
    auto it = notes.find(t);
    return it == notes.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

}  // namespace note_gen
