#include <charconv>
#include <cmath>
#include <vector>

#include "json/json.hpp"
#include "json/number.hpp"
#include "json/writable.hpp"
#include "text/utf8.hpp"

namespace json {

namespace {

const char kHex[] = "0123456789abcdef";

bool write_string(std::string& out, std::string_view s, std::string& error) {
  auto ok = text::validate_utf8(s);
  if (!ok) {
    error = "a string is not valid UTF-8: " + ok.error().message();
    return false;
  }
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
  return true;
}

template <class Int>
void write_int(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Writes a scalar; false with `error` set when it cannot be written.
template <class Json>
bool write_scalar(std::string& out, const Json& v, std::string& error) {
  using T = typename Json::value_t;
  switch (v.type()) {
    case T::null: out += "null"; return true;
    case T::boolean: out += v.template get<bool>() ? "true" : "false"; return true;
    case T::number_integer: write_int(out, v.template get<std::int64_t>()); return true;
    case T::number_unsigned: write_int(out, v.template get<std::uint64_t>()); return true;
    case T::number_float: {
      double d = v.template get<double>();
      out += std::isfinite(d) ? format_double(d) : "null";
      return true;
    }
    case T::string: return write_string(out, v.template get_ref<const std::string&>(), error);
    case T::binary: error = "binary data has no JSON form"; return false;
    default: error = "a discarded value has no JSON form"; return false;
  }
}

// Iterative, so values of any depth are written without deep recursion.
template <class Json>
std::expected<std::string, WriteError> write(const Json& root, bool pretty) {
  struct Frame {
    typename Json::const_iterator it, end;
    bool object;
    bool first = true;
  };
  std::string out;
  std::string error;
  std::vector<Frame> stack;
  auto newline = [&](std::size_t depth) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(depth * 2, ' ');
  };
  // Writes `v`; a non-empty container is opened and left on the stack.
  auto emit = [&](const Json& v) -> bool {
    if (v.is_object() || v.is_array()) {
      bool object = v.is_object();
      if (v.empty()) {
        out += object ? "{}" : "[]";
        return true;
      }
      out.push_back(object ? '{' : '[');
      stack.push_back(Frame{v.cbegin(), v.cend(), object});
      return true;
    }
    return write_scalar(out, v, error);
  };
  if (!emit(root)) return std::unexpected(WriteError{error});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.it == f.end) {
      bool object = f.object;
      stack.pop_back();
      newline(stack.size());
      out.push_back(object ? '}' : ']');
      continue;
    }
    if (!f.first) out.push_back(',');
    f.first = false;
    newline(stack.size());
    const Json& v = *f.it;
    if (f.object) {
      if (!write_string(out, f.it.key(), error)) return std::unexpected(WriteError{error});
      out += pretty ? ": " : ":";
    }
    ++f.it;  // before emit, which may grow the stack and move `f`
    if (!emit(v)) return std::unexpected(WriteError{error});
  }
  return out;
}

}  // namespace

// The writer's walk without its text: the first string that is not UTF-8,
// in the order the writer would meet it, is the same error.
std::expected<void, WriteError> check_writable(const Value& root) {
  struct Frame {
    Value::const_iterator it, end;
    bool object;
  };
  std::string error;
  std::vector<Frame> stack;
  auto check = [&](const Value& v) -> bool {
    if (v.is_object() || v.is_array()) {
      if (!v.empty()) stack.push_back(Frame{v.cbegin(), v.cend(), v.is_object()});
      return true;
    }
    if (v.is_string()) {
      auto ok = text::validate_utf8(v.get_ref<const std::string&>());
      if (!ok) error = "a string is not valid UTF-8: " + ok.error().message();
      return ok.has_value();
    }
    if (v.is_binary()) error = "binary data has no JSON form";
    else if (v.is_discarded()) error = "a discarded value has no JSON form";
    return !v.is_binary() && !v.is_discarded();
  };
  if (!check(root)) return std::unexpected(WriteError{error});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.it == f.end) {
      stack.pop_back();
      continue;
    }
    if (f.object) {
      auto ok = text::validate_utf8(f.it.key());
      if (!ok) return std::unexpected(WriteError{"a string is not valid UTF-8: " + ok.error().message()});
    }
    const Value& v = *f.it;
    ++f.it;  // before check, which may grow the stack and move `f`
    if (!check(v)) return std::unexpected(WriteError{error});
  }
  return {};
}

std::expected<std::string, WriteError> write_compact(const Value& value) { return write(value, false); }
std::expected<std::string, WriteError> write_pretty(const Value& value) { return write(value, true); }
std::expected<std::string, WriteError> write_compact_ordered(const OrderedValue& value) { return write(value, false); }
std::expected<std::string, WriteError> write_pretty_ordered(const OrderedValue& value) { return write(value, true); }

}  // namespace json
