/*
 * Builds, queries and edits the items of a TOML document: scalars, arrays, tables and arrays of
 * tables in one type tagged by its kind. Date-times, placement and the lookup index sit in a
 * separately allocated part, made when first needed and copied in depth with its item. Table
 * entries stay in a vector in order, and lookups in larger tables go through the index. Code that
 * only appends entries may leave the index alone, but code that removes, renames or reorders them
 * must reset it. Setting an item drops its recorded place in the text but keeps its spacing and
 * comments.
 */
#include "tomldoc/item.hpp"

#include "extra.hpp"

namespace tomldoc {

namespace detail {

ExtraHolder::ExtraHolder() = default;
ExtraHolder::~ExtraHolder() = default;
ExtraHolder::ExtraHolder(const ExtraHolder& o) : extra(o.extra ? std::make_unique<Extra>(*o.extra) : nullptr) {}
ExtraHolder::ExtraHolder(ExtraHolder&&) noexcept = default;
ExtraHolder& ExtraHolder::operator=(const ExtraHolder& o) {
  if (this != &o) extra = o.extra ? std::make_unique<Extra>(*o.extra) : nullptr;
  return *this;
}
ExtraHolder& ExtraHolder::operator=(ExtraHolder&&) noexcept = default;

}  // namespace detail

namespace {
// Small tables are searched linearly; an index pays off only beyond this.
constexpr std::size_t kIndexThreshold = 12;
}  // namespace

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::String: return "string";
    case Kind::Integer: return "integer";
    case Kind::Float: return "float";
    case Kind::Boolean: return "boolean";
    case Kind::OffsetDateTime: return "offset date-time";
    case Kind::LocalDateTime: return "local date-time";
    case Kind::LocalDate: return "local date";
    case Kind::LocalTime: return "local time";
    case Kind::Array: return "array";
    case Kind::Table: return "table";
    case Kind::ArrayOfTables: return "array of tables";
  }
  return "value";
}

detail::Extra& Item::extra() {
  if (!extra_.extra) extra_.extra = std::make_unique<detail::Extra>();
  return *extra_.extra;
}

// Reading here does not allocate: an item without the extra part shares one static default, with
// position -1 and no header or line end.
const detail::Extra& Item::extra() const {
  static const detail::Extra empty;
  return extra_.extra ? *extra_.extra : empty;
}

const DateTime* Item::as_datetime() const { return is_datetime() ? &extra().datetime : nullptr; }

Item::Item() = default;
Item::~Item() = default;
Item::Item(const Item&) = default;
Item::Item(Item&&) noexcept = default;
Item& Item::operator=(const Item&) = default;
Item& Item::operator=(Item&&) noexcept = default;

Item Item::array() { return array(std::vector<Item>{}); }
Item Item::array_of_tables() { return array_of_tables(std::vector<Item>{}); }

Item Item::string(std::string value) {
  Item it;
  it.kind_ = Kind::String;
  it.text_ = std::move(value);
  return it;
}

Item Item::integer(std::int64_t value) {
  Item it;
  it.kind_ = Kind::Integer;
  it.integer_ = value;
  return it;
}

Item Item::floating(double value) {
  Item it;
  it.kind_ = Kind::Float;
  it.float_ = value;
  return it;
}

Item Item::boolean(bool value) {
  Item it;
  it.kind_ = Kind::Boolean;
  it.boolean_ = value;
  return it;
}

// The kind follows from the parts that are set. An offset counts only beside both a date and a
// time and is dropped otherwise; a value with neither date nor time becomes a local time holding a
// default `Time`.
Item Item::datetime(DateTime value) {
  Item it;
  if (value.date && value.time) {
    it.kind_ = value.offset_minutes ? Kind::OffsetDateTime : Kind::LocalDateTime;
  } else if (value.date) {
    it.kind_ = Kind::LocalDate;
    value.offset_minutes.reset();
  } else {
    if (!value.time) value.time = Time{};
    it.kind_ = Kind::LocalTime;
    value.offset_minutes.reset();
  }
  it.extra().datetime = value;
  return it;
}

Item Item::array(std::vector<Item> elements) {
  Item it;
  it.kind_ = Kind::Array;
  it.elements_ = std::move(elements);
  return it;
}

Item Item::table(TableForm form) {
  Item it;
  it.kind_ = Kind::Table;
  it.form_ = form;
  return it;
}

Item Item::array_of_tables(std::vector<Item> tables) {
  Item it;
  it.kind_ = Kind::ArrayOfTables;
  it.elements_ = std::move(tables);
  for (Item& t : it.elements_) {
    // An inline table passed in takes the form of a `[[name]]` section; elements that are not
    // tables are left as they are.
    if (t.kind_ == Kind::Table) t.form_ = TableForm::Standard;
  }
  return it;
}

bool Item::is_value() const {
  if (kind_ == Kind::ArrayOfTables) return false;
  if (kind_ == Kind::Table) return form_ == TableForm::Inline;
  return true;
}

bool Item::is_datetime() const {
  return kind_ == Kind::OffsetDateTime || kind_ == Kind::LocalDateTime || kind_ == Kind::LocalDate ||
         kind_ == Kind::LocalTime;
}

std::optional<std::int64_t> Item::as_integer() const {
  if (kind_ != Kind::Integer) return std::nullopt;
  return integer_;
}

std::optional<double> Item::as_float() const {
  if (kind_ != Kind::Float) return std::nullopt;
  return float_;
}

std::optional<bool> Item::as_boolean() const {
  if (kind_ != Kind::Boolean) return std::nullopt;
  return boolean_;
}

std::size_t Item::size() const { return kind_ == Kind::Table ? entries_.size() : elements_.size(); }

// The caller may rename, reorder or erase entries through the reference, so the index is dropped
// and a later lookup rebuilds it. Call this again after a `find` before making such changes.
std::vector<Entry>& Item::entries() {
  if (extra_.extra) extra_.extra->index.reset();
  return entries_;
}

const Entry* Item::find(std::string_view key) const {
  if (kind_ != Kind::Table) return nullptr;
  if (entries_.size() < kIndexThreshold) {
    for (const Entry& e : entries_) {
      if (e.key.name == key) return &e;
    }
    return nullptr;
  }
  // The index lives in the mutable out-of-line part.
  if (!extra_.extra) extra_.extra = std::make_unique<detail::Extra>();
  auto& idx = extra_.extra->index;
  // The index is filled lazily: with 12 entries indexed and a 13th appended, only slot 12 is added
  // below. More indexed than present means entries went away, so it starts over. `emplace` keeps
  // the first slot of a repeated name, as the linear search would.
  if (!idx || idx->built_for > entries_.size()) {
    idx = std::make_unique<detail::KeyIndex>();
    idx->slots.reserve(entries_.size());
  }
  // Entries are only ever appended between resets, so catching up is enough.
  for (std::size_t i = idx->built_for; i < entries_.size(); ++i) idx->slots.emplace(entries_[i].key.name, i);
  idx->built_for = entries_.size();
  auto it = idx->slots.find(key);
  if (it == idx->slots.end()) return nullptr;
  // A slot whose entry no longer bears the name is stale; the vector itself then decides.
  if (it->second >= entries_.size() || entries_[it->second].key.name != key) {
    for (const Entry& e : entries_) {
      if (e.key.name == key) return &e;
    }
    return nullptr;
  }
  return &entries_[it->second];
}

Entry* Item::find(std::string_view key) { return const_cast<Entry*>(static_cast<const Item*>(this)->find(key)); }

Item* Item::get(std::string_view key) {
  Entry* e = find(key);
  return e ? &e->item : nullptr;
}

const Item* Item::get(std::string_view key) const {
  const Entry* e = find(key);
  return e ? &e->item : nullptr;
}

// Replaces the item under an existing name, keeping that entry's key, or appends a new entry.
// Where a value replaces a value, the entry's position and dotted path stay, so it keeps its
// place; once a section is involved on either side, both are cleared. The returned reference
// points into the entry vector and may dangle after the next append.
Item& Item::set(const Key& key, Item item) {
  item.forget_placement();
  // An implicit table exists only through longer headers such as `[a.b]`; holding a value of its
  // own makes it a standard one.
  if (form_ == TableForm::Implicit && item.is_value()) form_ = TableForm::Standard;
  if (Entry* e = find(key.name)) {
    bool was_value = e->item.is_value();
    e->item = std::move(item);
    if (!was_value || !e->item.is_value()) {
      e->position = -1;
      e->dotted.reset();
    }
    return e->item;
  }
  Entry& e = entries_.emplace_back();
  e.key = key;
  e.item = std::move(item);
  return e.item;
}

bool Item::remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key.name == key) {
      entries_.erase(it);
      if (extra_.extra) extra_.extra->index.reset();
      return true;
    }
  }
  return false;
}

// Clears positions, header paths, line ends and dotted paths through the whole subtree, since they
// describe the text the item came from. Decoration is left alone.
void Item::forget_placement() {
  if (extra_.extra) {
    extra_.extra->position = -1;
    extra_.extra->header.clear();
    extra_.extra->eol.reset();
  }
  for (Item& el : elements_) el.forget_placement();
  for (Entry& e : entries_) {
    e.position = -1;
    e.eol.reset();
    e.dotted.reset();
    e.item.forget_placement();
  }
}

}  // namespace tomldoc

namespace tomldoc {
Item Item::inline_table() { return table(TableForm::Inline); }
}  // namespace tomldoc
