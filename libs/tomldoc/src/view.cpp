/*
 * Presents a document item through the `json::View` interface, so code that reads JSON values can
 * read TOML as well. Date-times have no JSON kind and appear as strings, with their text prepared
 * in the constructor. Children are wrapped in short-lived views as they are visited.
 */
#include "extra.hpp"
#include "tomldoc/view.hpp"

#include <fmt/format.h>

#include "format.hpp"

namespace tomldoc {

// Keeps only a pointer, so the item must outlive the view. The text is stored because `string()`
// returns a view into it.
View::View(const Item& item) : item_(&item) {
  if (const DateTime* dt = item.as_datetime()) {
    if (item.repr()) {
      datetime_text_ = *item.repr();
    } else {
      detail::append_datetime(datetime_text_, *dt);
    }
  }
}

json::Kind View::kind() const {
  switch (item_->kind()) {
    case Kind::String:
    case Kind::OffsetDateTime:
    case Kind::LocalDateTime:
    case Kind::LocalDate:
    case Kind::LocalTime: return json::Kind::String;
    // The sign picks the kind: -3 is Signed, 0 and 3 are Unsigned. `unsigned_value()` relies on
    // this, since its cast would wrap a negative number.
    case Kind::Integer: return *item_->as_integer() < 0 ? json::Kind::Signed : json::Kind::Unsigned;
    case Kind::Float: return json::Kind::Float;
    case Kind::Boolean: return json::Kind::Boolean;
    case Kind::Array:
    case Kind::ArrayOfTables: return json::Kind::Array;
    case Kind::Table: return json::Kind::Object;
  }
  return json::Kind::Null;
}

bool View::boolean() const { return item_->as_boolean().value_or(false); }

std::int64_t View::signed_value() const { return item_->as_integer().value_or(0); }

std::uint64_t View::unsigned_value() const { return static_cast<std::uint64_t>(item_->as_integer().value_or(0)); }

double View::float_value() const { return item_->as_float().value_or(0.0); }

std::string_view View::string() const {
  if (const std::string* s = item_->as_string()) return *s;
  return datetime_text_;
}

std::size_t View::size() const {
  Kind k = item_->kind();
  return k == Kind::Array || k == Kind::ArrayOfTables || k == Kind::Table ? item_->size() : 0;
}

// Stops as soon as the callback returns false. Each child view lives only for its call, so the
// callback must not keep a reference to it.
void View::elements(json::FunctionRef<bool(const json::View&)> f) const {
  if (item_->kind() != Kind::Array && item_->kind() != Kind::ArrayOfTables) return;
  for (const Item& el : item_->elements()) {
    View v(el);
    if (!f(v)) return;
  }
}

void View::members(json::FunctionRef<bool(const json::Member&)> f) const {
  if (!item_->is_table()) return;
  for (const Entry& e : item_->entries()) {
    View v(e.item);
    if (!f(json::Member{e.key.name, v, std::nullopt})) return;
  }
}

std::string View::unexpected() const {
  if (item_->is_datetime()) return fmt::format("{} `{}`", kind_name(item_->kind()), datetime_text_);
  return json::View::unexpected();
}

}  // namespace tomldoc
