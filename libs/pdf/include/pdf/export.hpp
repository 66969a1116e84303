// The single entry point of the PDF export: one note's text, the options and
// an asset source in; the bytes of a complete PDF 1.7 file and its page
// count out, or the first error met. Nothing outlives the call but the
// result; two exports share only the font buffers of their options.
//
// Bounds: a note of at most 2 MiB (a larger one is refused before it is
// parsed), 2,000 pages, 200 images, 128 MiB of decoded image data, 64 MiB of
// embedded-note text. Missing or unreadable assets are placeholders, never
// errors. Runs on the caller's thread; large documents compress their
// streams on a few workers, with the same bytes as on one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "pdf/error.hpp"
#include "pdf/opts.hpp"

namespace pdf::export_ {

struct Exported {
  std::string bytes;
  std::uint32_t pages = 0;
};

std::expected<Exported, error::Error> export_pdf(std::string_view note, const opts::ExportOptions& options,
                                                 opts::AssetSource& assets);

}  // namespace pdf::export_
