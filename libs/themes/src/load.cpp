/*
 * Reads the TOML text of a theme into a `Raw` record with a list of notes, and converts colours to
 * and from their `#` text. Problems come in two grades: an oversized source, broken TOML or a bad
 * `id`, `name` or `variant` ends the load with a `LoadError`, while a wrong value in a section
 * leaves that slot empty and adds a note. `parse` looks up the sections first, then hands each one
 * to the readers as a pointer that is null when the section is absent or not a table; the readers
 * treat null as an empty section. They all append to one notes vector, so the order of the calls
 * in `parse` is the order of the notes.
 */
#include "themes/load.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "tomldoc/document.hpp"

namespace themes::color {

namespace {
// Gives 0 to 15 for a hex digit of either case and -1 for any other character, so a caller tests
// only the sign. For example 'c' is 2 past 'a', which gives 12.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Accepts `#` followed by three or four pairs of hex digits and nothing else: no short form, no
// surrounding spaces. The error carries the whole rejected text.
std::expected<Rgba, load::LoadError> Rgba::parse(std::string_view text) {
  auto bad = [&] { return std::unexpected(load::LoadError{load::LoadError::Kind::BadColor, std::string(text)}); };
  // The length test comes first, so `text[0]` is not read from an empty view. It also makes the
  // digit count even, which the loop relies on when it reads two characters at a time.
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return bad();
  // Alpha starts at 255, so a six-digit colour is opaque; only a fourth pair overwrites it.
  std::uint8_t ch[4] = {0, 0, 0, 255};
  // `i` is the offset of a pair after the `#`, and `i / 2` its channel. With 7 characters it takes
  // 0, 2 and 4, with 9 also 6. In `#1e1e2e` the pair at 4 is `2e`, so blue becomes 2 * 16 + 14 =
  // 46.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return bad();
    ch[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgba{ch[0], ch[1], ch[2], ch[3]};
}

// Writes lower-case digits and drops the alpha pair when it is 255, so `#FFFFFFFF` comes back as
// `#ffffff`. `parse` reads either form back to the same colour.
std::string Rgba::text() const {
  return a == 255 ? fmt::format("#{:02x}{:02x}{:02x}", r, g, b) : fmt::format("#{:02x}{:02x}{:02x}{:02x}", r, g, b, a);
}

}  // namespace themes::color

namespace themes::load {

// What `text` holds depends on the kind: the TOML parser's message, the name of a key, or the
// rejected value. `TooLarge` prints the limit instead, so its `text` may stay empty.
std::string LoadError::message() const {
  switch (kind) {
    case Kind::TooLarge: return fmt::format("theme source exceeds {} bytes", kMaxSourceBytes);
    case Kind::NotToml: return "theme source is not TOML: " + text;
    case Kind::MissingKey: return fmt::format("theme source lacks `{}`", text);
    case Kind::WrongType: return fmt::format("`{}` must be a string", text);
    case Kind::BadVariant: return fmt::format("variant must be \"dark\" or \"light\", not `{}`", text);
    case Kind::BadColor: return fmt::format("not a #rrggbb colour: `{}`", text);
  }
  // Reached only when `kind` matches none of the cases above.
  return text;
}

namespace {

using tomldoc::Item;
using Notes = std::vector<Diagnostic>;

// Phrases with their article, made to follow "found" in a note. They are coarser than the kinds:
// all four date and time kinds read as "a datetime", and both array kinds as "an array".
std::string_view type_name(const Item& item) {
  switch (item.kind()) {
    case tomldoc::Kind::String: return "a string";
    case tomldoc::Kind::Integer: return "an integer";
    case tomldoc::Kind::Float: return "a float";
    case tomldoc::Kind::Boolean: return "a boolean";
    case tomldoc::Kind::OffsetDateTime:
    case tomldoc::Kind::LocalDateTime:
    case tomldoc::Kind::LocalDate:
    case tomldoc::Kind::LocalTime: return "a datetime";
    case tomldoc::Kind::Array:
    case tomldoc::Kind::ArrayOfTables: return "an array";
    case tomldoc::Kind::Table: return "a table";
  }
  return "a value";
}

// Accepts a null table, which lets the readers skip a test for a missing section. The result
// points into the table's entries, so it is valid only while the document lives unchanged.
const Item* member(const Item* table, std::string_view key) {
  if (!table) return nullptr;
  for (const auto& e : table->entries()) {
    if (e.key.name == key) return &e.item;
  }
  return nullptr;
}

// Sorts by byte value, so the notes about unknown keys do not depend on the order in the source;
// upper case comes before lower case. The views borrow the key names from `table`, which must
// outlive them.
std::vector<std::string_view> sorted_keys(const Item& table) {
  std::vector<std::string_view> keys;
  for (const auto& e : table.entries()) keys.push_back(e.key.name);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Gives `text` for `colors.text`. Without a dot `rfind` returns `npos`, and adding 1 wraps to 0,
// so the whole path comes back. A key that itself held a dot would be cut, so callers pass only
// known key names.
std::string_view last_part(std::string_view path) { return path.substr(path.rfind('.') + 1); }

// The number as plain decimal: the fewest digits that read back the same,
// never an exponent, no fraction for a whole number.
std::string plain(double v) {
  // NaN and the infinities have no decimal digits, so they get fixed spellings before the
  // conversion.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // In fixed form the largest double takes 309 digits, and tiny ones need somewhat over 320
  // characters for their leading zeros, so 512 holds any finite value.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", v);
  return std::string(buf, end);
}

}  // namespace

// Null means either absent or not a table, but only the second adds a note. With `colors = "x"`
// that is the single note: the readers then find nothing in the null section and stay silent.
const Item* sub_table(const Item& root, std::string_view key, Notes& notes) {
  const Item* v = member(&root, key);
  if (!v) return nullptr;
  if (v->is_table()) return v;
  notes.push_back({std::string(key), fmt::format("expected a table, found {}", type_name(*v)), false});
  return nullptr;
}

// Unlike the section readers, a missing or mistyped key is an error here, not a note. An empty
// string counts as present and is returned.
std::expected<std::string, LoadError> required_string(const Item& table, std::string_view key) {
  const Item* v = member(&table, key);
  if (!v) return std::unexpected(LoadError{LoadError::Kind::MissingKey, std::string(key)});
  if (!v->as_string()) return std::unexpected(LoadError{LoadError::Kind::WrongType, std::string(key)});
  return *v->as_string();
}

// `path` does two jobs: its last part is the key to look up, and the whole of it names the place
// in a note. An absent key gives an empty result without a note. Although this function shares its
// name with the namespace, `color::Rgba` still resolves, because lookup before `::` ignores
// functions.
std::optional<color::Rgba> color(const Item* section, std::string_view path, Notes& notes) {
  const Item* v = member(section, last_part(path));
  if (!v) return std::nullopt;
  if (const std::string* s = v->as_string()) {
    // The `LoadError` from `Rgba::parse` is dropped on purpose: inside a section a bad colour
    // costs only its own slot and a note.
    if (auto c = color::Rgba::parse(*s)) return *c;
    notes.push_back({std::string(path), fmt::format("not a #rrggbb colour: `{}`", *s), false});
    return std::nullopt;
  }
  notes.push_back({std::string(path), fmt::format("expected a colour string, found {}", type_name(*v)), false});
  return std::nullopt;
}

// Walks the keys that are present instead of a fixed list, so it reports unknown ones itself; that
// is why `parse` does not call `unknown_keys` for this section. Names match exactly, so `Note` is
// unknown.
std::map<model::CalloutKind, color::Rgba> read_callouts(const Item* section, Notes& notes) {
  std::map<model::CalloutKind, color::Rgba> out;
  if (!section) return out;
  for (auto key : sorted_keys(*section)) {
    std::string path = fmt::format("callouts.{}", key);
    auto kind = std::find(model::kCalloutNames.begin(), model::kCalloutNames.end(), key);
    if (kind == model::kCalloutNames.end()) {
      notes.push_back({path, "unknown key", true});
      continue;
    }
    if (auto c = color(section, path, notes)) {
      // The position in `kCalloutNames` becomes the enum value, so the names must stay in the
      // order of the enumerators.
      out[static_cast<model::CalloutKind>(kind - model::kCalloutNames.begin())] = *c;
    }
  }
  return out;
}

// Takes an integer or a float and returns a double from 0 to `kMaxRadius`, both ends included.
// Anything else leaves the slot empty with one note.
std::optional<double> radius(const Item* section, std::string_view path, Notes& notes) {
  const Item* v = member(section, last_part(path));
  if (!v) return std::nullopt;
  double value = 0;
  if (auto i = v->as_integer(); i && v->kind() == tomldoc::Kind::Integer) {
    // Integers must fit 32 bits before the radius limit is tried, which decides the wording:
    // 3000000000 is "out of range", while 150000 passes here and gets the note that quotes the
    // limits below.
    if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max()) {
      notes.push_back({std::string(path), "radius is out of range", false});
      return std::nullopt;
    }
    value = static_cast<double>(*i);
  } else if (auto f = v->as_float(); f && v->kind() == tomldoc::Kind::Float) {
    value = *f;
  } else {
    notes.push_back({std::string(path), fmt::format("expected a number, found {}", type_name(*v)), false});
    return std::nullopt;
  }
  // The `isfinite` test is needed for NaN, which compares false with both bounds and would
  // otherwise pass.
  if (!std::isfinite(value) || value < 0 || value > kMaxRadius) {
    notes.push_back({std::string(path),
                     fmt::format("expected a radius in `0..={}` px, got `{}`", plain(kMaxRadius), plain(value)), false});
    return std::nullopt;
  }
  return value;
}

// The text is not checked. An empty string is kept as a value, distinct from the empty optional of
// an absent key.
std::optional<std::string> font(const Item* section, std::string_view path, Notes& notes) {
  const Item* v = member(section, last_part(path));
  if (!v) return std::nullopt;
  if (const std::string* s = v->as_string()) return *s;
  notes.push_back({std::string(path), fmt::format("expected a string, found {}", type_name(*v)), false});
  return std::nullopt;
}

// `prefix` brings its own dot and is empty for the root, so the note names the full path. Only the
// keys of this one table are looked at, not those of tables inside it. The last field of the note
// is true here and false in the notes about wrong values.
template <std::size_t N>
void unknown_keys(const Item* section, std::string_view prefix, const std::array<std::string_view, N>& known,
                  Notes& notes) {
  if (!section) return;
  for (auto key : sorted_keys(*section)) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      notes.push_back({fmt::format("{}{}", prefix, key), "unknown key", true});
    }
  }
}

std::expected<Loaded, LoadError> parse(std::string_view source) {
  // Checked before the TOML parser sees the text. A source of exactly `kMaxSourceBytes` is still
  // accepted.
  if (source.size() > kMaxSourceBytes) return std::unexpected(LoadError{LoadError::Kind::TooLarge, {}});
  auto doc = tomldoc::parse(source);
  if (!doc) return std::unexpected(LoadError{LoadError::Kind::NotToml, doc.error().message});
  // `root` and every section pointer below refer into `doc`, which must stay alive until the last
  // reader has run. The result holds its own strings.
  const Item& root = doc->root();
  Loaded out;
  Raw& raw = out.raw;
  // Read before `id` and `name`, so a source that lacks all three reports `variant`. The
  // comparison is case-sensitive: `Dark` is a `BadVariant`.
  const Item* variant = member(&root, "variant");
  if (!variant) return std::unexpected(LoadError{LoadError::Kind::MissingKey, "variant"});
  if (!variant->as_string()) return std::unexpected(LoadError{LoadError::Kind::WrongType, "variant"});
  if (*variant->as_string() == "dark") {
    raw.variant = model::Variant::Dark;
  } else if (*variant->as_string() == "light") {
    raw.variant = model::Variant::Light;
  } else {
    return std::unexpected(LoadError{LoadError::Kind::BadVariant, *variant->as_string()});
  }
  Notes& notes = out.notes;
  // These six calls come before any reader, so notes about sections of the wrong type lead the
  // list. A failure on `id` or `name` afterwards discards those notes.
  const Item* colors = sub_table(root, "colors", notes);
  const Item* callouts = sub_table(root, "callouts", notes);
  const Item* graph = sub_table(root, "graph", notes);
  const Item* syntax = sub_table(root, "syntax", notes);
  const Item* radii = sub_table(root, "radii", notes);
  const Item* fonts = sub_table(root, "fonts", notes);
  auto id = required_string(root, "id");
  if (!id) return std::unexpected(id.error());
  auto name = required_string(root, "name");
  if (!name) return std::unexpected(name.error());
  raw.id = std::move(*id);
  raw.name = std::move(*name);
  // Slot `i` belongs to `kColorKeys[i]`, and the graph and syntax loops below pair up the same
  // way. Notes about bad values therefore follow the key lists, not the order in the source.
  for (std::size_t i = 0; i < model::kColorKeys.size(); ++i) {
    raw.colors[i] = color(colors, fmt::format("colors.{}", model::kColorKeys[i]), notes);
  }
  raw.callouts = read_callouts(callouts, notes);
  for (std::size_t i = 0; i < model::kGraphKeys.size(); ++i) {
    raw.graph[i] = color(graph, fmt::format("graph.{}", model::kGraphKeys[i]), notes);
  }
  for (std::size_t i = 0; i < model::kSyntaxKeys.size(); ++i) {
    raw.syntax[i] = color(syntax, fmt::format("syntax.{}", model::kSyntaxKeys[i]), notes);
  }
  raw.small = radius(radii, "radii.small", notes);
  raw.medium = radius(radii, "radii.medium", notes);
  raw.fonts.ui = font(fonts, "fonts.ui", notes);
  raw.fonts.editor = font(fonts, "fonts.editor", notes);
  raw.fonts.mono = font(fonts, "fonts.mono", notes);
  // Must list every top-level key read above, or a valid theme would get an "unknown key" note for
  // it.
  static constexpr std::array<std::string_view, 9> kTop = {"id",     "name",  "variant", "colors", "callouts",
                                                           "graph", "syntax", "radii",   "fonts"};
  // Runs after the readers, so these notes follow those about wrong values. A section of the wrong
  // type is null here and adds nothing more.
  unknown_keys(&root, "", kTop, notes);
  unknown_keys(colors, "colors.", model::kColorKeys, notes);
  unknown_keys(graph, "graph.", model::kGraphKeys, notes);
  unknown_keys(syntax, "syntax.", model::kSyntaxKeys, notes);
  unknown_keys(radii, "radii.", model::kRadiusKeys, notes);
  unknown_keys(fonts, "fonts.", model::kFontKeys, notes);
  return out;
}

}  // namespace themes::load
