// The table of every command by id, and the run sequence that executes one
// command: lookup, size check, object check, enabled predicate, parameter
// validation, handler. Built once per process and never changed afterwards.
// Single-threaded use; the running-command slot is per thread.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/id.hpp"
#include "engine/info.hpp"
#include "engine/params.hpp"
#include "engine/size.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"

namespace engine::registry {

inline constexpr std::size_t kCapacity = 10000;

// The id of the command running on this thread, or nothing.
std::optional<std::string> current_command_id();

namespace detail {
void set_current(std::string_view id);
void clear_current();
}  // namespace detail

// Null becomes an empty object, an object is copied; anything else fails.
std::expected<json::Value, error::Error> params_as_object(std::string_view id, const json::Value& params);

template <typename Session>
class Registry {
 public:
  using Spec = spec::CommandSpec<Session>;

  // Checks the id, the parameter declarations, duplicates and the capacity,
  // in that order, then inserts.
  std::expected<void, error::Error> add(Spec spec) {
    if (auto problem = id::id_problem(spec.id)) return std::unexpected(error::Error::invalid_id(spec.id, *problem));
    if (auto checked = params::check_specs(spec.id, spec.params); !checked) return std::unexpected(checked.error());
    if (commands_.contains(spec.id)) return std::unexpected(error::Error::duplicate(spec.id));
    if (commands_.size() >= kCapacity) return std::unexpected(error::Error::registry_full(kCapacity));
    std::string key = spec.id;
    commands_.emplace(std::move(key), std::move(spec));
    return {};
  }

  const Spec* find(std::string_view id) const {
    auto it = commands_.find(id);
    return it == commands_.end() ? nullptr : &it->second;
  }

  std::size_t size() const { return commands_.size(); }
  const std::map<std::string, Spec, std::less<>>& commands() const { return commands_; }

  std::vector<info::CommandInfo> list(const Session& session) const {
    std::vector<info::CommandInfo> out;
    out.reserve(commands_.size());
    for (const auto& [id, spec] : commands_) {
      out.push_back({spec.id, spec.label, spec.menu_path, spec.shortcut, spec.params, spec.doc,
                     spec.enabled(session)});
    }
    return out;
  }

  // Runs one command by id. A handler that throws is reported as panicked
  // and the process goes on.
  std::expected<json::Value, error::Error> run(Session& session, std::string_view id, const json::Value& params) const {
    const Spec* spec = find(id);
    if (!spec) return std::unexpected(error::Error::unknown_command(id));
    return run_spec(session, *spec, params, true, std::nullopt);
  }

  // As `run`, for parameters that carry a note's text the program made
  // itself: that member is held to the note limit, not the parameter bounds.
  std::expected<json::Value, error::Error> run(Session& session, std::string_view id, const json::Value& params,
                                               size::NoteText text) const {
    const Spec* spec = find(id);
    if (!spec) return std::unexpected(error::Error::unknown_command(id));
    return run_spec(session, *spec, params, true, text);
  }

  // Runs a declaration of this registry that the caller looked up and whose
  // enabled predicate it asked for this session (a gate that refuses a
  // disabled command in words of its own); the other checks are as `run`'s.
  std::expected<json::Value, error::Error> run_admitted(Session& session, const Spec& spec, const json::Value& params,
                                                        std::optional<size::NoteText> text = std::nullopt) const {
    return run_spec(session, spec, params, false, text);
  }

 private:
  std::expected<json::Value, error::Error> run_spec(Session& session, const Spec& spec, const json::Value& params,
                                                    bool ask_enabled, std::optional<size::NoteText> text) const {
    detail::set_current(spec.id);
    struct Clear {
      ~Clear() { detail::clear_current(); }
    } clear;
    auto sized = text ? size::check_size(spec.id, params, *text) : size::check_size(spec.id, params);
    if (!sized) return std::unexpected(sized.error());
    auto object = params_as_object(spec.id, params);
    if (!object) return std::unexpected(object.error());
    if (ask_enabled && !spec.enabled(session)) return std::unexpected(error::Error::disabled(spec.id));
    if (auto valid = params::validate(spec.id, *object, spec.params); !valid) {
      return std::unexpected(valid.error());
    }
    // A session that builds its indexes on first use builds them here when
    // the command consults them.
    if constexpr (requires { session.ready_for(std::string_view()); }) session.ready_for(spec.id);
    try {
      auto result = spec.run(session, params);
      if (!result) return std::unexpected(error::Error::command_failed(spec.id, std::move(result.error())));
      return std::move(*result);
    } catch (const std::exception& e) {
      report_panic(session, spec.id, e.what());
    } catch (...) {
      report_panic(session, spec.id, "unknown failure");
    }
    return std::unexpected(error::Error::panicked(spec.id));
  }

  static void report_panic(Session& session, std::string_view id, std::string_view what) {
    if constexpr (requires { session.log_error(std::string()); }) {
      session.log_error("command `" + std::string(id) + "` panicked: " + std::string(what));
    }
  }

  std::map<std::string, Spec, std::less<>> commands_;
};

}  // namespace engine::registry
