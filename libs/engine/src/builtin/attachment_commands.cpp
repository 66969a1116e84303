/*
 * Stores a file in the vault and answers its path and embed link. The bytes come either as Base64
 * text in the parameters or from a path on the host. Each handler checks its parameters, passes an
 * optional name on as a hint and lets `into_command` turn the outcome into JSON or a command
 * error. `specs` ties the two handlers to their ids and parameter lists.
 */
#include "builtin/attachment_commands.hpp"

#include "base64.hpp"
#include "commands/toolkit.hpp"
#include "convert.hpp"
#include "vault/daily.hpp"
#include "engine/vault/session.hpp"

namespace engine::builtin::attachment_commands {

namespace {

// Returns a view into `params`, not a copy: it is valid only while the caller's JSON is alive and
// unchanged. A `name` that is not a string counts as absent instead of failing the command.
std::optional<std::string_view> name_hint(const json::Value& params) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find("name");
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

}  // namespace

Result into_command(std::expected<vault::attachments::SavedAttachment, error::Error> saved) {
  if (!saved) return std::unexpected(commands::command_error(saved.error()));
  return commands::checked(json::Value{{"path", std::move(saved->path)}, {"link", std::move(saved->link)}});
}

Result save(Session& s, const json::Value& params) {
  auto ext = commands::text_param(params, "ext");
  if (!ext) return std::unexpected(ext.error());
  auto data = commands::text_param(params, "data_base64");
  if (!data) return std::unexpected(data.error());
  auto bytes = base64::decode(*data);
  if (!bytes) return std::unexpected(commands::command_error(bytes.error()));
  // A missing offset means 0, that is UTC. Decoding, offset and clock can each fail, and all three
  // come before the one call that writes, so none of these failures leaves a file behind.
  auto offset = vault::daily::optional_integer(params, "utc_offset_minutes", 0);
  if (!offset) return std::unexpected(offset.error());
  auto now = templates::date::DateTime::now_with_offset(*offset);
  if (!now) return std::unexpected(commands::command_error(error::from_templates(std::move(now.error()))));
  return into_command(vault::attachments::write_attachment(s, name_hint(params), *ext, *bytes, *now));
}

Result save_path(Session& s, const json::Value& params) {
  auto source = commands::text_param(params, "source_path");
  if (!source) return std::unexpected(source.error());
  // No file type and no time are passed on here, so the callee has just the source path and the
  // hint to work from.
  return into_command(vault::attachments::save_attachment_from_path(s, *source, name_hint(params)));
}

std::vector<spec::CommandSpec<Session>> specs() {
  using Spec = spec::CommandSpec<Session>;
  using params::ParamKind;
  using params::param;
  constexpr std::string_view kHint = "file name hint, host path stripped and sanitised";
  std::vector<Spec> out;
  Spec bytes = Spec::make("attachment.save", "Save attachment",
                          "Saves raw bytes (for example a pasted image) into the attachment folder and returns the "
                          "embed link",
                          commands::writable<Session>, save);
  bytes.params = {param("ext", ParamKind::String, true, "file type, for example png, jpg, webp, pdf"),
                  param("data_base64", ParamKind::String, true, "the file bytes, standard base64 with padding"),
                  param("name", ParamKind::String, false, kHint),
                  param("utc_offset_minutes", ParamKind::Integer, false,
                        "UTC offset for the Pasted-image timestamp, 0 by default")};
  out.push_back(std::move(bytes));
  Spec file = Spec::make("attachment.save_path", "Save attachment from path",
                         "Copies a file from outside the vault (a dropped file) into the attachment folder",
                         commands::writable<Session>, save_path);
  file.params = {param("source_path", ParamKind::String, true, "host path of the file to copy"),
                 param("name", ParamKind::String, false, kHint)};
  out.push_back(std::move(file));
  return out;
}

}  // namespace engine::builtin::attachment_commands
