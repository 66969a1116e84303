/*
 * Builds the engine's error values and turns them into what a caller sees: a short code and a
 * readable sentence. Each factory fills only the fields its kind needs, and `kind` later decides
 * which of them `message` reads. A factory and its `message` case must therefore agree on what
 * `text`, `size` and `cap` hold, since the compiler cannot check that. `command_error` at the end
 * joins code and sentence into the form that commands return.
 */
#include "engine/error.hpp"

#include <fmt/format.h>

namespace engine::error {

namespace {

// Base for the kinds that name a command or plugin. Both views are copied into strings, so the
// error may outlive the caller's buffers. `text` stays empty unless a detail is passed, as
// `invalid_id` and `invalid_params` do.
Error with_id(Kind kind, std::string_view id, std::string_view text = {}) {
  Error e;
  e.kind = kind;
  e.id = std::string(id);
  e.text = std::string(text);
  return e;
}

// Base for the kinds without an id. Depending on the kind, `text` is a bare path that `message`
// wraps in words or a description that it prefixes: Exists with "a.md" reads "a.md already
// exists", Index with "locked" reads "index: locked".
Error with_text(Kind kind, std::string_view text) {
  Error e;
  e.kind = kind;
  e.text = std::string(text);
  return e;
}

// The debug list form: ["a", "b\"c"].
std::string debug_list(const std::vector<std::string>& items) {
  // An empty list comes out as "[]".
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : items[i]) {
      // Only the quote and the backslash are escaped, so an item cannot end its own quotes early.
      // Other bytes, including those of multi-byte UTF-8 characters, are copied as they are.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace

Error Error::invalid_id(std::string_view id, std::string_view problem) { return with_id(Kind::InvalidId, id, problem); }
Error Error::duplicate(std::string_view id) { return with_id(Kind::Duplicate, id); }
// Carries no id, just the cap. Its code is "duplicate", the same as for a repeated id, so only
// `kind` or the message tells the two apart.
Error Error::registry_full(std::uint64_t cap) {
  Error e;
  e.kind = Kind::RegistryFull;
  e.cap = cap;
  return e;
}
// Keeps the required prefix beside the offending id because the message shows both.
Error Error::plugin_prefix(std::string_view id, std::string_view prefix) {
  Error e = with_id(Kind::PluginPrefix, id);
  e.prefix = std::string(prefix);
  return e;
}
Error Error::invalid_plugin_id(std::string_view id) { return with_id(Kind::InvalidPluginId, id); }
Error Error::unknown_command(std::string_view id) { return with_id(Kind::UnknownCommand, id); }
Error Error::disabled(std::string_view id) { return with_id(Kind::Disabled, id); }
Error Error::invalid_params(std::string_view id, std::string_view message) {
  return with_id(Kind::InvalidParams, id, message);
}
// `size` is a lower bound, not an exact length: the message says "at least".
Error Error::params_too_large(std::string_view id, std::uint64_t size, std::uint64_t cap) {
  Error e = with_id(Kind::ParamsTooLarge, id);
  e.size = size;
  e.cap = cap;
  return e;
}
Error Error::panicked(std::string_view id) { return with_id(Kind::Panicked, id); }
// The command's own error is kept whole, so `message` can append its `display()` text. `code`
// still answers "command_failed", whatever code the inner error carries.
Error Error::command_failed(std::string_view id, CommandError error) {
  Error e = with_id(Kind::CommandFailed, id);
  e.error = std::move(error);
  return e;
}
Error Error::invalid_path(std::string_view path) { return with_text(Kind::InvalidPath, path); }
Error Error::reserved(std::string_view path) { return with_text(Kind::Reserved, path); }
// Takes the finished message, unlike the path factories around it: `message` returns this text
// with nothing added. A bare path passed here is therefore all that the reader sees.
Error Error::not_found(std::string_view message) { return with_text(Kind::NotFound, message); }
Error Error::exists(std::string_view path) { return with_text(Kind::Exists, path); }
Error Error::read_only() { return with_text(Kind::ReadOnly, {}); }
Error Error::dirty(std::string_view path) { return with_text(Kind::Dirty, path); }
Error Error::no_buffer(std::string_view path) { return with_text(Kind::NoBuffer, path); }
// Shares the code "too_large" with `note_too_large`. The messages differ: here the buffer already
// "is" over the cap, there the note "would be" over it.
Error Error::buffer_too_large(std::string_view path, std::uint64_t size, std::uint64_t cap) {
  Error e = with_text(Kind::BufferTooLarge, path);
  e.size = size;
  e.cap = cap;
  return e;
}
Error Error::note_too_large(std::string_view path, std::uint64_t size, std::uint64_t cap) {
  Error e = with_text(Kind::NoteTooLarge, path);
  e.size = size;
  e.cap = cap;
  return e;
}
Error Error::invalid_range(std::string_view message) { return with_text(Kind::InvalidRange, message); }
Error Error::vault(std::string_view message) { return with_text(Kind::Vault, message); }
Error Error::index(std::string_view message) { return with_text(Kind::Index, message); }
// Takes the list by value and moves it in, so a caller that hands over a temporary or a moved list
// pays for no copy.
Error Error::rename_incomplete(std::vector<std::string> paths) {
  Error e;
  e.kind = Kind::RenameIncomplete;
  e.paths = std::move(paths);
  return e;
}
// Reuses `size` and `cap` for progress, so they count notes here and not bytes: `indexing(30,
// 200)` reads "30 of 200 notes read".
Error Error::indexing(std::uint64_t read, std::uint64_t total) {
  Error e;
  e.kind = Kind::Indexing;
  e.size = read;
  e.cap = total;
  return e;
}
Error Error::config(std::string_view message) { return with_text(Kind::Config, message); }
Error Error::invalid_query(std::string_view message) { return with_text(Kind::InvalidQuery, message); }
// Has no path or name to report; the message is made of the two numbers alone, with `size` again a
// lower bound.
Error Error::attachment_too_large(std::uint64_t size, std::uint64_t cap) {
  Error e;
  e.kind = Kind::AttachmentTooLarge;
  e.size = size;
  e.cap = cap;
  return e;
}
Error Error::unsupported_attachment(std::string_view message) {
  return with_text(Kind::UnsupportedAttachment, message);
}
Error Error::invalid_base64(std::string_view message) { return with_text(Kind::InvalidBase64, message); }
Error Error::settings(std::string_view message) { return with_text(Kind::Settings, message); }
Error Error::plugin(std::string_view message) { return with_text(Kind::Plugin, message); }
Error Error::control(std::string_view message) { return with_text(Kind::Control, message); }
Error Error::chat(std::string_view message) { return with_text(Kind::Chat, message); }
Error Error::conflict(std::string_view path) { return with_text(Kind::Conflict, path); }

// The mapping cannot be reversed, because several kinds share a code: PluginPrefix and
// InvalidPluginId, NoBuffer and NotFound, InvalidRange and InvalidPath, and both "too large" kinds
// for buffers and notes. The view points at a string literal, so it stays valid after the error is
// gone.
std::string_view Error::code() const {
  // There is no default case, which lets a compiler with switch warnings on report a new kind that
  // was not given a code.
  switch (kind) {
    case Kind::InvalidId: return "invalid_id";
    case Kind::Duplicate: return "duplicate";
    case Kind::RegistryFull: return "duplicate";
    case Kind::PluginPrefix: return "invalid_plugin_id";
    case Kind::InvalidPluginId: return "invalid_plugin_id";
    case Kind::UnknownCommand: return "unknown_command";
    case Kind::Disabled: return "disabled";
    case Kind::InvalidParams: return "invalid_params";
    case Kind::ParamsTooLarge: return "params_too_large";
    case Kind::Panicked: return "panicked";
    case Kind::CommandFailed: return "command_failed";
    case Kind::InvalidPath: return "invalid_path";
    case Kind::Reserved: return "reserved";
    case Kind::NotFound: return "not_found";
    case Kind::Exists: return "exists";
    case Kind::ReadOnly: return "read_only";
    case Kind::Dirty: return "dirty";
    case Kind::NoBuffer: return "not_found";
    case Kind::BufferTooLarge: return "too_large";
    case Kind::InvalidRange: return "invalid_path";
    case Kind::Vault: return "vault_error";
    case Kind::Index: return "index_error";
    case Kind::RenameIncomplete: return "rename_incomplete";
    case Kind::Indexing: return "indexing";
    case Kind::Config: return "config";
    case Kind::InvalidQuery: return "invalid_query";
    case Kind::AttachmentTooLarge: return "attachment_too_large";
    case Kind::UnsupportedAttachment: return "unsupported_attachment_type";
    case Kind::InvalidBase64: return "invalid_base64";
    case Kind::Settings: return "settings";
    case Kind::Plugin: return "plugin_error";
    case Kind::Control: return "control";
    case Kind::Chat: return "chat";
    case Kind::Conflict: return "conflict";
    case Kind::NoteTooLarge: return "too_large";
  }
  // Reached only when `kind` holds a value that no case names.
  return "";
}

// Reads only the fields that the factory of the same kind has set. A new kind needs a case here
// and one in `code`, or both give an empty string.
std::string Error::message() const {
  switch (kind) {
    case Kind::InvalidId: return fmt::format("invalid command id `{}`: {}", id, text);
    case Kind::Duplicate: return fmt::format("command `{}` is already registered", id);
    case Kind::RegistryFull: return fmt::format("command registry is full ({} commands)", cap);
    case Kind::PluginPrefix: return fmt::format("plugin command `{}` escapes the required prefix `{}`", id, prefix);
    case Kind::InvalidPluginId: return fmt::format("invalid plugin id `{}`", id);
    case Kind::UnknownCommand: return fmt::format("unknown command `{}`", id);
    case Kind::Disabled: return fmt::format("command `{}` is disabled", id);
    case Kind::InvalidParams: return fmt::format("invalid params for `{}`: {}", id, text);
    case Kind::ParamsTooLarge: return fmt::format("params for `{}` are at least {} bytes, the cap is {}", id, size, cap);
    case Kind::Panicked: return fmt::format("command `{}` panicked", id);
    case Kind::CommandFailed: return fmt::format("command `{}` failed: {}", id, error.display());
    case Kind::InvalidPath: return fmt::format("invalid note path `{}`", text);
    case Kind::Reserved: return fmt::format("`{}` is a reserved path", text);
    case Kind::NotFound: return text;
    case Kind::Exists: return fmt::format("{} already exists", text);
    case Kind::ReadOnly: return "the session is read-only";
    case Kind::Dirty: return fmt::format("`{}` has unsaved changes", text);
    case Kind::NoBuffer: return fmt::format("no open buffer for `{}`", text);
    case Kind::BufferTooLarge: return fmt::format("buffer `{}` is {} bytes, over the {} byte cap", text, size, cap);
    case Kind::InvalidRange: return fmt::format("invalid byte range: {}", text);
    case Kind::Vault: return fmt::format("vault: {}", text);
    case Kind::Index: return fmt::format("index: {}", text);
    // Two paths give: rename aborted, ["a.md", "b.md"] could not be rewritten. The quotes keep
    // paths with commas or spaces apart.
    case Kind::RenameIncomplete: return fmt::format("rename aborted, {} could not be rewritten", debug_list(paths));
    case Kind::Indexing:
      return fmt::format("still indexing the vault ({} of {} notes read); try again when it finishes", size, cap);
    case Kind::Config: return fmt::format("invalid configuration: {}", text);
    case Kind::InvalidQuery: return fmt::format("invalid search query: {}", text);
    case Kind::AttachmentTooLarge: return fmt::format("attachment too large: at least {} bytes, the cap is {}", size, cap);
    case Kind::UnsupportedAttachment: return fmt::format("unsupported attachment type: {}", text);
    case Kind::InvalidBase64: return fmt::format("invalid base64: {}", text);
    case Kind::Settings: return fmt::format("settings: {}", text);
    case Kind::Plugin: return fmt::format("plugin: {}", text);
    case Kind::Control: return fmt::format("control channel: {}", text);
    case Kind::Chat: return fmt::format("chat: {}", text);
    case Kind::Conflict: return fmt::format("`{}` changed on disk since it was opened", text);
    case Kind::NoteTooLarge: return fmt::format("note `{}` would be {} bytes, over the {} byte limit", text, size, cap);
  }
  return {};
}

}  // namespace engine::error

namespace engine::commands {

// Copies the code out of its view into a string. The kind is not passed on, and sizes, caps and
// paths survive only as part of the message text.
error::CommandError command_error(const error::Error& e) {
  return {std::string(e.code()), e.message()};
}

}  // namespace engine::commands
