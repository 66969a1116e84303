/*
 * Holds the small conversions and lookups of the lint model: severities to and from names, issue
 * keys, rule switches and the sorted vocabulary.
 */
#include "lint/model.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace lint::model {

std::string_view severity_name(Severity s) {
  switch (s) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Info:
      return "info";
  }
  // Reached only by a value outside the enumerators.
  return "info";
}

std::optional<Severity> severity_from_name(std::string_view s) {
  if (s == "error") return Severity::Error;
  if (s == "warning") return Severity::Warning;
  if (s == "info") return Severity::Info;
  return std::nullopt;
}

// The hash is padded to 16 hex digits: "spelling" with 0x2a gives "spelling:000000000000002a".
std::string issue_key(std::string_view rule, std::uint64_t hash) { return fmt::format("{}:{:016x}", rule, hash); }

std::string Issue::key() const { return issue_key(rule, hash); }

bool RuleSet::is_on(std::string_view rule) const {
  auto it = enabled.find(rule);
  // Spelling must be switched on explicitly; other rules are on unless switched off.
  if (rule == "spelling") return it != enabled.end() && it->second;
  return it == enabled.end() || it->second;
}

KnownWords::KnownWords(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  // `unique` drops only adjacent repeats, so the sort must come first.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  for (const auto& w : words) lookup_.intern(w);
}

std::vector<std::string> KnownWords::words() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

}  // namespace lint::model
