/*
 * Checks, reads and writes the settings of one AI connection. `validate` runs its fields through
 * the shared `text` check, then through stricter checks for the id, the URL and environment names,
 * and returns the first failure. `read` fills a record from JSON without validating it, so a
 * caller that needs a valid connection calls `validate` as well. `to_toml` and `to_json` put out
 * the same keys that `read` takes.
 */
#include "engine/ai/connections.hpp"

#include <fmt/format.h>

#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace engine::ai::connections {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Tells whether the text holds white space, ASCII or not. The sequence length comes from the lead
// byte: C2 A0 gives (2 << 6) | 0x20 = 0xA0, the no-break space.
bool has_white_space(std::string_view s) {
  // Every White_Space character outside ASCII is at least two bytes; decode
  // them one by one.
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c = 0;
    // A stray or cut-off byte matches no branch below: it keeps `c` at 0 and a length of 1, so the
    // loop moves on and never reads past the end.
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 0x6 && i + 1 < s.size()) {
      c = ((b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      len = 2;
    } else if ((b >> 4) == 0xE && i + 2 < s.size()) {
      c = ((b & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
          (static_cast<unsigned char>(s[i + 2]) & 0x3F);
      len = 3;
    } else if ((b >> 3) == 0x1E && i + 3 < s.size()) {
      len = 4;
      c = 0x10000;  // no White_Space character lies beyond the BMP
    }
    if (text::is_white_space(c)) return true;
    i += len;
  }
  return false;
}

}  // namespace

error::Error invalid(std::string_view message) { return error::Error::settings(message); }

// The limit counts bytes, not characters. With `required` set, a value of nothing but white space
// fails like an empty one; without it both pass. The three causes share one message.
std::expected<void, error::Error> text(std::string_view field, std::string_view value, std::size_t max,
                                       bool required) {
  bool bad = value.size() > max || (required && text::trim(value).empty()) || text::has_control(value);
  if (bad) {
    return std::unexpected(invalid(
        fmt::format("connection {} is empty, exceeds {} bytes or contains control characters", field, max)));
  }
  return {};
}

// The empty name is refused first because the next test reads `name[0]`. A digit may follow but
// not lead: `_A1` passes, `1A` does not.
bool env_name(std::string_view name) {
  if (name.empty()) return false;
  if (!ascii_letter(name[0]) && name[0] != '_') return false;
  for (char c : name) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '_') return false;
  }
  return true;
}

// The scheme must be in lower case, as the prefixes are compared byte for byte.
bool valid_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  if (rest.substr(0, rest.find('/')).empty()) return false;
  if (has_white_space(url)) return false;
  // These characters are refused wherever they stand, even an `@` within the path.
  return url.find_first_of("#?@\\") == std::string_view::npos;
}

std::expected<void, error::Error> Connection::validate() const {
  if (auto r = text("id", id, 64, true); !r) return r;
  for (char c : id) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '-' && c != '_' && c != '.') {
      return std::unexpected(invalid("connection id must contain only ASCII letters, digits, '-', '_' or '.'"));
    }
  }
  // The kind decides what is mandatory: `Openai` needs a base URL and a model, every other kind
  // needs a command. Fields the kind does not need are still held to their limits.
  bool openai = kind == ConnectionKind::Openai;
  if (auto r = text("name", name, 128, true); !r) return r;
  if (auto r = text("command", command, 4096, !openai); !r) return r;
  if (auto r = text("icon", icon, 64, false); !r) return r;
  if (auto r = text("base_url", base_url, 2048, openai); !r) return r;
  if (auto r = text("model", model, 256, openai); !r) return r;
  if (auto r = text("api_key_env", api_key_env, 128, false); !r) return r;
  if (!api_key_env.empty() && !env_name(api_key_env)) {
    return std::unexpected(invalid("api_key_env must name an environment variable"));
  }
  if (openai && !valid_url(base_url)) {
    return std::unexpected(invalid("base_url must be an HTTP or HTTPS URL without credentials, query or fragment"));
  }
  if (auto r = text("system_prompt", system_prompt, 32768, false); !r) return r;
  if (env.size() > 64) return std::unexpected(invalid("connection has too many environment variables"));
  // `text` bounds the length of a key and `env_name` its form. A value may be empty.
  for (const auto& [k, v] : env) {
    if (auto r = text("environment name", k, 128, true); !r) return r;
    if (!env_name(k)) return std::unexpected(invalid("connection environment keys must name environment variables"));
    if (auto r = text("environment value", v, 4096, false); !r) return r;
  }
  return {};
}

json::ReadResult read(const json::View& v, Connection& out) {
  Connection c;
  auto kind = [&](const json::View& k) -> json::ReadResult {
    std::size_t index = 0;
    auto r = json::read_enum(k, kKindNames, index);
    // The index of the matched word becomes the enum value, so `kKindNames` must keep the order of
    // the enumerators. The two writers below index the same table the other way.
    if (r) c.kind = static_cast<ConnectionKind>(index);
    return r;
  };
  auto r = json::read_record(v, "Connection",
                             {json::defaulted("id", c.id), json::defaulted("name", c.name),
                              json::custom("kind", false, kind), json::defaulted("command", c.command),
                              json::defaulted("env", c.env), json::defaulted("icon", c.icon),
                              json::defaulted("base_url", c.base_url), json::defaulted("model", c.model),
                              json::defaulted("api_key_env", c.api_key_env),
                              json::defaulted("system_prompt", c.system_prompt)});
  // The fields are gathered in `c` first, so a failed read leaves `out` as it was.
  if (r) out = std::move(c);
  return r;
}

// Fields are written even when empty, and `env` becomes a table nested in the connection's own.
tomldoc::Item Connection::to_toml() const {
  using tomldoc::Item;
  Item t = Item::inline_table();
  t.set("id", Item::string(id));
  t.set("name", Item::string(name));
  t.set("kind", Item::string(std::string(kKindNames[static_cast<std::size_t>(kind)])));
  t.set("command", Item::string(command));
  Item e = Item::inline_table();
  for (const auto& [k, val] : env) e.set(k, Item::string(val));
  t.set("env", std::move(e));
  t.set("icon", Item::string(icon));
  t.set("base_url", Item::string(base_url));
  t.set("model", Item::string(model));
  t.set("api_key_env", Item::string(api_key_env));
  t.set("system_prompt", Item::string(system_prompt));
  return t;
}

json::Value Connection::to_json() const {
  json::Value o = json::Value::object();
  o["id"] = id;
  o["name"] = name;
  o["kind"] = std::string(kKindNames[static_cast<std::size_t>(kind)]);
  o["command"] = command;
  json::Value e = json::Value::object();
  for (const auto& [k, val] : env) e[k] = val;
  o["env"] = std::move(e);
  o["icon"] = icon;
  o["base_url"] = base_url;
  o["model"] = model;
  o["api_key_env"] = api_key_env;
  o["system_prompt"] = system_prompt;
  return o;
}

}  // namespace engine::ai::connections
