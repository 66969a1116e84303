// The frontmatter block of a note and the small YAML subset it is read with.
//
// A block is the text between a first line that is exactly `---` and the next
// line that is exactly `---` (a carriage return before the line feed allowed).
// Reading is total: any text yields either no block or a `Frontmatter` whose
// values are typed scalars, lists or raw text; nothing here fails, throws or
// recurses without bound (flow lists nest at most `kMaxListDepth` deep). All
// offsets are byte offsets into the note and fall on character boundaries.
// Views returned by `Line`, `split_key` and `find_key` point into the text
// passed in; `Frontmatter` and `Value` own their data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace markdown::frontmatter::yaml {

// Flow lists nested deeper than this keep the deeper piece as `Raw` text.
inline constexpr std::size_t kMaxListDepth = 64;

// A half-open byte range [start, end).
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

// One line of a text, seen from a byte offset.
struct Line {
  std::string_view text;  // without the line feed and one carriage return before it
  std::size_t start = 0;  // offset of the first byte
  std::size_t end = 0;    // start + text.size()
  std::size_t next = 0;   // just after the line feed, or the text's length
  bool indented = false;  // the content begins with a space or a tab

  // The line starting at `pos`; none when `pos` lies beyond the text or not on
  // a character boundary. At the very end it is an empty line with next == start.
  static std::optional<Line> at(std::string_view text, std::size_t pos);
};

// Where a block lies: `block` runs from 0 to just after the closing fence
// line; `body` from the line after the opening fence to the closing fence.
struct Located {
  Range block;
  Range body;
  bool operator==(const Located&) const = default;
};

// One value of the subset. `Date` keeps its text verbatim (never validated);
// `Raw` keeps text the subset does not interpret.
struct Value {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Bool {
    bool value = false;
    bool operator==(const Bool&) const = default;
  };
  struct Number {
    double value = 0;
    bool operator==(const Number&) const = default;
  };
  struct Date {
    std::string text;
    bool operator==(const Date&) const = default;
  };
  struct List {
    std::vector<Value> items;
    bool operator==(const List&) const;
  };
  struct Raw {
    std::string text;
    bool operator==(const Raw&) const = default;
  };

  enum class Kind : std::uint8_t { Text, Bool, Number, Date, List, Raw };

  std::variant<Text, Bool, Number, Date, List, Raw> data;

  static Value text(std::string s) { return {Text{std::move(s)}}; }
  static Value boolean(bool b) { return {Bool{b}}; }
  static Value number(double d) { return {Number{d}}; }
  static Value date(std::string s) { return {Date{std::move(s)}}; }
  static Value list(std::vector<Value> items = {}) { return {List{std::move(items)}}; }
  static Value raw(std::string s) { return {Raw{std::move(s)}}; }

  Kind kind() const { return static_cast<Kind>(data.index()); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&data);
  }

  bool operator==(const Value&) const = default;
};

inline bool Value::List::operator==(const List& o) const { return items == o.items; }

// One entry while the block is read: the trimmed key, the trimmed value text
// after the colon, and the value read from it.
struct Entry {
  std::string key;
  std::string raw;
  Value value;
};

// A note's parsed frontmatter block.
struct Frontmatter {
  std::string raw;                                     // the whole block, both fences included
  std::vector<std::pair<std::string, Value>> entries;  // in block order; duplicate keys all kept
  Range range;                                         // the block range; starts at 0

  // The value of the first entry whose key equals `key` byte for byte.
  const Value* get(std::string_view key) const;
};

// The key part (untrimmed) and the trimmed value text of a `key: value` line.
struct KeySplit {
  std::string_view key;
  std::string_view value;
};

// An entry's span within a block body: its key line and the indented lines
// directly after it; `terminator` is the key line's own line ending ("\n",
// "\r\n" or empty when the key line ends the text).
struct KeySpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view terminator;
};

std::optional<Located> locate(std::string_view note);

// The block of `note` with its entries; none when there is no block.
std::optional<Frontmatter> parse(std::string_view note);

// The entries of a block body, in order.
std::vector<Entry> parse_yaml(std::string_view body);

// The value of one scalar, flow list included.
Value parse_scalar(std::string_view s);

std::optional<KeySplit> split_key(std::string_view line);

// At least one ASCII digit, and only digits, '+', '-', '.', 'e' and 'E'.
bool is_number(std::string_view s);

std::optional<KeySpan> find_key(std::string_view body, std::string_view key);

}  // namespace markdown::frontmatter::yaml
