#include <charconv>
#include <functional>
#include <cmath>
#include <vector>

#include "json/json.hpp"
#include "json/number.hpp"
#include "json/prewritten.hpp"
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

// The binary subtype that marks a pre-written value.
constexpr std::uint64_t kPrewritten = 0x6a736f6e;  // "json"

template <class Json>
const std::vector<std::uint8_t>* prewritten_text(const Json& v) {
  if (!v.is_binary()) return nullptr;
  const auto& b = v.get_binary();
  return b.has_subtype() && b.subtype() == kPrewritten ? &b : nullptr;
}

// Compact text as the pretty writer spells it, its outermost level at
// `depth`: a line and two spaces per level before every member and before
// the closing mark of a non-empty container, `": "` after keys.
// `flush` is called now and then, to pass on what was written so far.
template <class Flush>
void indent_compact(std::string& out, std::string_view text, std::size_t depth, const Flush& flush) {
  auto newline = [&](std::size_t d) {
    out.push_back('\n');
    out.append(d * 2, ' ');
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((i & 0xffff) == 0) flush();
    const char c = text[i];
    switch (c) {
      case '"': {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
        out.append(text.substr(i, j + 1 - i));
        i = j;
        break;
      }
      case '{':
      case '[':
        out.push_back(c);
        if (i + 1 < text.size() && (text[i + 1] == '}' || text[i + 1] == ']')) {
          out.push_back(text[++i]);
        } else {
          newline(++depth);
        }
        break;
      case '}':
      case ']':
        newline(--depth);
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline(depth);
        break;
      case ':': out += ": "; break;
      default: {
        std::size_t j = i;
        while (j < text.size() && std::string_view("\"{}[],:").find(text[j]) == std::string_view::npos) ++j;
        out.append(text.substr(i, j - i));
        i = j - 1;
      }
    }
  }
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

// Writers that pass their text on in pieces of about this size.
constexpr std::size_t kPiece = 1 << 20;

// Iterative, so values of any depth are written without deep recursion.
// With a `sink`, the text is given to it in pieces and the result is empty.
template <class Json>
std::expected<std::string, WriteError> write(const Json& root, bool pretty,
                                             const std::function<void(std::string_view)>* sink = nullptr) {
  struct Frame {
    typename Json::const_iterator it, end;
    bool object;
    bool first = true;
  };
  std::string out;
  std::string error;
  std::vector<Frame> stack;
  auto flush = [&] {
    if (sink && out.size() >= kPiece) {
      (*sink)(out);
      out.clear();
    }
  };
  auto newline = [&](std::size_t depth) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(depth * 2, ' ');
  };
  // Writes `v`; a non-empty container is opened and left on the stack.
  auto emit = [&](const Json& v) -> bool {
    if (const auto* text = prewritten_text(v)) {
      const std::string_view t(reinterpret_cast<const char*>(text->data()), text->size());
      if (pretty) {
        indent_compact(out, t, stack.size(), flush);
      } else {
        for (std::size_t at = 0; at < t.size(); at += kPiece) {
          out.append(t.substr(at, kPiece));
          flush();
        }
      }
      return true;
    }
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
    flush();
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
  if (sink && !out.empty()) {
    (*sink)(out);
    out.clear();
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
    if (prewritten_text(v)) return true;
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

Value prewritten(std::vector<std::uint8_t> compact_text) { return Value::binary(std::move(compact_text), kPrewritten); }

bool is_prewritten(const Value& value) { return prewritten_text(value) != nullptr; }

std::expected<void, WriteError> append_string(std::string& out, std::string_view s) {
  std::string error;
  if (!write_string(out, s, error)) return std::unexpected(WriteError{std::move(error)});
  return {};
}

std::expected<std::string, WriteError> write_compact(const Value& value) { return write(value, false); }
std::expected<std::string, WriteError> write_pretty(const Value& value) { return write(value, true); }
std::expected<void, WriteError> write_pretty_to(const Value& value, const std::function<void(std::string_view)>& sink) {
  if (auto ok = check_writable(value); !ok) return std::unexpected(ok.error());
  if (auto r = write(value, true, &sink); !r) return std::unexpected(r.error());
  return {};
}

std::expected<std::string, WriteError> write_compact_ordered(const OrderedValue& value) { return write(value, false); }
std::expected<std::string, WriteError> write_pretty_ordered(const OrderedValue& value) { return write(value, true); }

}  // namespace json
