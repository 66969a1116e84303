/*
 * Sorts parsed JSON-RPC 2.0 messages into requests, notifications and responses, renders replies
 * as single lines, and writes them to a descriptor. Ids are kept as JSON text rather than as
 * values, and the renderers splice that text straight into the reply. id_sources works on the raw
 * line instead of the parsed value, which recovers an id exactly as it was spelled. A reply that
 * cannot be serialised is replaced by kFallbackLine, so that a line is still produced.
 */
#include "mcp/protocol/jsonrpc.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "atomic/fs.hpp"
#include "text/quote.hpp"

namespace mcp::error {

Error Error::from_errno(int errnum) { return Error{text::os_error_text(errnum)}; }

}  // namespace mcp::error

namespace mcp::protocol::jsonrpc {

Id Id::of(const json::Value& id) {
  if (id.is_string() || id.is_number()) {
    // The text is JSON, so a string id keeps its quotes: `abc` is held as `"abc"`, and 7 as `7`.
    // Other kinds, and a failed write, give the default Id.
    if (auto text = json::write_compact(id)) return Id{std::move(*text)};
  }
  return Id{};
}

std::string ErrorReply::render() const {
  json::Value error = json::Value::object();
  error["code"] = code;
  error["message"] = message;
  auto text = json::write_compact(error);
  if (!text) return std::string(kFallbackLine);
  // Assembled by hand because id.text is already JSON; passing it through a string value would
  // quote it a second time.
  return R"({"error":)" + *text + R"(,"id":)" + id.text + R"(,"jsonrpc":"2.0"})";
}

std::string_view kind_word(const json::Value& value) {
  switch (value.type()) {
    case json::Value::value_t::null: return "null";
    case json::Value::value_t::boolean: return "boolean";
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
    case json::Value::value_t::number_float: return "number";
    case json::Value::value_t::string: return "string";
    case json::Value::value_t::array: return "array";
    case json::Value::value_t::object: return "object";
    default: return "null";
  }
}

std::expected<Message, ErrorReply> one(const json::Value& object) {
  auto method = object.find("method");
  // Without a `method`, a `result` or `error` marks the peer's answer to something, not a
  // malformed request.
  if (method == object.end() && (object.contains("result") || object.contains("error"))) return Response{};
  if (method == object.end() || !method->is_string() || method->get_ref<const std::string&>().empty()) {
    return std::unexpected(ErrorReply{"`method` must be a non-empty string", {}, kInvalidRequest});
  }
  auto id = object.find("id");
  const bool id_usable = id != object.end() && (id->is_number() || id->is_string());
  json::Value params = json::Value::object();
  if (auto p = object.find("params"); p != object.end() && !p->is_null()) {
    if (!p->is_object()) {
      // Params are checked before a missing or unusable id is dealt with, so a message without an
      // id can also end in this error, then with the default Id.
      return std::unexpected(ErrorReply{"`params` must be an object, found " + std::string(kind_word(*p)),
                                        id_usable ? Id::of(*id) : Id{}, kInvalidParams});
    }
    params = *p;
  }
  if (id == object.end()) return Notification{};
  // A null id lands here: the key is present, so the message is no notification, but null is not
  // accepted as the name of a request.
  if (!id_usable) return std::unexpected(ErrorReply{"`id` must be a number or a string", {}, kInvalidRequest});
  // The last field tells that the id parsed as a float. Parsing drops the spelling, so `1.50` and
  // `1.5` look alike afterwards.
  return Request{method->get<std::string>(), Id::of(*id), std::move(params), id->is_number_float()};
}

namespace {

// Offset after the string token that opens at `pos`, in valid JSON.
std::size_t string_end(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Skips the escaped character, so that `\"` does not end the string: for `"a\"b",1` from
      // offset 0 the result is 6.
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

bool ends_scalar(char c) { return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Walks the line once, tracking depth, and returns one view per message object, in order; the view
// is empty when the object has no id or its id is a container. `[{"id":1.0},{"method":"a"}]` gives
// `1.0` and an empty view. The line must be valid JSON, since closing brackets are not matched
// against opening ones, and the views point into it.
std::vector<std::string_view> id_sources(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  if (start == line.size()) return out;
  // Members of a message object stand this many containers deep.
  const std::size_t member_depth = line[start] == '[' ? 2 : 1;
  std::size_t depth = 0;
  bool expect_key = false;
  bool key_is_id = false;
  bool in_value = false;
  for (std::size_t i = start; i < line.size(); ++i) {
    const char c = line[i];
    const bool member_level = depth == member_depth;
    if (c == '"') {
      const std::size_t end = string_end(line, i);
      if (member_level && expect_key) {
        auto key = json::read_string_at(line, i);
        key_is_id = key && key->value == "id";
        expect_key = false;
      } else if (member_level && in_value) {
        if (key_is_id) out.back() = line.substr(i, end - i);
        in_value = false;
      }
      // One short of the end, because the loop's own increment moves past it.
      i = end - 1;
    } else if (c == '{' || c == '[') {
      if (member_level) in_value = false;
      ++depth;
      if (c == '{' && depth == member_depth) {
        out.emplace_back();
        expect_key = true;
      }
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',') {
      if (member_level) expect_key = true;
    } else if (c == ':') {
      if (member_level) in_value = true;
    } else if (!ends_scalar(c)) {
      std::size_t end = i;
      while (end < line.size() && !ends_scalar(line[end])) ++end;
      if (member_level && in_value) {
        if (key_is_id) out.back() = line.substr(i, end - i);
        in_value = false;
      }
      i = end - 1;
    }
  }
  return out;
}

std::string render_success(const Id& id, const json::Value& result) {
  auto text = json::write_compact(result);
  if (!text) return std::string(kFallbackLine);
  constexpr std::string_view head = R"({"id":)", middle = R"(,"jsonrpc":"2.0","result":)";
  std::string line;
  line.reserve(head.size() + id.text.size() + middle.size() + text->size() + 1);
  line.append(head).append(id.text).append(middle).append(*text).push_back('}');
  return line;
}

std::string render(const json::Value& value) {
  auto text = json::write_compact(value);
  if (!text) return std::string(kFallbackLine);
  return std::move(*text);
}

namespace {

std::expected<void, error::Error> write_all(int fd, std::string_view bytes) {
  auto written = quarn_atomic::write_all(fd, bytes);
  if (written) return {};
  // Code 0 means no errno value came with the failure, so its own text is used.
  if (written.error().code == 0) return std::unexpected(error::Error{written.error().text});
  return std::unexpected(error::Error::from_errno(written.error().code));
}

}  // namespace

// The line feed is what ends a message for the reader, so `line` must not contain one itself.
std::expected<void, error::Error> write_line(int fd, std::string_view line) {
  // One write for the common small reply; a large one goes out in two
  // rather than being copied to append the line feed.
  if (line.size() < 65536) {
    std::string buf;
    buf.reserve(line.size() + 1);
    buf.append(line);
    buf.push_back('\n');
    return write_all(fd, buf);
  }
  if (auto r = write_all(fd, line); !r) return r;
  return write_all(fd, "\n");
}

}  // namespace mcp::protocol::jsonrpc
