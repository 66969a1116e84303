// The grammar commands: `grammar.info`, `grammar.install`,
// `grammar.install_text` and `grammar.remove`. Installed grammars are files
// "{id}.sublime-syntax" in the per-user grammar folder, each with its
// record in the `grammars` list of the per-user settings; every download
// and text passes the checks of `syntax::validate` first, and a failed
// check writes nothing. A grammar file is written before its record is
// saved and removed after its record is removed; when the save fails the
// folder is put back as it was, so file and record agree. After every
// install or removal the process-wide grammar set is rebuilt.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/toolkit.hpp"
#include "syntax/error.hpp"
#include "syntax/fetch.hpp"

namespace engine::grammars {

inline constexpr std::size_t kMaxInstalled = 64;
inline constexpr std::size_t kMaxIndexBytes = 262144;
inline constexpr std::size_t kMaxRegistrySampleChars = 16384;
// The raw files of the branch `main` of the registry repository.
inline constexpr std::string_view kRegistryBase =
    "https://code.vellumtide.org/vellumtide/vellumtide-registry/raw/branch/main/";

struct FetchedGrammar {
  std::string text;
  std::string name;
  std::string license;
};

// The string fields of one index entry; a field that is not a string is
// absent, and `file` is kept only when it is a safe relative path.
struct RegistryEntry {
  std::optional<std::string> format, file, sha256, sample, license;
};
RegistryEntry registry_entry(const json::Value& entry);
bool is_safe_registry_file(std::string_view file);

std::optional<std::filesystem::path> grammar_dir(const commands::Session& s);
std::expected<std::string, error::CommandError> id_param(const json::Value& params);
error::CommandError refused(const syntax::error::Error& e);
std::expected<FetchedGrammar, error::CommandError> fetch_grammar(syntax::fetch::Transport& transport,
                                                                 std::string_view id,
                                                                 std::optional<std::string_view> url,
                                                                 std::string_view registry_base = kRegistryBase);
commands::Result save(commands::Session& s, std::string_view id, const FetchedGrammar& grammar);
void reload_installed(commands::Session& s);

commands::Result info(commands::Session& s, const json::Value& params);
commands::Result install(commands::Session& s, const json::Value& params);
commands::Result install_text(commands::Session& s, const json::Value& params);
commands::Result remove(commands::Session& s, const json::Value& params);

std::vector<commands::Spec> specs();

}  // namespace engine::grammars
