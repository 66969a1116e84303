// The open session's side of the settings commands.
#include "prefs/settings_commands.hpp"
#include "engine/vault/session.hpp"

namespace engine::vault::session {

std::expected<void, error::Error> Session::apply_app_settings(const prefs::app_settings::AppSettings& settings) {
  return prefs::settings::apply_sections(*this, settings);
}

}  // namespace engine::vault::session
