/*
 * Builds the error of a run and derives its code, text and exit code from its kind. Each factory
 * sets the kind and the fields belonging to it and leaves the others at their defaults, so a field
 * has meaning only under its own kind. A new kind needs a case in `code` and `message`, and in
 * `exit_code` if 1 does not suit it.
 */
#include "cli/error.hpp"

#include <fmt/format.h>

namespace cli::error {

Error Error::usage(std::string message) {
  Error e;
  e.kind = Kind::Usage;
  e.text = std::move(message);
  return e;
}

Error Error::from_engine(engine::error::Error inner) {
  Error e;
  e.kind = Kind::Engine;
  e.engine = std::move(inner);
  return e;
}

Error Error::stdin_failed(std::string text) {
  Error e;
  e.kind = Kind::Stdin;
  e.text = std::move(text);
  return e;
}

Error Error::stdin_too_large(std::uint64_t size, std::uint64_t cap) {
  Error e;
  e.kind = Kind::StdinTooLarge;
  e.size = size;
  e.cap = cap;
  return e;
}

Error Error::mcp(std::string text) {
  Error e;
  e.kind = Kind::Mcp;
  e.text = std::move(text);
  return e;
}

std::string_view Error::code() const {
  switch (kind) {
    case Kind::Usage: return "usage";
    case Kind::Engine: return engine.code();
    case Kind::Stdin: return "stdin";
    case Kind::StdinTooLarge: return "too_large";
    case Kind::Mcp: return "mcp";
  }
  // Reached only with a value outside the enumerators, since each of them returns above.
  return "usage";
}

std::string Error::message() const {
  switch (kind) {
    case Kind::Usage: return text;
    case Kind::Engine: return engine.message();
    case Kind::Stdin: return fmt::format("cannot read standard input: {}", text);
    case Kind::StdinTooLarge: return fmt::format("standard input is at least {} bytes, over the {} byte cap", size, cap);
    case Kind::Mcp: return fmt::format("the mcp server stopped: {}", text);
  }
  return text;
}

int Error::exit_code() const {
  switch (kind) {
    case Kind::Usage: return 2;
    case Kind::Engine: {
      // A failed handler is judged by its own code and not by that of the wrapping error: a
      // `CommandFailed` holding `read_only` gives 3, one holding `not_found` gives 1.
      std::string_view c = engine.kind == engine::error::Kind::CommandFailed ? std::string_view(engine.error.code)
                                                                              : engine.code();
      return c == "read_only" || c == "reserved" || c == "invalid_path" || c == "vault_error" ? 3 : 1;
    }
    default: return 1;
  }
}

}  // namespace cli::error
