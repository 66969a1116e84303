#include "control/token.hpp"

#include <fmt/format.h>

#include "json/record.hpp"

namespace engine::control::token {

namespace {

// The reader's own texts name the value it found, which may be bytes of the
// token; keep only the fault's kind, what was expected and where.
std::string without_excerpt(const json::ReadError& e) {
  std::string message = e.message;
  for (std::string_view kind : {"invalid type", "invalid value", "invalid length"}) {
    if (!message.starts_with(kind)) continue;
    auto expected = message.rfind(", expected ");
    message = std::string(kind) + (expected == std::string::npos ? std::string() : message.substr(expected));
    break;
  }
  if (!e.path.empty()) message += fmt::format(" for `{}`", e.dotted_path());
  if (e.position) message += fmt::format(" at line {} column {}", e.position->line, e.position->column);
  return message;
}

}  // namespace

std::expected<ControlFile, std::string> parse(std::string_view text) {
  ControlFile c;
  auto r = json::read_text(text, 64, [&](const json::View& root) {
    return json::read_record(root, "ControlFile",
                             {json::required("port", c.port), json::required("token", c.token),
                              json::required("pid", c.pid), json::required("started", c.started)});
  });
  if (!r) {
    // A syntax error's message is the reader's reason and position; it
    // never quotes the input.
    return std::unexpected(without_excerpt(r.error()));
  }
  return c;
}

}  // namespace engine::control::token
