// Any note text (cut to 64 KiB to keep runs quick): the export returns a
// complete file or an error, never anything in between; embeds of any name
// get a small note that embeds another, so cycles and depth are exercised.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdf/export.hpp"
#include "pdf/fonts/builtin.hpp"
#include "text/utf8.hpp"

namespace {

struct Echo final : pdf::opts::AssetSource {
  std::optional<std::string> image(std::string_view target) override {
    if (target.ends_with(".png")) return std::string("\x89PNG\r\n\x1a\n", 8);
    return std::nullopt;
  }
  std::optional<std::string> embedded_note(std::string_view target) override {
    return "# " + std::string(target) + "\n\n![[" + std::string(target) + "]] ![[x]]\n\n![[x]]\n";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string note = text::decode_lossy(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 65536)));
  static const pdf::opts::FontSet fonts = pdf::fonts::builtin::font_set();
  pdf::opts::ExportOptions o;
  o.fonts = fonts;
  o.title = "fuzz";
  o.include_properties = size % 2 == 0;
  Echo assets;
  auto r = pdf::export_::export_pdf(note, o, assets);
  if (!r) {
    if (r.error().display().empty()) std::abort();
    return 0;
  }
  if (!r->bytes.starts_with("%PDF-1.7\n") || !r->bytes.ends_with("%%EOF\n") || r->pages == 0) std::abort();
  return 0;
}
