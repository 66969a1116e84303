// The export area's commands. `export.pdf` renders a note of the vault to a
// PDF file saved inside the vault (never over a note, never over a file that
// is not a PDF); `render_pdf` is the shared step the command line also calls
// for files outside the vault. `file.export_whiteboard_svg` saves SVG text
// rendered elsewhere into the vault, refusing to overwrite anything and
// refusing text that could run script in a viewer. Nothing is ever printed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/toolkit.hpp"
#include "engine/builtin/export_commands.hpp"
#include "pdf/opts.hpp"

namespace engine::builtin::export_commands {

using commands::Result;
using commands::Session;
using commands::Spec;

// The declarations of the area, in registration order.
std::vector<Spec> specs();

Result export_pdf(Session& session, const json::Value& params);
Result export_whiteboard_svg(Session& session, const json::Value& params);

// The asset source of one export: link targets resolved from `note` through
// the session's index, files read through the vault's size-limited read.
class VaultAssets final : public pdf::opts::AssetSource {
 public:
  VaultAssets(std::string note, Session& session) : note_(std::move(note)), session_(session) {}
  std::optional<std::string> resolve(std::string_view target) const;
  std::optional<std::string> image(std::string_view target) override;
  std::optional<std::string> embedded_note(std::string_view target) override;

 private:
  std::string note_;
  Session& session_;
};

// True when the text holds `<script`, `<foreignObject`, an attribute whose
// name begins with `on`, or a `javascript:` link (ASCII case ignored).
bool holds_active_content(std::string_view svg);

}  // namespace engine::builtin::export_commands
