/*
 * Connects the shared parser to its callers through two handlers: one builds a Value tree from the
 * events, the other drops them so that the same grammar can check text or read a single string.
 * Each entry point returns its result or the ParseError that stopped the parser; a half-built tree
 * is dropped with its builder.
 */
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "parser.hpp"

namespace json {

namespace {

// Builds a Value; a member standing twice keeps its last value.
class ValueBuilder {
 public:
  Value root;

  void null(detail::Span) { slot() = nullptr; }
  void boolean(bool b, detail::Span) { slot() = b; }
  void unsigned_number(std::uint64_t v, detail::Span) { slot() = v; }
  void signed_number(std::int64_t v, detail::Span) { slot() = v; }
  void float_number(double v, detail::Span) { slot() = v; }
  void string(std::string&& s, detail::Span) { slot() = std::move(s); }
  void begin_array(std::size_t) {
    // slot() must run before the push, while the parent is still on top; afterwards it would look
    // inside the new container.
    Value& v = slot();
    v = Value::array();
    stack_.push_back(&v);
  }
  void end_array(std::size_t) { stack_.pop_back(); }
  void begin_object(std::size_t) {
    Value& v = slot();
    v = Value::object();
    stack_.push_back(&v);
  }
  void key(std::string&& k, detail::Span) { key_ = std::move(k); }
  void end_object(std::size_t) { stack_.pop_back(); }

 private:
  // Where the next value goes. Pointers on the stack stay valid: only the
  // innermost open container ever grows.
  Value& slot() {
    if (stack_.empty()) return root;
    Value& top = *stack_.back();
    if (top.is_array()) {
      top.get_ref<Value::array_t&>().emplace_back();
      return top.get_ref<Value::array_t&>().back();
    }
    // In {"a":{"b":1}} begin_object uses up "a" here before "b" arrives, so one pending key is
    // enough at any depth.
    auto [it, inserted] = top.get_ref<Value::object_t&>().try_emplace(std::move(key_));
    if (!inserted) it->second = Value();  // a repeated key starts afresh
    return it->second;
  }

  // Open containers, outermost first; empty means the next value is the root.
  std::vector<Value*> stack_;
  std::string key_;
};

// Keeps nothing: for checking alone.
struct NullHandler {
  void null(detail::Span) {}
  void boolean(bool, detail::Span) {}
  void unsigned_number(std::uint64_t, detail::Span) {}
  void signed_number(std::int64_t, detail::Span) {}
  void float_number(double, detail::Span) {}
  void string(std::string&&, detail::Span) {}
  void begin_array(std::size_t) {}
  void end_array(std::size_t) {}
  void begin_object(std::size_t) {}
  void key(std::string&&, detail::Span) {}
  void end_object(std::size_t) {}
};

}  // namespace

// A max_depth of 0 still accepts a lone scalar, since only opening a container is tested against
// it.
std::expected<void, ParseError> check(std::string_view text, std::size_t max_depth) {
  NullHandler h;
  detail::Parser<NullHandler> p(text, max_depth, h);
  ParseError e;
  if (!p.run(e)) return std::unexpected(std::move(e));
  return {};
}

std::expected<StringToken, ParseError> read_string_at(std::string_view text, std::size_t pos) {
  NullHandler h;
  // Depth 0 is enough: string_at never opens a container.
  detail::Parser<NullHandler> p(text, 0, h);
  StringToken t;
  ParseError e;
  // On success t.end is the offset just past the closing quote.
  if (!p.string_at(pos, t.value, t.end, e)) return std::unexpected(std::move(e));
  return t;
}

std::expected<Value, ParseError> parse(std::string_view text, std::size_t max_depth) {
  ValueBuilder b;
  detail::Parser<ValueBuilder> p(text, max_depth, b);
  ParseError e;
  if (!p.run(e)) return std::unexpected(std::move(e));
  // root is a member, not a local, so without the move the whole tree would be copied.
  return std::move(b.root);
}

std::expected<Value, ParseError> parse_huge_numbers(std::string_view text, std::size_t max_depth) {
  ValueBuilder b;
  // The last argument turns 1e999 into infinity and -1e999 into negative infinity, where parse()
  // fails with "number out of range".
  detail::Parser<ValueBuilder> p(text, max_depth, b, true);
  ParseError e;
  if (!p.run(e)) return std::unexpected(std::move(e));
  return std::move(b.root);
}

}  // namespace json
