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

json::Value ErrorReply::to_value() const {
  json::Value error = json::Value::object();
  error["code"] = code;
  error["message"] = message;
  json::Value v = json::Value::object();
  v["error"] = std::move(error);
  v["id"] = id;
  v["jsonrpc"] = "2.0";
  return v;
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
  if (method == object.end() || !method->is_string() || method->get_ref<const std::string&>().empty()) {
    return std::unexpected(ErrorReply{"`method` must be a non-empty string", nullptr, kInvalidRequest});
  }
  auto id = object.find("id");
  const bool id_usable = id != object.end() && (id->is_number() || id->is_string());
  json::Value params = json::Value::object();
  if (auto p = object.find("params"); p != object.end() && !p->is_null()) {
    if (!p->is_object()) {
      return std::unexpected(ErrorReply{"`params` must be an object, found " + std::string(kind_word(*p)),
                                        id_usable ? *id : json::Value(nullptr), kInvalidParams});
    }
    params = *p;
  }
  if (id == object.end()) return Notification{};
  if (!id_usable) return std::unexpected(ErrorReply{"`id` must be a number or a string", nullptr, kInvalidRequest});
  return Request{method->get<std::string>(), *id, std::move(params)};
}

json::Value success(json::Value id, json::Value result) {
  json::Value v = json::Value::object();
  v["id"] = std::move(id);
  v["jsonrpc"] = "2.0";
  v["result"] = std::move(result);
  return v;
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
  if (written.error().code == 0) return std::unexpected(error::Error{written.error().text});
  return std::unexpected(error::Error::from_errno(written.error().code));
}

}  // namespace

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
