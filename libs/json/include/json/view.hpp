// A read-only view of one value of a parsed document, whatever its syntax.
//
// Typed readers (json/record.hpp) are written once against `View`; each
// document kind implements it: `ValueView` for a json::Value, the views of
// `json::Document` for JSON text (source order, duplicates visible, positions)
// and the TOML document's own view. A view never owns what it shows: it lives
// no longer than its document, and a child view passed to a callback lives
// only for that call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/json.hpp"

namespace json {

// A non-owning reference to a callable, for callbacks that do not outlive
// the call that receives them.
template <class Sig>
class FunctionRef;

template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                                              std::is_invocable_r_v<R, F&, A...>>>
  FunctionRef(F&& f) noexcept  // NOLINT: implicit on purpose, like a function pointer
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}

  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

enum class Kind { Null, Boolean, Signed, Unsigned, Float, String, Array, Object };

// Where the input came from; decides the few rules that differ between forms.
enum class Origin {
  Value,  // a json::Value built or parsed earlier: keys unique, in byte order
  Text,   // JSON text: keys in source order, duplicates visible, positions
  Toml,   // a TOML document: keys in document order
};

struct Position {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // bytes of the line read so far
};

// The places a message about a value can point at (JSON text only).
enum class Spot {
  Value,      // after a scalar; before an array or object (where the reader stands when it refuses it)
  End,        // after the closing bracket of an array or object
  BeforeEnd,  // just before the closing bracket
  Begin,      // at the first byte (the byte itself)
};

class View;

struct Member {
  std::string_view key;
  const View& value;
  std::optional<Position> key_end;  // after the key, where a duplicate is noticed
};

class View {
 public:
  virtual ~View() = default;

  virtual Kind kind() const = 0;
  virtual Origin origin() const = 0;

  // Scalar access; each is valid only for its kind.
  virtual bool boolean() const = 0;
  virtual std::int64_t signed_value() const = 0;
  virtual std::uint64_t unsigned_value() const = 0;
  virtual double float_value() const = 0;
  virtual std::string_view string() const = 0;

  // Elements of an array or members of an object (duplicates counted); 0
  // for a scalar.
  virtual std::size_t size() const = 0;
  // Calls `f` for each element in order until it returns false.
  virtual void elements(FunctionRef<bool(const View&)> f) const = 0;
  // Calls `f` for each member in the order the document holds them until it
  // returns false.
  virtual void members(FunctionRef<bool(const Member&)> f) const = 0;

  // Position for a message about this value; none when the document has no
  // positions.
  virtual std::optional<Position> position(Spot spot) const {
    (void)spot;
    return std::nullopt;
  }

  // How messages name this value when it is not what was expected: "null",
  // "boolean `true`", "integer `5`", "floating point `1.5`", "string \"abc\""
  // (quoted form), "sequence", "map". A document kind may override it for
  // values JSON does not have.
  virtual std::string unexpected() const;

  bool is_null() const { return kind() == Kind::Null; }
  bool is_integer() const { return kind() == Kind::Signed || kind() == Kind::Unsigned; }
  bool is_number() const { return is_integer() || kind() == Kind::Float; }
};

// View of a json::Value (origin `Value`, no positions).
class ValueView final : public View {
 public:
  explicit ValueView(const Value& v) : v_(&v) {}

  Kind kind() const override;
  Origin origin() const override { return Origin::Value; }
  bool boolean() const override { return v_->get<bool>(); }
  std::int64_t signed_value() const override { return v_->get<std::int64_t>(); }
  std::uint64_t unsigned_value() const override { return v_->get<std::uint64_t>(); }
  double float_value() const override { return v_->get<double>(); }
  std::string_view string() const override { return v_->get_ref<const std::string&>(); }
  std::size_t size() const override { return v_->is_array() || v_->is_object() ? v_->size() : 0; }
  void elements(FunctionRef<bool(const View&)> f) const override;
  void members(FunctionRef<bool(const Member&)> f) const override;

 private:
  const Value* v_;
};

// The JSON value of a view: objects keep the last of duplicate keys, TOML
// kinds map to the nearest JSON kinds. Recurses as deep as the view goes;
// every document kind caps its depth when it is parsed.
Value to_value(const View& v);

}  // namespace json
