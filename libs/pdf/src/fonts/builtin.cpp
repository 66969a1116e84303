/*
 * Wraps font bytes linked into the program as a font set. A begin and an end symbol bound each
 * block, and their difference is its size.
 */
#include "pdf/fonts/builtin.hpp"

#include <string_view>

extern "C" {
// `regular` declares `vt_pdf_regular_begin` and `vt_pdf_regular_end`. They are arrays so that the
// names give addresses, and C linkage keeps the names unmangled for the linker.
#define VT_PDF_DECLARE(name) extern const char vt_pdf_##name##_begin[], vt_pdf_##name##_end[];
VT_PDF_DECLARE(regular)
VT_PDF_DECLARE(regular_z)
VT_PDF_DECLARE(bold)
VT_PDF_DECLARE(bold_z)
VT_PDF_DECLARE(mono)
VT_PDF_DECLARE(mono_z)
#undef VT_PDF_DECLARE
}

namespace pdf::fonts::builtin {

namespace {

opts::FontFile file(const char* begin, const char* end, const char* zbegin, const char* zend) {
  return {opts::SharedBytes::of_static(std::string_view(begin, std::size_t(end - begin))),
          opts::SharedBytes::of_static(std::string_view(zbegin, std::size_t(zend - zbegin)))};
}

}  // namespace

opts::FontSet font_set() {
  opts::FontSet set;
  set.regular = file(vt_pdf_regular_begin, vt_pdf_regular_end, vt_pdf_regular_z_begin, vt_pdf_regular_z_end);
  set.bold = file(vt_pdf_bold_begin, vt_pdf_bold_end, vt_pdf_bold_z_begin, vt_pdf_bold_z_end);
  set.mono = file(vt_pdf_mono_begin, vt_pdf_mono_end, vt_pdf_mono_z_begin, vt_pdf_mono_z_end);
  return set;
}

}  // namespace pdf::fonts::builtin
