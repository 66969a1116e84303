/*
 * Reads typed members out of a JSON object by removing them from it. The typed readers all go
 * through take, directly or by way of take_array, then check the JSON type and move or convert the
 * value. A member is gone even when its check fails, and a second read of the same name finds it
 * absent. Once the reads are done, rest hands over what nobody asked for.
 */
#include "whiteboard/doc/codec.hpp"

#include <cmath>

namespace whiteboard::doc::codec {

namespace {

Error unsupported(std::string_view member) { return Error::unsupported(std::string(member)); }

// A JSON number as a whole number in [0, 2^64), or nothing.
std::optional<std::uint64_t> whole_number(const json::Value& v) {
  // Read directly as an integer, since a double would round values above 2^53.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  if (d == 0) return 0;  // negative zero too
  // The upper bound is 2^64 itself, which a double holds exactly; casting it or anything larger to
  // 64 bits would be undefined. Negative integers also arrive here and are refused.
  if (d < 0 || d >= 18446744073709551616.0 || std::trunc(d) != d) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

}  // namespace

std::expected<double, Error> FromNumber<double>::from_number(const json::Value& v, std::string_view member) {
  if (!v.is_number()) return std::unexpected(unsupported(member));
  return v.get<double>();
}

std::expected<std::uint64_t, Error> FromNumber<std::uint64_t>::from_number(const json::Value& v,
                                                                             std::string_view member) {
  auto n = whole_number(v);
  if (!n) return std::unexpected(unsupported(member));
  return *n;
}

std::expected<std::uint8_t, Error> FromNumber<std::uint8_t>::from_number(const json::Value& v,
                                                                           std::string_view member) {
  auto n = whole_number(v);
  if (!n) return std::unexpected(unsupported(member));
  // Only the top saturates: 300 gives 255, while -1, 1.5 and 1e20 have already failed above.
  return static_cast<std::uint8_t>(*n > 255 ? 255 : *n);
}

Fields::Fields(json::Value&& object) : members_(std::move(object)) {
  // take relies on members_ being an object, so any other value is replaced by an empty one and
  // every read then finds its member absent.
  if (!members_.is_object()) members_ = json::Value::object();
}

std::optional<json::Value> Fields::take(std::string_view name) {
  auto& obj = members_.get_ref<json::Value::object_t&>();
  auto it = obj.find(std::string(name));
  if (it == obj.end()) return std::nullopt;
  // Moved out before the erase, which destroys the stored value and invalidates the iterator.
  json::Value v = std::move(it->second);
  obj.erase(it);
  return v;
}

std::expected<std::vector<json::Value>, Error> Fields::take_array(std::string_view name) {
  auto v = take(name);
  // Missing and null both give an empty list, so the list readers built on this one never report
  // absence.
  if (!v || v->is_null()) return std::vector<json::Value>{};
  if (!v->is_array()) return std::unexpected(unsupported(name));
  return std::move(v->get_ref<json::Value::array_t&>());
}

std::expected<std::string, Error> Fields::text(std::string_view name, std::string_view fallback) {
  auto v = take(name);
  if (!v || v->is_null()) return std::string(fallback);
  if (!v->is_string()) return std::unexpected(unsupported(name));
  return std::move(v->get_ref<std::string&>());
}

std::expected<std::optional<std::string>, Error> Fields::optional_text(std::string_view name) {
  auto v = take(name);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(unsupported(name));
  return std::optional<std::string>(std::move(v->get_ref<std::string&>()));
}

std::expected<bool, Error> Fields::flag(std::string_view name) {
  auto v = take(name);
  if (!v || v->is_null()) return false;
  if (!v->is_boolean()) return std::unexpected(unsupported(name));
  return v->get<bool>();
}

std::expected<std::vector<std::string>, Error> Fields::texts(std::string_view name) {
  auto items = take_array(name);
  if (!items) return std::unexpected(items.error());
  std::vector<std::string> out;
  out.reserve(items->size());
  for (auto& item : *items) {
    // One wrong entry, null included, fails the whole list; entries are not skipped.
    if (!item.is_string()) return std::unexpected(unsupported(name));
    out.push_back(std::move(item.get_ref<std::string&>()));
  }
  return out;
}

std::expected<std::vector<json::Value>, Error> Fields::objects(std::string_view name) {
  auto items = take_array(name);
  if (!items) return std::unexpected(items.error());
  for (const auto& item : *items) {
    if (!item.is_object()) return std::unexpected(unsupported(name));
  }
  return items;
}

std::expected<std::vector<Point>, Error> Fields::points(std::string_view name) {
  auto items = take_array(name);
  if (!items) return std::unexpected(items.error());
  std::vector<Point> out;
  out.reserve(items->size());
  for (const auto& item : *items) {
    // Entries past the second are ignored: [3, 4, 0.5] reads as the point 3, 4, while [3] fails
    // the list.
    if (!item.is_array() || item.size() < 2 || !item[0].is_number() || !item[1].is_number()) {
      return std::unexpected(unsupported(name));
    }
    out.push_back({item[0].get<double>(), item[1].get<double>()});
  }
  return out;
}

std::expected<std::string, Error> Fields::text_or_number(std::string_view name, std::string_view fallback) {
  auto v = take(name);
  if (!v || v->is_null()) return std::string(fallback);
  if (v->is_string()) return std::move(v->get_ref<std::string&>());
  if (v->is_number()) {
    // A number is kept as its compact JSON text, so 5 becomes the string "5". If writing fails,
    // control falls through to the unsupported error.
    auto written = json::write_compact(*v);
    if (written) return *written;
  }
  return std::unexpected(unsupported(name));
}

std::expected<std::optional<double>, Error> Fields::optional_number(std::string_view name) {
  auto v = take(name);
  // Absence stays distinct from a stored 0 here, whereas number would merge the two when its
  // fallback is 0.
  if (!v || v->is_null()) return std::optional<double>{};
  if (!v->is_number()) return std::unexpected(unsupported(name));
  return std::optional<double>(v->get<double>());
}

// Gives the members away, so it must come after the last read; the rvalue qualifier makes callers
// write std::move to show that.
json::Value Fields::rest() && { return std::move(members_); }

}  // namespace whiteboard::doc::codec
