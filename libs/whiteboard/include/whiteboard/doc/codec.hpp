// Member readers over one JSON object of a scene.
//
// `Fields` owns the members of an object; every read removes the member it
// names, so whatever is never read stays behind unchanged and becomes the
// "other members" of the thing being read. A missing member and one holding
// null read alike, as absent. Reads fail only with UnsupportedValue naming
// the member.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "whiteboard/error.hpp"

namespace whiteboard::doc::codec {

using error::Error;

struct Point {
  double x = 0;
  double y = 0;
};

// A member value as a number of type T: double accepts any number; the
// unsigned types accept whole numbers only (5.0 and 1e3 too, not 1.5, -1 or
// 1e20); unsigned 8-bit saturates at 255.
template <typename T>
struct FromNumber;

template <>
struct FromNumber<double> {
  static std::expected<double, Error> from_number(const json::Value& v, std::string_view member);
};
template <>
struct FromNumber<std::uint64_t> {
  static std::expected<std::uint64_t, Error> from_number(const json::Value& v, std::string_view member);
};
template <>
struct FromNumber<std::uint8_t> {
  static std::expected<std::uint8_t, Error> from_number(const json::Value& v, std::string_view member);
};

class Fields {
 public:
  // `object` must be a JSON object; its members are moved in.
  explicit Fields(json::Value&& object);

  // The member's value when present (null included); nothing when missing.
  std::optional<json::Value> take(std::string_view name);
  std::expected<std::vector<json::Value>, Error> take_array(std::string_view name);
  std::expected<std::string, Error> text(std::string_view name, std::string_view fallback);
  std::expected<std::optional<std::string>, Error> optional_text(std::string_view name);
  std::expected<bool, Error> flag(std::string_view name);
  std::expected<std::vector<std::string>, Error> texts(std::string_view name);
  std::expected<std::vector<json::Value>, Error> objects(std::string_view name);
  std::expected<std::vector<Point>, Error> points(std::string_view name);
  std::expected<std::string, Error> text_or_number(std::string_view name, std::string_view fallback);
  // An absent, null or number value; a number becomes its double.
  std::expected<std::optional<double>, Error> optional_number(std::string_view name);

  template <typename T>
  std::expected<T, Error> number(std::string_view name, T fallback) {
    auto v = take(name);
    if (!v || v->is_null()) return fallback;
    return FromNumber<T>::from_number(*v, name);
  }

  // What was never taken: a JSON object.
  json::Value rest() &&;

 private:
  json::Value members_;
};

}  // namespace whiteboard::doc::codec
