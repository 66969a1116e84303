// The nodes of a format-preserving TOML document.
//
// An `Item` is one value, one table (standard, implicit, dotted or inline) or
// one array of tables. Every node keeps what it looked like in the file: the
// raw text of scalars and keys, the whitespace and comments around it
// (`Decor`), the line ending that closed its line and its place in the file.
// A node built in code has none of these and is rendered in a default layout
// that fits where it stands. Items are plain values: copying copies the whole
// subtree; nothing is shared. A lookup in a large table builds a key index
// inside it, so one document must not be read from two threads at once
// without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tomldoc {

// Tables, arrays and inline tables nest at most this deep; the parser refuses
// deeper input so that no document can exhaust the stack.
inline constexpr std::size_t max_depth = 128;

// Whitespace and comments before and after a node's own text. An absent part
// renders as the default for the node's position.
struct Decor {
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
};

struct Key {
  std::string name;
  std::optional<std::string> repr;  // as written (quotes included); absent: bare or basic-quoted
  Decor decor;

  Key() = default;
  Key(std::string n) : name(std::move(n)) {}  // NOLINT: implicit from a name on purpose
  Key(const char* n) : name(n) {}             // NOLINT
};

struct Date {
  int year = 1970;  // 0..9999
  int month = 1;
  int day = 1;
  friend bool operator==(const Date&, const Date&) = default;
};

struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  friend bool operator==(const Time&, const Time&) = default;
};

// One of the four TOML date/time kinds: offset date-time (all three parts),
// local date-time (date and time), local date, local time.
struct DateTime {
  std::optional<Date> date;
  std::optional<Time> time;
  std::optional<int> offset_minutes;  // UTC offset; "Z" is 0
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

enum class Kind {
  String,
  Integer,
  Float,
  Boolean,
  OffsetDateTime,
  LocalDateTime,
  LocalDate,
  LocalTime,
  Array,          // a value array `[...]`
  Table,          // any table form, inline included
  ArrayOfTables,  // `[[name]]` sections
};

// The lower-case name of a kind ("string", "integer", "float", "boolean",
// "offset date-time", "local date-time", "local date", "local time",
// "array", "table", "array of tables").
std::string_view kind_name(Kind kind);

enum class TableForm {
  Standard,  // has a `[header]` line
  Implicit,  // only named by a deeper header (`[a.b]` makes `a`); no line of its own
  Dotted,    // made by dotted keys (`a.b = 1` makes `a`)
  Inline,    // `{ ... }`
};

struct Entry;

namespace detail {
// What only tables, arrays and dates carry, kept out of line so that the
// many plain scalars of a document stay small. Copies are deep.
struct Extra;
struct ExtraHolder {
  std::unique_ptr<Extra> extra;
  ExtraHolder();
  ~ExtraHolder();
  ExtraHolder(const ExtraHolder&);
  ExtraHolder(ExtraHolder&&) noexcept;
  ExtraHolder& operator=(const ExtraHolder&);
  ExtraHolder& operator=(ExtraHolder&&) noexcept;
};
}  // namespace detail

class Item {
 public:
  // Scalars, arrays and tables built in code carry no layout of their own.
  static Item string(std::string value);
  static Item integer(std::int64_t value);
  static Item floating(double value);
  static Item boolean(bool value);
  static Item datetime(DateTime value);  // kind from the parts present; a date or a time is required
  static Item array();
  static Item array(std::vector<Item> elements);
  static Item table(TableForm form = TableForm::Standard);
  static Item inline_table();
  static Item array_of_tables();
  static Item array_of_tables(std::vector<Item> tables);  // elements must be tables

  // A default item is an empty standard table.
  Item();
  ~Item();
  Item(const Item&);
  Item(Item&&) noexcept;
  Item& operator=(const Item&);
  Item& operator=(Item&&) noexcept;

  Kind kind() const { return kind_; }
  bool is_table() const { return kind_ == Kind::Table; }
  // A value in TOML's sense: anything that may stand right of `=` (inline
  // tables and value arrays included).
  bool is_value() const;
  bool is_datetime() const;

  // Scalar access; nullptr / nullopt when the kind differs.
  const std::string* as_string() const { return kind_ == Kind::String ? &text_ : nullptr; }
  std::optional<std::int64_t> as_integer() const;
  std::optional<double> as_float() const;
  std::optional<bool> as_boolean() const;
  const DateTime* as_datetime() const;

  // The raw text a parsed scalar was written as (absent for built ones).
  const std::optional<std::string>& repr() const { return repr_; }

  // Arrays and arrays of tables: the elements in order. Elements added here
  // take the default spacing; the elements of an array of tables must be
  // tables.
  std::vector<Item>& elements() { return elements_; }
  const std::vector<Item>& elements() const { return elements_; }

  // Tables: the form and the entries in document order.
  TableForm form() const { return form_; }
  void set_form(TableForm form) { form_ = form; }
  // Mutable access drops the key index; it is rebuilt on the next lookup.
  std::vector<Entry>& entries();
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const;  // entries of a table, elements of an array

  Item* get(std::string_view key);
  const Item* get(std::string_view key) const;
  Entry* find(std::string_view key);
  const Entry* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Sets `key` to `item`. An existing entry keeps its key's layout and its
  // place; the item is replaced whole. A missing key is appended. The item
  // loses any place it had in another document. Giving a value to an implicit
  // table makes it a standard one. Only valid on tables.
  Item& set(const Key& key, Item item);
  // Removes `key`; false when it was not there.
  bool remove(std::string_view key);

  Decor& decor() { return decor_; }
  const Decor& decor() const { return decor_; }

  // Forgets where this subtree stood in its file (header order, line order,
  // the header's key text and dotted paths), keeping comments and spacing.
  void forget_placement();

 private:
  friend class Parser;
  friend class Renderer;
  friend struct Access;

  Kind kind_ = Kind::Table;
  TableForm form_ = TableForm::Standard;
  bool boolean_ = false;
  std::int64_t integer_ = 0;
  double float_ = 0;
  std::string text_;
  std::optional<std::string> repr_;
  Decor decor_;  // values: around the value; standard tables: around the header line
  std::vector<Item> elements_;
  std::vector<Entry> entries_;
  // Dates; arrays and inline tables (the text before the closing bracket);
  // tables with a header line (its place, key text and line ending); the key
  // index of large tables.
  mutable detail::ExtraHolder extra_;

  detail::Extra& extra();              // made on first use
  const detail::Extra& extra() const;  // a shared empty one when there is none
};

// One key of a table with its item. For a `key = value` line the entry also
// keeps the line's place, its line ending and, for a dotted key, the leading
// parts of the key as written on that line.
struct Entry {
  Key key;
  Item item;
  std::int64_t position = -1;
  std::optional<std::string> eol;
  std::optional<std::vector<Key>> dotted;  // parts before `key` as written on the line
};

}  // namespace tomldoc
