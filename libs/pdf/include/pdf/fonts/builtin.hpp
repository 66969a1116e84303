// The three font files built into the program (DejaVu Sans, Sans Bold and
// Sans Mono, from Debian's fonts-dejavu-core, under the licence in
// libs/pdf/fonts/LICENSE-DejaVu), each with its zlib stream at level 6
// computed at build time. Nothing reads a font file at run time; the buffers
// live as long as the program and are shared, never copied.
#pragma once

#include "pdf/opts.hpp"

namespace pdf::fonts::builtin {

// Regular, bold and mono; no italic file (italic is the regular face slanted).
opts::FontSet font_set();

}  // namespace pdf::fonts::builtin
