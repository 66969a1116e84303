// Block layout: the blocks of a scanned note turned into the vertical flow of
// slots, with code blocks, embedded images and notes and placeholders. One
// Builder per export; it owns the face set, the slots and the decoded images.
//
// Bounds: at most 200 images, 128 MiB of decoded image data, 64 MiB of
// embedded-note text (later embeds become placeholders), embeds three deep,
// and a flow of at most 2,000 pages (each slot counted at most one page
// high), checked as slots are appended so a huge note stops early.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/face_set.hpp"
#include "image/image.hpp"
#include "layout/flow.hpp"
#include "layout/inline.hpp"
#include "layout/scan.hpp"
#include "pdf/opts.hpp"

namespace pdf::layout::block {

inline constexpr std::size_t kMaxImages = 200;
inline constexpr std::uint32_t kMaxPages = 2000;
inline constexpr std::uint64_t kEmbedTextBudget = 67108864;  // 64 MiB per export

std::vector<std::string> code_rows(std::string_view text, std::size_t start, std::size_t end, bool indented);

struct Run {
  std::vector<Piece> pieces;
  std::optional<Panel> panel;
  float x = 0, gap_before = 0, line_factor = 1.5f;
  bool centred = false, keep_with_next = false;
};

class Builder {
 public:
  Builder(fonts::FaceSet faces, opts::AssetSource& assets, float width, float base_size, float page_height);

  std::expected<void, error::Error> walk(const scan::Scan& s);
  void add_wrapped(Run run);
  std::vector<Zone> zones(const markdown::Document& doc, std::size_t start, std::size_t end) const;
  void add_code(std::string_view text, std::size_t start, std::size_t end, bool indented);
  void add_placeholder(std::string_view target);
  std::expected<void, error::Error> embed(std::string_view target);

  // Appends one slot, failing once the flow needs more than 2,000 pages.
  void push(Slot slot);

  fonts::FaceSet& faces() { return faces_; }
  float base_size() const { return base_; }
  float width() const { return width_; }
  std::uint32_t block_counter() const { return blocks_; }
  std::uint32_t next_group();

  std::vector<Slot>& slots() { return slots_; }
  std::vector<image::Decoded>& images() { return images_; }
  std::uint64_t image_budget() const { return image_budget_; }

 private:
  std::expected<void, error::Error> paragraph(const markdown::Document& doc, std::size_t start, std::size_t end);
  void heading(const markdown::Document& doc, const scan::Heading& h);
  void list(const markdown::Document& doc, const scan::List& l);
  void table(const markdown::Document& doc, const scan::Table& t);
  void properties(const markdown::Document& doc);
  void quote(const markdown::Document& doc, const scan::Quote& q);
  void footnote_section(const markdown::Document& doc, std::size_t first);
  std::expected<void, error::Error> image(std::string_view bytes, std::string_view target);

  fonts::FaceSet faces_;
  std::vector<Slot> slots_;
  std::vector<image::Decoded> images_;
  struct Footnote {
    std::string label;
    std::size_t start, end;
  };
  std::vector<Footnote> footnotes_;
  opts::AssetSource& assets_;
  std::set<std::string, std::less<>> embedding_;
  std::uint64_t image_budget_ = image::kImageBudget;
  std::uint64_t embed_text_left_ = kEmbedTextBudget;
  float width_, base_, page_height_;
  double flow_ = 0;
  bool over_pages_ = false;
  std::uint32_t groups_ = 0, blocks_ = 0, depth_ = 0;

 public:
  // Set once the flow passed the page limit; `walk` then fails.
  bool over_pages() const { return over_pages_; }
};

// The text of [start, end) when it is a valid range on character
// boundaries, else empty.
std::string_view range_text(std::string_view text, std::size_t start, std::size_t end);

}  // namespace pdf::layout::block
