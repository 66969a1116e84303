// The eight built-in theme sources, in the order `theme.list` reports them.
#include "themes/builtin.hpp"

namespace themes::builtin {

// Each entry pairs an id with the TOML text that `load::parse` reads, and the id must equal the
// `id` line inside the text. `id`, `name` and `variant` have to stand before `[colors]`, because
// TOML assigns a key to the last header above it. Every text sets all 13 callouts, and the tests
// fail if one is missing or if loading leaves a note. Only `highlight` uses an alpha pair: `33` is
// 3 * 16 + 3 = 51 of 255. In a raw string quotes need no escape and line breaks are part of the
// text, which ends only at `)toml"`.
const std::array<Source, 8>& sources() {
  static const std::array<Source, 8> all = {{
      {"dark", R"toml(id = "dark"
name = "Dark"
variant = "dark"

[colors]
background = "#1e1e1e"
surface = "#262626"
surface_2 = "#2f2f2f"
canvas = "#161616"
border = "#3a3a3a"
text = "#dadada"
text_muted = "#a3a3a3"
accent = "#7758f5"
on_accent = "#ffffff"
link = "#8f83ff"
link_unresolved = "#e8707a"
selection = "#3a3a3a"
code_background = "#212121"
highlight = "#f9e2af33"
success = "#7ee08a"
warning = "#e3b341"
danger = "#f0656f"

[callouts]
abstract = "#7ee0d0"
bug = "#f0656f"
danger = "#f0656f"
example = "#c9a6ff"
failure = "#f0656f"
info = "#8f83ff"
note = "#8f83ff"
question = "#e3b341"
quote = "#7ee0d0"
success = "#7ee08a"
tip = "#7ee08a"
todo = "#8f83ff"
warning = "#f0a868"

[graph]
node = "#a3a3a3"
node_active = "#8f83ff"
edge = "#3a3a3a"
unresolved = "#e8707a"

[syntax]
keyword = "#b4a7ff"
string = "#a5d6a7"
number = "#f0a868"
comment = "#8b8b8b"
type = "#7ee0d0"
function = "#82aaff"
property = "#e3b341"
operator = "#89ddff"

[radii]
small = 8.0
medium = 12.0

[fonts]
ui = "Inter"
editor = "Inter"
mono = "JetBrains Mono"

)toml"},
      {"light", R"toml(id = "light"
name = "Light"
variant = "light"

[colors]
background = "#ffffff"
surface = "#f6f8fa"
surface_2 = "#eaeef2"
canvas = "#f0f3f6"
border = "#d0d7de"
text = "#24292f"
text_muted = "#57606a"
accent = "#6f42c1"
on_accent = "#ffffff"
link = "#0969da"
link_unresolved = "#cf222e"
selection = "#dbeafe"
code_background = "#f6f8fa"
highlight = "#fff8c5"
success = "#1a7f37"
warning = "#9a6700"
danger = "#cf222e"

[callouts]
abstract = "#0e7c86"
bug = "#cf222e"
danger = "#cf222e"
example = "#8250df"
failure = "#cf222e"
info = "#0969da"
note = "#0969da"
question = "#9a6700"
quote = "#0e7c86"
success = "#1a7f37"
tip = "#1a7f37"
todo = "#0969da"
warning = "#bc4c00"

[graph]
node = "#57606a"
node_active = "#6f42c1"
edge = "#d0d7de"
unresolved = "#cf222e"

[syntax]
keyword = "#cf222e"
string = "#0a3069"
number = "#0550ae"
comment = "#666d77"
type = "#953800"
function = "#8250df"
property = "#116329"
operator = "#0550ae"

[radii]
small = 8.0
medium = 12.0

[fonts]
ui = "Inter"
editor = "Inter"
mono = "JetBrains Mono"

)toml"},
      {"catppuccin-mocha", R"toml(id = "catppuccin-mocha"
name = "Catppuccin Mocha"
variant = "dark"

[colors]
background = "#1e1e2e"
surface = "#181825"
surface_2 = "#313244"
canvas = "#11111b"
border = "#45475a"
text = "#cdd6f4"
text_muted = "#a6adc8"
accent = "#cba6f7"
on_accent = "#11111b"
link = "#89b4fa"
link_unresolved = "#f38ba8"
selection = "#45475a"
code_background = "#11111b"
highlight = "#f9e2af55"
success = "#a6e3a1"
warning = "#f9e2af"
danger = "#f38ba8"

[callouts]
abstract = "#94e2d5"
bug = "#f5c2e7"
danger = "#f38ba8"
example = "#cba6f7"
failure = "#f38ba8"
info = "#89b4fa"
note = "#89b4fa"
question = "#f9e2af"
quote = "#94e2d5"
success = "#a6e3a1"
tip = "#a6e3a1"
todo = "#74c7ec"
warning = "#fab387"

[graph]
node = "#a6adc8"
node_active = "#cba6f7"
edge = "#45475a"
unresolved = "#f38ba8"

[syntax]
keyword = "#cba6f7"
string = "#a6e3a1"
number = "#fab387"
comment = "#7f849c"
type = "#f9e2af"
function = "#89b4fa"
property = "#94e2d5"
operator = "#89dceb"

[radii]
small = 8.0
medium = 12.0

[fonts]
ui = "Inter"
editor = "Inter"
mono = "JetBrains Mono"

)toml"},
      {"catppuccin-latte", R"toml(id = "catppuccin-latte"
name = "Catppuccin Latte"
variant = "light"

[colors]
background = "#eff1f5"
surface = "#e6e9ef"
surface_2 = "#ccd0da"
canvas = "#dce0e8"
border = "#bcc0cc"
text = "#4c4f69"
text_muted = "#54566c"
accent = "#8839ef"
on_accent = "#eff1f5"
link = "#1c5ee1"
link_unresolved = "#ce0f38"
selection = "#bcc0cc"
code_background = "#dce0e8"
highlight = "#df8e1d40"
success = "#317b21"
warning = "#955f13"
danger = "#ce0f38"

[callouts]
abstract = "#13787d"
bug = "#9f508a"
danger = "#ce0f38"
example = "#8839ef"
failure = "#ce0f38"
info = "#1d62eb"
note = "#1c5ee1"
question = "#955f13"
quote = "#13787d"
success = "#317b21"
tip = "#317b21"
todo = "#187788"
warning = "#b94908"

[graph]
node = "#54566c"
node_active = "#8839ef"
edge = "#bcc0cc"
unresolved = "#ce0f38"

[syntax]
keyword = "#7e35dc"
string = "#2d6f1f"
number = "#a23f0b"
comment = "#5d606c"
type = "#885711"
function = "#1a56d0"
property = "#0f696e"
operator = "#046993"

[radii]
small = 8.0
medium = 12.0

[fonts]
ui = "Inter"
editor = "Inter"
mono = "JetBrains Mono"

)toml"},
      {"catppuccin-frappe", R"toml(id = "catppuccin-frappe"
name = "Catppuccin Frappé"
variant = "dark"

[colors]
background = "#303446"
surface = "#292c3c"
surface_2 = "#414559"
canvas = "#232634"
border = "#51576d"
text = "#c6d0f5"
text_muted = "#acb4d2"
accent = "#ca9ee6"
on_accent = "#232634"
link = "#8caaee"
link_unresolved = "#e78284"
selection = "#51576d"
code_background = "#232634"
highlight = "#e5c89055"
success = "#a6d189"
warning = "#e5c890"
danger = "#e78284"

[callouts]
abstract = "#81c8be"
bug = "#f4b8e4"
danger = "#e78284"
example = "#ca9ee6"
failure = "#e78284"
info = "#8caaee"
note = "#8caaee"
question = "#e5c890"
quote = "#81c8be"
success = "#a6d189"
tip = "#a6d189"
todo = "#85c1dc"
warning = "#ef9f76"

[graph]
node = "#acb4d2"
node_active = "#ca9ee6"
edge = "#51576d"
unresolved = "#e78284"

[syntax]
keyword = "#ca9ee6"
string = "#a6d189"
number = "#ef9f76"
comment = "#8890ab"
type = "#e5c890"
function = "#8caaee"
property = "#81c8be"
operator = "#99d1db"

[radii]
small = 8.0
medium = 12.0

[fonts]
ui = "Inter"
editor = "Inter"
mono = "JetBrains Mono"

)toml"},
      {"catppuccin-macchiato", R"toml(id = "catppuccin-macchiato"
name = "Catppuccin Macchiato"
variant = "dark"

[colors]
background = "#24273a"
surface = "#1e2030"
surface_2 = "#363a4f"
canvas = "#181926"
border = "#494d64"
text = "#cad3f5"
text_muted = "#a5adce"
accent = "#c6a0f6"
on_accent = "#181926"
link = "#8aadf4"
link_unresolved = "#ed8796"
selection = "#494d64"
code_background = "#181926"
highlight = "#eed49f55"
success = "#a6da95"
warning = "#eed49f"
danger = "#ed8796"

[callouts]
abstract = "#8bd5ca"
bug = "#f5bde6"
danger = "#ed8796"
example = "#c6a0f6"
failure = "#ed8796"
info = "#8aadf4"
note = "#8aadf4"
question = "#eed49f"
quote = "#8bd5ca"
success = "#a6da95"
tip = "#a6da95"
todo = "#7dc4e4"
warning = "#f5a97f"

[graph]
node = "#a5adce"
node_active = "#c6a0f6"
edge = "#494d64"
unresolved = "#ed8796"

[syntax]
keyword = "#c6a0f6"
string = "#a6da95"
number = "#f5a97f"
comment = "#8087a2"
type = "#eed49f"
function = "#8aadf4"
property = "#8bd5ca"
operator = "#91d7e3"

[radii]
small = 8.0
medium = 12.0

[fonts]
ui = "Inter"
editor = "Inter"
mono = "JetBrains Mono"

)toml"},
      {"solarized-dark", R"toml(id = "solarized-dark"
name = "Solarized Dark"
variant = "dark"

[colors]
background = "#002b36"
surface = "#04313c"
surface_2 = "#073642"
canvas = "#002b36"
border = "#586e75"
text = "#eee8d5"
text_muted = "#93a1a1"
accent = "#2073ae"
on_accent = "#fdf6e3"
link = "#489cd9"
link_unresolved = "#e77270"
selection = "#586e75"
code_background = "#073642"
highlight = "#b5890033"
success = "#859900"
warning = "#b58900"
danger = "#e77270"

[callouts]
abstract = "#2aa198"
bug = "#de66a0"
danger = "#e77270"
example = "#8589ce"
failure = "#e77270"
info = "#489cd9"
note = "#489cd9"
question = "#b58900"
quote = "#2aa198"
success = "#859900"
tip = "#859900"
todo = "#8589ce"
warning = "#d7744c"

[graph]
node = "#93a1a1"
node_active = "#489cd9"
edge = "#586e75"
unresolved = "#e77270"

[syntax]
keyword = "#93a51d"
string = "#43aca4"
number = "#e17aac"
comment = "#909fa3"
type = "#be971d"
function = "#55a4dc"
property = "#dd8764"
operator = "#9598d4"

[radii]
small = 8.0
medium = 12.0

[fonts]
ui = "Inter"
editor = "Inter"
mono = "JetBrains Mono"

)toml"},
      {"solarized-light", R"toml(id = "solarized-light"
name = "Solarized Light"
variant = "light"

[colors]
background = "#fdf6e3"
surface = "#f5efdc"
surface_2 = "#eee8d5"
canvas = "#fdf6e3"
border = "#93a1a1"
text = "#455a60"
text_muted = "#576a71"
accent = "#2073ae"
on_accent = "#fdf6e3"
link = "#1f70a9"
link_unresolved = "#cb2e2b"
selection = "#eee8d5"
code_background = "#eee8d5"
highlight = "#b5890033"
success = "#687700"
warning = "#8b6900"
danger = "#cb2e2b"

[callouts]
abstract = "#207c75"
bug = "#c8337c"
danger = "#cb2e2b"
example = "#6368b4"
failure = "#cb2e2b"
info = "#2073ae"
note = "#1f70a9"
question = "#8b6900"
quote = "#207c75"
success = "#687700"
tip = "#687700"
todo = "#6368b4"
warning = "#c14715"

[graph]
node = "#576a71"
node_active = "#2073ae"
edge = "#93a1a1"
unresolved = "#cb2e2b"

[syntax]
keyword = "#5c6a00"
string = "#1e7069"
number = "#b42e6e"
comment = "#546a70"
type = "#7e6000"
function = "#1e689e"
property = "#ad3f12"
operator = "#5c60a6"

[radii]
small = 8.0
medium = 12.0

[fonts]
ui = "Inter"
editor = "Inter"
mono = "JetBrains Mono"

)toml"},
  }};
  // The static is built on the first call, once even if several threads arrive together, and lives
  // until the program ends, so callers may keep the reference. The count 8 stands in the return
  // type and in the array: a ninth entry does not compile until both change, and the test that
  // expects 8 has to follow. The double braces open the `std::array` and the plain array within
  // it.
  return all;
}

}  // namespace themes::builtin
