// A temporary settings folder and a session stand-in for the settings and
// plugin command tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "prefs/settings_commands.hpp"

namespace settings_fixture {

// Owns a folder for the length of a test. The process id keeps test programs running side by side
// apart, and the counter does the same for several folders within one program.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> n{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vt-settings-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    // Clears what an earlier process with the same id may have left behind, so the folder starts
    // empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error code a failed removal is ignored; the other overload could throw out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Only the path: the file exists once a test or a command has written it, and tests check for
  // its absence.
  std::filesystem::path file() const { return path_ / "config.toml"; }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  // The stream closes on return, so the text can be read back straight afterwards.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Records what the commands hand to the session.
class FakeHost final : public engine::prefs::settings::Host {
 public:
  explicit FakeHost(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::optional<std::filesystem::path> settings_dir() const override { return dir_; }
  std::expected<void, engine::error::Error> check_app_settings(
      const engine::prefs::app_settings::AppSettings& s) const override {
    // A planned refusal comes first; otherwise the real session checks decide, so tests also meet
    // genuine errors.
    if (refuse_check) return std::unexpected(*refuse_check);
    return engine::prefs::settings::session_checks(s);
  }
  std::expected<void, engine::error::Error> apply_app_settings(
      const engine::prefs::app_settings::AppSettings& s) override {
    // A refused call is not recorded, so applied lists just the settings that were accepted.
    if (refuse_apply) return std::unexpected(*refuse_apply);
    applied.push_back(s);
    return {};
  }
  void log_line(std::string_view level, std::string_view message) override {
    log.push_back(std::string(level) + ": " + std::string(message));
  }
  engine::plugin_host::plugins::PluginRegistry& plugin_registry() override { return registry; }
  engine::prefs::app_settings::PluginSettings& plugin_settings() override { return plugins; }

  // Once set, it refuses each call until the test resets it.
  std::optional<engine::error::Error> refuse_check;
  std::optional<engine::error::Error> refuse_apply;
  std::vector<engine::prefs::app_settings::AppSettings> applied;
  std::vector<std::string> log;
  engine::plugin_host::plugins::PluginRegistry registry;
  // Separate from applied: applying settings does not change it.
  engine::prefs::app_settings::PluginSettings plugins;

 private:
  std::filesystem::path dir_;
};

}  // namespace settings_fixture
