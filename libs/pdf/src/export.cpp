/*
 * Runs one export in a fixed order: check the options, scan the note, parse the fonts, lay blocks
 * out into slots, break the slots into pages, paint them, and hand a model to the writer. The
 * builder holds the faces, slots and images that the later steps share. Whatever a step no longer
 * needs is released or moved on before the file is assembled.
 */
#include "pdf/export.hpp"

#include <algorithm>

#include "layout/block.hpp"
#include "layout/paginate.hpp"
#include "layout/paint.hpp"
#include "layout/scan.hpp"
#include "writer/writer.hpp"

namespace pdf::export_ {

namespace {

constexpr float kPointsPerMm = 2.8346457f;
constexpr float kMinAvailable = 24;

// All lengths are in points. A4 with 20 mm margins gives a margin of about 56.7 and a footer band
// of 25.5, which leaves a text area about 481.9 wide and 703.0 high.
layout::paint::PageGeometry geometry(const opts::ExportOptions& o) {
  layout::paint::PageGeometry g;
  if (o.page == opts::PageSize::A4) {
    g.page_width = 595.2756f, g.page_height = 841.8898f;
  } else {
    g.page_width = 612, g.page_height = 792;
  }
  g.margin = o.margins_mm * kPointsPerMm;
  g.footer_band = std::max(0.45f * g.margin, 8.0f);
  g.text_width = std::max(g.page_width - 2 * g.margin, 1.0f);
  g.text_height = std::max(g.page_height - 2 * g.margin - g.footer_band, 1.0f);
  return g;
}

// The dictionary is left open, with no closing `>>`, so that `xobjects` can append the filter.
std::string base_dict(const image::Decoded& d) {
  return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(d.width) + " /Height " +
         std::to_string(d.height) + " /ColorSpace /" + d.colour_space + " /BitsPerComponent 8";
}

// Moves the data out of `images`. Both loops must visit the images in the same order, as `next` is
// the only link to the packed streams: for a JPEG, a raster with alpha and a plain raster, the
// second image takes streams 0 and 1 and the third takes 2.
std::vector<writer::model::Xobject> xobjects(std::vector<image::Decoded>& images) {
  std::vector<std::string_view> raw;
  for (const auto& d : images) {
    if (d.is_jpeg) continue;
    raw.push_back(d.raster);
    if (d.alpha) raw.push_back(*d.alpha);
  }
  auto packed = writer::zlib_all(raw);
  std::vector<writer::model::Xobject> out;
  std::size_t next = 0;
  for (auto& d : images) {
    writer::model::Xobject x;
    if (d.is_jpeg) {
      x.dict = base_dict(d) + " /Filter /DCTDecode";
      // A JPEG file is itself valid DCTDecode data, so it goes in without being compressed again.
      x.data = std::move(d.jpeg);
    } else {
      x.dict = base_dict(d) + " /Filter /FlateDecode";
      x.data = std::move(packed[next++]);
      if (d.alpha) {
        x.smask = std::make_unique<writer::model::Xobject>();
        x.smask->dict = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(d.width) + " /Height " +
                        std::to_string(d.height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
        x.smask->data = std::move(packed[next++]);
      }
    }
    out.push_back(std::move(x));
  }
  return out;
}

}  // namespace

std::expected<Exported, error::Error> export_pdf(std::string_view note, const opts::ExportOptions& options,
                                                 opts::AssetSource& assets) {
  // The later steps read this checked copy, whose margin is clamped, and not `options`.
  auto opts = options.sanitised();
  if (!opts) return std::unexpected(opts.error());
  auto scan = layout::scan::scan(note, opts->include_properties);
  if (!scan) return std::unexpected(scan.error());
  auto faces = fonts::FaceSet::make(opts->fonts);
  if (!faces) return std::unexpected(faces.error());
  const auto g = geometry(*opts);
  const float available = std::max(g.text_height, kMinAvailable);

  layout::block::Builder builder(std::move(*faces), assets, g.text_width, opts->base_font_size, available);
  if (auto walked = builder.walk(*scan); !walked) return std::unexpected(walked.error());
  // The slots own their texts: the parsed note is no longer needed.
  scan = layout::scan::Scan{};
  auto pages = layout::paginate::paginate(builder.slots(), available);
  if (!pages) return std::unexpected(pages.error());

  writer::model::Model m;
  m.page_width = g.page_width;
  m.page_height = g.page_height;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    auto canvas = layout::paint::paint_page(builder.faces(), builder.slots(), (*pages)[i].entries, g, opts->title,
                                            i + 1, pages->size());
    writer::model::Page page;
    page.content = std::move(canvas.content);
    for (auto& a : canvas.annots) page.annots.push_back({std::move(a.uri), a.rect});
    page.xobjects = std::move(canvas.xobjects);
    m.pages.push_back(std::move(page));
  }
  // Painting is also handed the faces, so the glyph records are read after the last page.
  m.fonts = builder.faces().font_outs();
  // The swap frees the slots' memory, which `clear()` would keep, before the images are
  // compressed.
  std::vector<layout::Slot>().swap(builder.slots());
  m.xobjects = xobjects(builder.images());
  m.info.title = opts->title;
  m.info.creation_date = opts->creation_date;
  Exported out;
  out.pages = std::uint32_t(m.pages.size());
  out.bytes = writer::assemble(std::move(m));
  return out;
}

}  // namespace pdf::export_
