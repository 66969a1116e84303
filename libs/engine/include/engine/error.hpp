// The engine's errors: every failure that leaves the engine is an `Error`
// (one of the kinds below, each with a stable snake_case code and an English
// message) or a `CommandError` returned by a command handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::error {

// A handler's failure: a code and a message, shown as "code: message".
struct CommandError {
  std::string code;
  std::string message;

  static CommandError make(std::string_view code, std::string_view message) {
    return {std::string(code), std::string(message)};
  }
  std::string display() const { return code + ": " + message; }
  bool operator==(const CommandError&) const = default;
};

enum class Kind {
  InvalidId,
  Duplicate,
  RegistryFull,
  PluginPrefix,
  InvalidPluginId,
  UnknownCommand,
  Disabled,
  InvalidParams,
  ParamsTooLarge,
  Panicked,
  CommandFailed,
  InvalidPath,
  Reserved,
  NotFound,
  Exists,
  ReadOnly,
  Dirty,
  NoBuffer,
  BufferTooLarge,
  InvalidRange,
  Vault,
  Index,
  RenameIncomplete,
  Indexing,
  Config,
  InvalidQuery,
  AttachmentTooLarge,
  UnsupportedAttachment,
  InvalidBase64,
  Settings,
  Plugin,
  Control,
  Chat,
  // A save refused because the file changed on disk since the buffer last
  // matched it.
  Conflict,
  // A note write whose text is over the note limit.
  NoteTooLarge,
};

// One engine failure. Only the fields its kind carries are set.
struct Error {
  Kind kind = Kind::ReadOnly;
  std::string id;       // command id
  std::string text;     // problem, message, path or prefix, by kind
  std::string prefix;   // PluginPrefix
  std::uint64_t size = 0;  // ParamsTooLarge, BufferTooLarge, NoteTooLarge, AttachmentTooLarge; Indexing: notes read
  std::uint64_t cap = 0;   // the limit; Indexing: total notes
  std::vector<std::string> paths;  // RenameIncomplete
  CommandError error;              // CommandFailed
  bool missing = false;            // Vault: the file system said the path names nothing

  static Error invalid_id(std::string_view id, std::string_view problem);
  static Error duplicate(std::string_view id);
  static Error registry_full(std::uint64_t cap);
  static Error plugin_prefix(std::string_view id, std::string_view prefix);
  static Error invalid_plugin_id(std::string_view id);
  static Error unknown_command(std::string_view id);
  static Error disabled(std::string_view id);
  static Error invalid_params(std::string_view id, std::string_view message);
  static Error params_too_large(std::string_view id, std::uint64_t size, std::uint64_t cap);
  static Error panicked(std::string_view id);
  static Error command_failed(std::string_view id, CommandError error);
  static Error invalid_path(std::string_view path);
  static Error reserved(std::string_view path);
  static Error not_found(std::string_view message);
  static Error exists(std::string_view path);
  static Error read_only();
  static Error dirty(std::string_view path);
  static Error no_buffer(std::string_view path);
  static Error buffer_too_large(std::string_view path, std::uint64_t size, std::uint64_t cap);
  static Error note_too_large(std::string_view path, std::uint64_t size, std::uint64_t cap);
  static Error invalid_range(std::string_view message);
  static Error vault(std::string_view message);
  static Error index(std::string_view message);
  static Error rename_incomplete(std::vector<std::string> paths);
  static Error indexing(std::uint64_t read, std::uint64_t total);
  static Error config(std::string_view message);
  static Error invalid_query(std::string_view message);
  static Error attachment_too_large(std::uint64_t size, std::uint64_t cap);
  static Error unsupported_attachment(std::string_view message);
  static Error invalid_base64(std::string_view message);
  static Error settings(std::string_view message);
  static Error plugin(std::string_view message);
  static Error control(std::string_view message);
  static Error chat(std::string_view message);
  static Error conflict(std::string_view path);

  // True for `NotFound`, and for a vault failure where the file system said
  // the path names nothing.
  bool is_missing() const { return kind == Kind::NotFound || missing; }

  std::string_view code() const;
  // The display text: what people read.
  std::string message() const;
};

}  // namespace engine::error

namespace engine::commands {

// The handler form of an engine error: its code and its display text.
error::CommandError command_error(const error::Error& e);

}  // namespace engine::commands
