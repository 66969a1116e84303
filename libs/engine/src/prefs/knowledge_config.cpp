/*
 * Reads, checks and writes the knowledge settings. `validate` holds the limits, and `repair` uses
 * it as its only test, so a limit added there also takes effect in the repair. The reader does not
 * apply the limits, which means a record that was read successfully can still fail validation.
 */
#include "engine/prefs/knowledge_config.hpp"

#include <fmt/format.h>

#include "engine/prefs/folder_rule.hpp"
#include "stored_form.hpp"

namespace engine::prefs::knowledge_config {

namespace {

// Both ends of these ranges are allowed: 20 passages pass and 21 do not.
constexpr std::uint32_t kMinPassages = 1, kMaxPassages = 20;
constexpr std::uint32_t kMinBudget = 200, kMaxBudget = 8000;
// Exactly 100 folders still pass.
constexpr std::size_t kMaxExcluded = 100;

// A string made only of slashes becomes empty, so `validate` can treat `/` like an empty entry.
std::string_view strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::expected<void, error::Error> KnowledgeConfig::validate() const {
  // Wraps a message as the error result, so that each check below can return it directly.
  auto fail = [](std::string message) { return std::unexpected(error::Error::config(message)); };
  if (passages < kMinPassages || passages > kMaxPassages) {
    return fail(fmt::format("knowledge.passages: {} is outside {}..={}", passages, kMinPassages, kMaxPassages));
  }
  if (token_budget < kMinBudget || token_budget > kMaxBudget) {
    return fail(fmt::format("knowledge.token_budget: {} is outside {}..={}", token_budget, kMinBudget, kMaxBudget));
  }
  if (excluded.size() > kMaxExcluded) {
    return fail(fmt::format("knowledge.excluded: at most {} folders", kMaxExcluded));
  }
  for (const auto& folder : excluded) {
    // Tested before the path rule, which would accept an empty string and would report `/` as
    // absolute rather than empty.
    if (strip_slashes(folder).empty()) return fail("knowledge.excluded: a folder must not be empty");
    if (auto ok = config::check_folder_path(folder); !ok) {
      return fail(fmt::format("knowledge.excluded: {}", ok.error()));
    }
  }
  return {};
}

// One bad value resets the whole section: a `token_budget` of 100 also discards the excluded
// folders and the switches. The defaults must themselves pass `validate`, or each later call would
// reset the section and report it again.
std::vector<std::string> KnowledgeConfig::repair() {
  if (validate()) return {};
  *this = KnowledgeConfig{};
  return {"knowledge: the bad values are replaced by the defaults"};
}

json::ReadResult read(const json::View& v, KnowledgeConfig& out) {
  KnowledgeConfig c;
  auto r = json::read_record(v, "KnowledgeConfig",
                             {
                                 json::defaulted("auto_context", c.auto_context),
                                 json::defaulted("show_sources", c.show_sources),
                                 json::defaulted("passages", c.passages),
                                 json::defaulted("token_budget", c.token_budget),
                                 json::defaulted("follow_links", c.follow_links),
                                 json::defaulted("use_tags", c.use_tags),
                                 json::defaulted("learn_vocab", c.learn_vocab),
                                 json::defaulted("prefer_recent", c.prefer_recent),
                                 json::defaulted("excluded", c.excluded),
                             });
  // Moved over only on success, so on an error the caller keeps its former settings, including the
  // list of folders.
  if (r) out = std::move(c);
  return r;
}

// The keys must be the same as in `read` and `to_json`; a name changed in one place would separate
// the stored form from the reader.
tomldoc::Item to_toml(const KnowledgeConfig& c) {
  auto t = tomldoc::Item::inline_table();
  t.set("auto_context", tomldoc::Item::boolean(c.auto_context));
  t.set("show_sources", tomldoc::Item::boolean(c.show_sources));
  t.set("passages", tomldoc::Item::integer(c.passages));
  t.set("token_budget", tomldoc::Item::integer(c.token_budget));
  t.set("follow_links", tomldoc::Item::boolean(c.follow_links));
  t.set("use_tags", tomldoc::Item::boolean(c.use_tags));
  t.set("learn_vocab", tomldoc::Item::boolean(c.learn_vocab));
  t.set("prefer_recent", tomldoc::Item::boolean(c.prefer_recent));
  t.set("excluded", detail::toml_string_list(c.excluded));
  return t;
}

json::Value to_json(const KnowledgeConfig& c) {
  return json::Value{{"auto_context", c.auto_context}, {"show_sources", c.show_sources},
                     {"passages", c.passages},         {"token_budget", c.token_budget},
                     {"follow_links", c.follow_links}, {"use_tags", c.use_tags},
                     {"learn_vocab", c.learn_vocab},   {"prefer_recent", c.prefer_recent},
                     {"excluded", detail::json_list(c.excluded)}};
}

}  // namespace engine::prefs::knowledge_config
