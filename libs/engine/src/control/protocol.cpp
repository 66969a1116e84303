/*
 * Turns request records into JSON text and reply lines into records. Requests are assembled by
 * hand, member by member, while replies go through the record reader, which fills the fields
 * directly. Failures in both directions come back as plain text for the caller to wrap.
 */
#include "control/protocol.hpp"

#include <fmt/format.h>

#include "json/record.hpp"

namespace engine::control::protocol {

std::expected<std::string, std::string> write_request(const WireRequest& request) {
  // Members in declared order, which a json::Value (sorted keys) would not keep.
  std::string out = fmt::format("{{\"id\":{}", request.id);
  // The leading comma relies on the id having been written first. Keys go in unescaped, so they
  // must be plain names; values are escaped by the JSON writer, whose failure ends the request.
  auto put = [&](std::string_view key, const json::Value& v) -> std::expected<void, std::string> {
    auto text = json::write_compact(v);
    if (!text) return std::unexpected(text.error().message);
    out += fmt::format(",\"{}\":", key);
    out += *text;
    return {};
  };
  // An unset token leaves the member out altogether rather than writing null.
  if (request.token) {
    if (auto r = put("token", *request.token); !r) return std::unexpected(r.error());
  }
  if (auto r = put("method", request.method); !r) return std::unexpected(r.error());
  if (auto r = put("params", request.params); !r) return std::unexpected(r.error());
  out += '}';
  return out;
}

namespace {

json::ReadResult read_error(const json::View& v, std::optional<WireError>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Filled apart and moved over only on success, so a half-read error never reaches the response.
  WireError e;
  auto r = json::read_record(v, "WireError", {json::required("code", e.code), json::required("message", e.message)});
  if (r) out = std::move(e);
  return r;
}

}  // namespace

std::expected<WireResponse, std::string> read_response(std::string_view line) {
  WireResponse w;
  auto r = json::read_text(line, 128, [&](const json::View& root) {
    return json::read_record(root, "WireResponse",
                             {json::defaulted("id", w.id), json::required("ok", w.ok),
                              json::custom("result", false, [&](const json::View& v) { return json::read(v, w.result); }),
                              json::custom("error", false, [&](const json::View& v) { return read_error(v, w.error); })});
  });
  if (!r) return std::unexpected(r.error().text());
  return w;
}

error::Error command_error(const WireError& e) {
  return error::Error::command_failed("control", error::CommandError{e.code, e.message});
}

}  // namespace engine::control::protocol
