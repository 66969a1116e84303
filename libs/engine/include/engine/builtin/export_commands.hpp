// The PDF rendering step of the export area, which the command line calls
// directly for files outside the vault: command parameters into export
// options, a note of the session through the PDF export. It reads the note
// and the assets it embeds and writes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "engine/error.hpp"
#include "engine/vault/session.hpp"
#include "json/json.hpp"

namespace engine::builtin::export_commands {

struct RenderedPdf {
  std::string bytes;
  std::uint32_t pages = 0;  // from pagination
};

// Reads `path`, `page`, `margins_mm` and `include_properties`; parameter
// errors are `invalid_params` (the registry's checks do not run before a
// direct call), session errors keep their codes, export errors are
// `export_failed` with the export's message.
std::expected<RenderedPdf, error::CommandError> render_pdf(vault::session::Session& session, const json::Value& params);

}  // namespace engine::builtin::export_commands
