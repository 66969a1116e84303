/*
 * Installs, lists and removes syntax grammars and declares the commands for it. The text of a
 * grammar comes from a registry, from a link or from the caller, and all these ways end in `save`,
 * which stores the file and its settings record and then reloads. The record list in the settings
 * is the authority: `reload_installed` walks the records, not the folder, so a file without a
 * record is never loaded. Settings and folder are looked up anew in each call, so nothing is
 * cached here between commands.
 */
#include "grammars/grammars.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "atomic/write.hpp"
#include "engine/prefs/app_settings.hpp"
#include "prefs/settings_commands.hpp"
#include "settings/paths.hpp"
#include "syntax/load.hpp"
#include "syntax/suggest.hpp"
#include "syntax/validate.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::grammars {

namespace {

using error::CommandError;
using prefs::app_settings::GrammarInfo;
using Host = prefs::settings::SessionHost<commands::Session>;

// Nesting limit for parsing the registry index, which is downloaded and could otherwise be nested
// to any depth.
constexpr std::size_t kMaxIndexDepth = 64;

CommandError fail(std::string_view code, std::string message) { return CommandError{std::string(code), std::move(message)}; }

// The id goes into the name as it is, so it must have passed `is_grammar_id` before; the commands
// see to that through `id_param`.
std::string file_name(std::string_view id) { return fmt::format("{}.sublime-syntax", id); }

// A system clock set before 1970 gives 0 here, where a plain cast would wrap to a huge number.
std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

// At most `limit` bytes of a file; none when it cannot be read or is larger.
std::optional<std::string> read_bounded(const std::filesystem::path& p, std::size_t limit) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than allowed is requested, to tell a full file from one that is too large. With
  // a limit of 10, a file of 10 bytes reads 10 and passes, while one of 11 or more reads 11 and is
  // refused below.
  std::string bytes(limit + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the eof and fail bits, which is the normal case here, so
  // only `bad` counts as an error.
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > limit) return std::nullopt;
  return bytes;
}

std::expected<void, quarn_atomic::Error> write_file(const std::filesystem::path& p, std::string_view bytes) {
  quarn_atomic::RealFs fs;
  return quarn_atomic::atomic_write_custom(fs, 0, 0, p, bytes);
}

// The first `n` characters of a UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    auto d = text::decode_at(s, i);
    // A decode of length 0 still moves on by one byte, or the loop would stand still on malformed
    // text. For "añb" and `n` = 2 the index goes 0, 1, 3, and the cut falls after the whole "ñ".
    i += d.len == 0 ? 1 : d.len;
  }
  return s.substr(0, i);
}

// A missing field and one of the wrong type look the same to the caller.
std::optional<std::string> string_field(const json::Value& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The record as `info` shows it. The `file` name is left out.
json::Value record_json(const GrammarInfo& g) {
  return json::Value{{"id", g.id}, {"installed_at", g.installed_at}, {"license", g.license}, {"name", g.name}, {"size", g.size}};
}

// A variable that is set but empty counts as unset, so `grammar_dir` goes on to its next choice.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

// The name is appended to the registry's base link, so it must not lead elsewhere. A leading slash
// or ".." could leave the base folder, "%" could spell the same in encoded form, ":" could start a
// scheme, and "?" or "#" would end the path. "syntaxes/rust.sublime-syntax" passes; "../x" and
// "a%2e/x" do not.
bool is_safe_registry_file(std::string_view file) {
  return !file.empty() && !file.starts_with('/') && file.find("..") == std::string_view::npos &&
         file.find_first_of(":\\%?#") == std::string_view::npos;
}

RegistryEntry registry_entry(const json::Value& entry) {
  RegistryEntry e;
  e.format = string_field(entry, "format");
  e.file = string_field(entry, "file");
  // A refused name is dropped and not reported, so `fetch_grammar` needs a single check for both a
  // missing and an unusable `file`.
  if (e.file && !is_safe_registry_file(*e.file)) e.file.reset();
  e.sha256 = string_field(entry, "sha256");
  e.sample = string_field(entry, "sample");
  e.license = string_field(entry, "license");
  return e;
}

// The first match wins: the session's settings folder, the program's own variable, XDG_DATA_HOME,
// then HOME. The first two get "grammars" directly, the last two "vellumtide/grammars", so
// HOME=/home/u gives /home/u/.local/share/vellumtide/grammars. None when nothing is set.
std::optional<std::filesystem::path> grammar_dir(const commands::Session& s) {
  if (s.settings_dir) return *s.settings_dir / "grammars";
  if (auto dir = env(quarn_settings::paths::env_var_name("vellumtide").c_str())) {
    return std::filesystem::path(*dir) / "grammars";
  }
  std::optional<std::filesystem::path> data;
  // The XDG base directory rules say that a relative path here is to be ignored, so such a value
  // falls through to HOME.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    data = *xdg;
  } else if (auto home = env("HOME")) {
    data = std::filesystem::path(*home) / ".local" / "share";
  }
  if (!data) return std::nullopt;
  return *data / "vellumtide" / "grammars";
}

// Reads the id and checks its form before it can become part of a file name or a link.
std::expected<std::string, CommandError> id_param(const json::Value& params) {
  auto id = commands::text_param(params, "id");
  if (!id) return id;
  if (!prefs::app_settings::is_grammar_id(*id)) {
    return std::unexpected(fail("invalid_params", "`id` is lowercase letters, digits and `-`, at most 32 characters"));
  }
  return id;
}

// Being offline and a failed download keep codes of their own, so a caller can tell them from a
// refused grammar. Other kinds share "grammar_refused", and the reason is then only in the
// message.
CommandError refused(const syntax::error::Error& e) {
  using Kind = syntax::error::Error::Kind;
  const char* code = e.kind == Kind::Offline ? "offline" : e.kind == Kind::DownloadFailed ? "download_failed" : "grammar_refused";
  return fail(code, e.display());
}

// With a `url` the grammar is fetched straight from that link. Without one the registry index is
// fetched, the entry with this id is looked up, and its file is downloaded against the entry's
// checksum. Nothing is stored here; the caller passes the result to `save`.
std::expected<FetchedGrammar, CommandError> fetch_grammar(syntax::fetch::Transport& transport, std::string_view id,
                                                          std::optional<std::string_view> url,
                                                          std::string_view registry_base) {
  using syntax::error::Error;
  // `id_param` makes the same check, but this function is declared in the header and can be called
  // without it.
  if (!prefs::app_settings::is_grammar_id(id)) {
    return std::unexpected(fail("invalid_params", "`id` is lowercase letters, digits and `-`, at most 32 characters"));
  }
  if (url) {
    // A plain link comes with no sample, no expected host and no checksum, and the license stays
    // empty because no index entry states one.
    auto got = syntax::fetch::download_grammar(transport, {*url, "", std::nullopt, std::nullopt});
    if (!got) return std::unexpected(refused(got.error()));
    return FetchedGrammar{std::move(got->text), std::move(got->name), ""};
  }
  // The host found here is passed on to the check of the index link and to the file download,
  // which ties both to the registry.
  auto registry_host = syntax::validate::check_url(registry_base, std::nullopt);
  if (!registry_host) return std::unexpected(refused(Error::bad_link(std::string(registry_host.error()))));
  // Names are joined to the base with nothing between, so `registry_base` must end with a slash.
  const std::string index_url = fmt::format("{}index.json", registry_base);
  if (auto ok = syntax::validate::check_url(index_url, *registry_host); !ok) {
    return std::unexpected(refused(Error::bad_link(std::string(ok.error()))));
  }
  auto body = transport.get(index_url, kMaxIndexBytes);
  if (!body) return std::unexpected(refused(body.error()));
  auto index = json::parse(*body, kMaxIndexDepth);
  if (!index) {
    return std::unexpected(fail("grammar_refused", fmt::format("the registry index is not valid JSON: {}", index.error().message)));
  }
  // Points into `index`, which has to stay alive until `registry_entry` has copied the fields. If
  // an id is listed twice, the first entry wins.
  const json::Value* found = nullptr;
  if (index->is_object()) {
    if (auto list = index->find("grammars"); list != index->end() && list->is_array()) {
      for (const auto& e : *list) {
        if (e.is_object() && string_field(e, "id") == std::string(id)) {
          found = &e;
          break;
        }
      }
    }
  }
  // An index that is not an object, or has no `grammars` array, also ends here as "not_found".
  if (!found) return std::unexpected(fail("not_found", fmt::format("the registry has no grammar `{}`", id)));
  RegistryEntry entry = registry_entry(*found);
  // A missing `format` compares unequal too, so it is refused like a wrong one.
  if (entry.format != std::string("sublime-syntax")) {
    return std::unexpected(
        fail("grammar_refused", fmt::format("the registry lists `{}` in a format other than {}", id, "sublime-syntax")));
  }
  if (!entry.file || !entry.sha256) {
    return std::unexpected(fail("grammar_refused", "the registry entry lacks a safe `file` or a `sha256`"));
  }
  // The cap counts characters, not bytes, so the cut never splits a character of valid UTF-8.
  const std::string sample(first_chars(entry.sample.value_or(""), kMaxRegistrySampleChars));
  const std::string file_url = fmt::format("{}{}", registry_base, *entry.file);
  auto got = syntax::fetch::download_grammar(transport, {file_url, sample, *registry_host, *entry.sha256});
  if (!got) return std::unexpected(refused(got.error()));
  return FetchedGrammar{std::move(got->text), std::move(got->name), entry.license.value_or("")};
}

// Expects text that has already been checked, as it does no validation itself. The count limit and
// the folder are settled before the first write, so those refusals leave the disk as it was.
commands::Result save(commands::Session& s, std::string_view id, const FetchedGrammar& grammar) {
  Host host(s);
  auto loaded = prefs::settings::load_for(host);
  if (!loaded) return std::unexpected(loaded.error());
  auto& list = loaded->settings.grammars;
  const bool existed = std::any_of(list.begin(), list.end(), [&](const GrammarInfo& g) { return g.id == id; });
  // A reinstall replaces its record and does not lengthen the list, so it is allowed even when the
  // list is full.
  if (!existed && list.size() >= kMaxInstalled) {
    return std::unexpected(fail("limit", fmt::format("at most {} grammars can be installed", kMaxInstalled)));
  }
  auto dir = grammar_dir(s);
  if (!dir) return std::unexpected(fail("no_config_dir", "there is no folder to keep grammars in"));
  const std::string name = file_name(id);
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return std::unexpected(fail("io", fmt::format("cannot create the grammars folder: {}", ec.message())));
  const auto path = *dir / name;
  // A reinstall keeps the old bytes, to put them back if the record cannot be saved.
  std::optional<std::string> previous;
  if (existed) previous = read_bounded(path, syntax::validate::kMaxGrammarBytes);
  if (auto written = write_file(path, grammar.text); !written) {
    return std::unexpected(fail("io", fmt::format("cannot save the grammar: {}", written.error().message())));
  }
  GrammarInfo record{std::string(id), name, grammar.name, grammar.text.size(), grammar.license, now_seconds()};
  // Erasing before adding keeps one record per id, and the sort makes the order independent of
  // when each was installed.
  std::erase_if(list, [&](const GrammarInfo& g) { return g.id == id; });
  list.push_back(record);
  std::stable_sort(list.begin(), list.end(), [](const GrammarInfo& a, const GrammarInfo& b) { return a.id < b.id; });
  if (auto saved = prefs::settings::save_for(host, loaded->settings); !saved) {
    if (previous) {
      (void)write_file(path, *previous);
    } else {
      // On a first install there are no old bytes, so the new file goes away again. The result in
      // `ec` is ignored: the caller gets the error of the failed save.
      std::filesystem::remove(path, ec);
    }
    return std::unexpected(saved.error());
  }
  // Must follow the save, since `reload_installed` loads the settings itself and would miss the
  // new record.
  reload_installed(s);
  return json::Value{{"id", record.id}, {"license", record.license}, {"name", record.name}, {"size", record.size}};
}

// When the settings cannot be loaded or there is no folder, it returns early and leaves the
// current grammar set in place.
void reload_installed(commands::Session& s) {
  Host host(s);
  auto loaded = prefs::settings::load_for(host);
  if (!loaded) return;
  auto dir = grammar_dir(s);
  if (!dir) return;
  syntax::load::Installed installed;
  for (const auto& g : loaded->settings.grammars) {
    auto text = read_bounded(*dir / g.file, syntax::validate::kMaxGrammarBytes);
    // A file that is missing, too large or not UTF-8 is passed over, so one bad grammar does not
    // keep the others from loading. Its record stays in the settings.
    if (!text || !text::is_utf8(*text)) continue;
    installed.emplace_back(g.id, std::move(*text));
  }
  syntax::load::set_installed(installed);
}

commands::Result info(commands::Session& s, const json::Value& params) {
  Host host(s);
  auto loaded = prefs::settings::load_for(host);
  if (!loaded) return std::unexpected(loaded.error());
  const auto& list = loaded->settings.grammars;
  json::Value installed = json::Value::array();
  for (const auto& g : list) installed.push_back(record_json(g));
  json::Value label = nullptr;
  if (auto given = commands::optional_text(params, "label")) {
    // Ids are lowercase, so the label is trimmed and lowered before comparing: " Rust " matches
    // the id "rust". The lookup in the current set and the suggestion get the label as given.
    const std::string l = text::to_lower(text::trim(*given));
    const bool is_installed = std::any_of(list.begin(), list.end(), [&](const GrammarInfo& g) { return g.id == l; });
    // The current set also holds installed grammars, so a hit there counts as bundled only when no
    // installed id matches.
    const bool bundled = !is_installed && syntax::load::current()->find(*given) != nullptr;
    auto suggestion = syntax::suggest::suggest_language(*given);
    label = json::Value{{"bundled", bundled},
                        {"installed", is_installed},
                        {"label", *given},
                        {"suggestion", suggestion ? json::Value(*suggestion) : json::Value(nullptr)}};
  }
  return commands::checked(json::Value{{"installed", std::move(installed)}, {"label", std::move(label)}});
}

commands::Result install(commands::Session& s, const json::Value& params) {
  TRY_PARAM(id, id_param(params));
  auto url = commands::optional_text(params, "url");
  // The view points into `url`, which lives until the end of this function.
  auto fetched = fetch_grammar(*s.grammar_transport, id, url ? std::optional<std::string_view>(*url) : std::nullopt);
  if (!fetched) return std::unexpected(fetched.error());
  return save(s, id, *fetched);
}

commands::Result install_text(commands::Session& s, const json::Value& params) {
  TRY_PARAM(id, id_param(params));
  TRY_PARAM(text, commands::text_param(params, "text"));
  // `save` does not look at the text, so it has to be checked here. A passed check also yields the
  // grammar's name for the record.
  auto name = syntax::validate::check_grammar(text, "");
  if (!name) return std::unexpected(refused(name.error()));
  return save(s, id, FetchedGrammar{text, std::move(*name), commands::optional_text(params, "license").value_or("")});
}

commands::Result remove(commands::Session& s, const json::Value& params) {
  TRY_PARAM(id, id_param(params));
  Host host(s);
  auto loaded = prefs::settings::load_for(host);
  if (!loaded) return std::unexpected(loaded.error());
  auto& list = loaded->settings.grammars;
  auto it = std::find_if(list.begin(), list.end(), [&](const GrammarInfo& g) { return g.id == id; });
  if (it == list.end()) return std::unexpected(fail("not_found", fmt::format("grammar `{}` is not installed", id)));
  // A copy, because the erase below invalidates `it` while the id and file name are still needed.
  const GrammarInfo record = *it;
  std::erase_if(list, [&](const GrammarInfo& g) { return g.id == id; });
  if (auto saved = prefs::settings::save_for(host, loaded->settings); !saved) return std::unexpected(saved.error());
  if (auto dir = grammar_dir(s)) {
    std::error_code ec;
    // A failed delete is not reported. The leftover file has no record any more, so it will not be
    // loaded.
    std::filesystem::remove(*dir / record.file, ec);
  }
  reload_installed(s);
  return json::Value{{"id", record.id}, {"removed", true}};
}

// `grammar.info` runs under `always`, while the three commands that change files and settings use
// `writable`.
std::vector<commands::Spec> specs() {
  using commands::Spec;
  using params::ParamKind;
  using params::param;
  std::vector<Spec> out;
  Spec info_spec = Spec::make("grammar.info", "Grammar info",
                              "Installed grammars, and for a fence label whether it is known and the closest name",
                              commands::always<commands::Session>, info);
  info_spec.params = {param("label", ParamKind::String, false, "a fence label such as `pyhton`")};
  out.push_back(std::move(info_spec));
  Spec install_spec =
      Spec::make("grammar.install", "Install grammar",
                 "Downloads a syntax grammar from the registry (by id) or from a link, checks it, then saves it",
                 commands::writable<commands::Session>, install);
  install_spec.params = {
      param("id", ParamKind::String, true, "grammar id: lowercase letters, digits and `-`"),
      param("url", ParamKind::String, false,
            "https link to a .sublime-syntax file; without it the registry entry with this id is used")};
  out.push_back(std::move(install_spec));
  Spec text_spec = Spec::make("grammar.install_text", "Install grammar from text",
                              "Saves grammar source the caller fetched and checked",
                              commands::writable<commands::Session>, install_text);
  text_spec.params = {param("id", ParamKind::String, true, "grammar id"),
                      param("text", ParamKind::String, true, "the .sublime-syntax source"),
                      param("license", ParamKind::String, false, "license name")};
  out.push_back(std::move(text_spec));
  Spec remove_spec = Spec::make("grammar.remove", "Remove grammar", "Deletes an installed grammar",
                                commands::writable<commands::Session>, remove);
  remove_spec.params = {param("id", ParamKind::String, true, "installed grammar id")};
  out.push_back(std::move(remove_spec));
  return out;
}

}  // namespace engine::grammars
