/*
 * Gives results and errors the same JSON shape, with null for the side that does not apply, so a
 * reader can test `ok` and then take the other member. `fail` runs an error through `envelope` and
 * `pretty` before printing it.
 */
#include "cli/output.hpp"

#include <unistd.h>

#include <cerrno>

#include "atomic/fs.hpp"
#include "cli/args.hpp"
#include "cli/commands/meta.hpp"

namespace cli::output {

json::Value envelope(json::Value result) {
  json::Value env = json::Value::object();
  env["error"] = nullptr;
  env["ok"] = true;
  env["result"] = std::move(result);
  return env;
}

json::Value envelope(const error::Error& e) {
  json::Value err = json::Value::object();
  err["code"] = std::string(e.code());
  err["message"] = e.message();
  json::Value env = json::Value::object();
  env["error"] = std::move(err);
  env["ok"] = false;
  env["result"] = nullptr;
  return env;
}

std::string pretty(const json::Value& value) {
  auto text = json::write_pretty(value);
  // The fallback is text that is already serialised, so it needs no second attempt at writing
  // JSON.
  if (!text) return std::string(kNotSerialisable);
  return std::move(*text);
}

// Output that cannot be written (a closed pipe) is dropped: the exit code
// still tells the outcome.
void write_all(int fd, std::string_view text) { (void)quarn_atomic::write_all(fd, text); }

void fail(const error::Error& e, bool as_json) {
  // The JSON is printed in addition to the line on standard error, not in its place.
  if (as_json) {
    std::string out = pretty(envelope(e));
    out += '\n';
    write_all(STDOUT_FILENO, out);
  }
  std::string line = "vellumtide-cli: " + e.message() + "\n";
  if (e.kind == error::Kind::Usage) line += args::help_text();
  write_all(STDERR_FILENO, line);
}

std::uint64_t count_of(const json::Value& value) {
  // The unsigned read comes first so that counts above the signed 64-bit range are not forced
  // through it. A value of -3 gives 0, and so does 2.5, which is no integer.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    return v < 0 ? 0 : std::uint64_t(v);
  }
  return 0;
}

std::uint64_t field_count(const json::Value& value) {
  if (!value.is_object()) return 0;
  auto it = value.find("inserted");
  return it == value.end() ? 0 : count_of(*it);
}

}  // namespace cli::output
