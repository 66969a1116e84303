/*
 * Builds the command registry in two phases: the declaration lists of the areas are first joined
 * into one vector, then handed to the registry one by one. The position of a list in the first
 * phase therefore fixes the order of the second. An error from the registry ends the work and goes
 * back to the caller unchanged.
 */
#include "engine/commands/registration.hpp"

#include <vector>

#include "ai/assistant_commands.hpp"
#include "batch/commands.hpp"
#include "block_edit.hpp"
#include "builtin/attachment_commands.hpp"
#include "builtin/bookmark_commands.hpp"
#include "builtin/export_commands.hpp"
#include "builtin/folder_commands.hpp"
#include "builtin/git_commands.hpp"
#include "builtin/math_commands.hpp"
#include "builtin/properties_commands.hpp"
#include "builtin/slash_commands.hpp"
#include "calendar/catalogue.hpp"
#include "commands/core.hpp"
#include "grammars/grammars.hpp"
#include "knowledge/commands.hpp"
#include "lint/commands.hpp"
#include "prefs/settings_commands.hpp"
#include "prefs/themes.hpp"
#include "vault/daily.hpp"
#include "vault/find/random_unique.hpp"
#include "vault/find/search.hpp"
#include "vault/find/switcher.hpp"

namespace engine::commands {

// The catalogue lists commands in the order they are added here, so a new
// area takes its place in this list, one line, and nowhere else.
std::expected<void, error::Error> register_all(registry::Registry<Session>& registry) {
  std::vector<Spec> all;
  // Takes the list by value, so a list returned by a call is moved in and its declarations are
  // then moved on rather than copied. Each call appends behind what earlier calls left.
  auto take = [&all](std::vector<Spec> more) {
    for (auto& s : more) all.push_back(std::move(s));
  };
  take(core::specs());
  take(builtin::attachment_commands::specs());
  take(builtin::folder_commands::specs());
  take(vault::find::search::specs());
  take(vault::find::switcher::specs());
  take(vault::find::random_unique::specs());
  take(vault::indexing::specs());
  take(vault::daily::specs());
  take(calendar::specs());
  take(knowledge::commands::specs());
  take(lint::commands::specs());
  take(block_edit::specs());
  take(grammars::specs());
  take(batch::commands::specs());
  take(prefs::themes::specs());
  take(prefs::settings::settings_specs<Session>());  // settings, then plugins
  take(builtin::git_commands::specs());
  take(builtin::bookmark_commands::specs());
  take(builtin::slash_commands::specs());
  take(builtin::export_commands::specs());
  take(builtin::math_commands::specs());
  take(builtin::properties_commands::specs());
  take(ai::assistant_commands::specs());
  // Runs once the lists are complete. The first refused declaration stops the loop: those before
  // it have already been added and are not taken out here, those after it are not tried.
  for (auto& spec : all) {
    if (auto added = registry.add(std::move(spec)); !added) return std::unexpected(added.error());
  }
  return {};
}

}  // namespace engine::commands
