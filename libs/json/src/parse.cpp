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
    Value& member = top.get_ref<Value::object_t&>()[key_];
    member = Value();  // a repeated key starts afresh
    return member;
  }

  std::vector<Value*> stack_;
  std::string key_;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, std::size_t max_depth) {
  ValueBuilder b;
  detail::Parser<ValueBuilder> p(text, max_depth, b);
  ParseError e;
  if (!p.run(e)) return std::unexpected(std::move(e));
  return std::move(b.root);
}

}  // namespace json
