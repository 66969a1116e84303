/*
 * Presents a Value through the View interface, copies any View back into a Value, and words what a
 * view holds for error messages. ValueView maps the stored type to a Kind and wraps each child in
 * a short-lived view for the callback; to_value uses the same walks, calling itself for nested
 * containers.
 */
#include "json/view.hpp"

#include <cmath>

#include <fmt/format.h>

#include "json/number.hpp"
#include "text/quote.hpp"

namespace json {

std::string View::unexpected() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Signed: return fmt::format("integer `{}`", signed_value());
    case Kind::Unsigned: return fmt::format("integer `{}`", unsigned_value());
    case Kind::Float: {
      // Whole floats keep a decimal point: "floating point `16.0`".
      double d = float_value();
      std::string s = format_double_plain(d);
      // format_double_plain gives "16" for 16.0, hence the added ".0"; the finite test keeps "inf"
      // from becoming "inf.0".
      if (std::isfinite(d) && s.find('.') == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case Kind::String: return "string " + text::quoted(string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "map";
}

Kind ValueView::kind() const {
  switch (v_->type()) {
    case Value::value_t::null: return Kind::Null;
    case Value::value_t::boolean: return Kind::Boolean;
    // Storage type doesn't decide the kind: a 5 held as signed is reported as Unsigned, so Signed
    // from here always means negative.
    case Value::value_t::number_integer: return v_->get<std::int64_t>() < 0 ? Kind::Signed : Kind::Unsigned;
    case Value::value_t::number_unsigned: return Kind::Unsigned;
    case Value::value_t::number_float: return Kind::Float;
    case Value::value_t::string: return Kind::String;
    case Value::value_t::array: return Kind::Array;
    case Value::value_t::object: return Kind::Object;
    default: return Kind::Null;  // binary and discarded values are never read
  }
}

void ValueView::elements(FunctionRef<bool(const View&)> f) const {
  if (!v_->is_array()) return;
  for (const Value& e : v_->get_ref<const Value::array_t&>()) {
    // Lives only for this call, so f must not keep a reference to it.
    ValueView ev(e);
    if (!f(ev)) return;
  }
}

// Does nothing when the value is not an object. As in elements(), f returns false to stop early.
void ValueView::members(FunctionRef<bool(const Member&)> f) const {
  if (!v_->is_object()) return;
  for (const auto& [k, e] : v_->get_ref<const Value::object_t&>()) {
    ValueView ev(e);
    // A Value records no text offsets, so key_end is empty and errors placed at it show no line or
    // column.
    if (!f(Member{k, ev, std::nullopt})) return;
  }
}

// Makes a deep copy; call depth grows with the nesting of the view.
Value to_value(const View& v) {
  switch (v.kind()) {
    case Kind::Null: return nullptr;
    case Kind::Boolean: return v.boolean();
    case Kind::Signed: return v.signed_value();
    case Kind::Unsigned: return v.unsigned_value();
    case Kind::Float: return v.float_value();
    case Kind::String: return std::string(v.string());
    case Kind::Array: {
      Value out = Value::array();
      auto& arr = out.get_ref<Value::array_t&>();
      arr.reserve(v.size());
      v.elements([&](const View& e) {
        arr.push_back(to_value(e));
        return true;
      });
      return out;
    }
    case Kind::Object: {
      Value out = Value::object();
      auto& obj = out.get_ref<Value::object_t&>();
      v.members([&](const Member& m) {
        // If the view reports a key twice, the later value replaces the earlier, as ValueBuilder
        // does when parsing.
        obj.insert_or_assign(std::string(m.key), to_value(m.value));
        return true;
      });
      return out;
    }
  }
  // Reached only if kind() returns something outside the listed cases.
  return nullptr;
}

}  // namespace json
