// The linter's model: issues with their ranges, fixes and keys, the rule set
// a vault configures, and the context one check reads.
//
// Everything here is a plain value. An issue is named across calls by its
// key (`Issue::key`): the rule id, a colon and the 64-bit content hash as 16
// lower-case hexadecimal digits; the hash depends only on the flagged text
// and its line's content, so the key survives edits elsewhere in the note.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/words.hpp"

namespace lint::model {

// In this order; the order is also the numeric value.
enum class Severity : std::uint8_t { Error = 0, Warning = 1, Info = 2 };

std::string_view severity_name(Severity s);                     // "error", "warning", "info"
std::optional<Severity> severity_from_name(std::string_view s);  // exact names only

// A half-open byte range into the note's UTF-8 text.
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

struct Edit {
  std::string text;  // replaces the range; empty deletes
  Range range;       // an empty range inserts
  bool operator==(const Edit&) const = default;
};

struct Fix {
  std::string label;
  std::vector<Edit> edits;  // may be empty: a fix the caller carries out itself
  bool safe = false;        // may be applied without asking
  bool operator==(const Fix&) const = default;
};

struct Issue {
  std::string rule;
  Severity severity = Severity::Info;
  Range range;
  std::size_t line = 1;  // 1-based line holding `range.start`
  std::string message;
  std::optional<Fix> fix;
  std::vector<Fix> extra_fixes;
  std::uint64_t hash = 0;

  std::string key() const;
};

// The key of an issue of `rule` with `hash`.
std::string issue_key(std::string_view rule, std::uint64_t hash);

enum class HeadingStyle : std::uint8_t { Atx = 0, Setext = 1 };

// Which rules run and at which severity. A rule is on when `enabled` maps
// it to true or has no entry for it, except `spelling`, which is on only
// when mapped to true. Unknown ids are carried and never looked up.
struct RuleSet {
  std::map<std::string, bool, std::less<>> enabled;
  std::map<std::string, Severity, std::less<>> severities;

  bool is_on(std::string_view rule) const;
};

// The vault's words that the spelling rule accepts, lower-case. Immutable
// once built, so one set is shared between the session's cache and any
// check that runs; the words are numbered in byte order.
class KnownWords {
 public:
  KnownWords() = default;
  explicit KnownWords(std::vector<std::string> words);
  KnownWords(const KnownWords&) = delete;
  KnownWords& operator=(const KnownWords&) = delete;

  bool contains(std::string_view word) const { return lookup_.contains(word); }
  bool empty() const { return lookup_.empty(); }
  std::size_t size() const { return lookup_.size(); }
  std::string_view operator[](std::size_t i) const { return lookup_[static_cast<std::uint32_t>(i)]; }
  // A copy of every word, in byte order.
  std::vector<std::string> words() const;

 private:
  // The words alone: ids are places in byte order.
  words::WordTable lookup_;
};

struct Title {
  std::string path;   // vault-relative, with `.md`
  std::string title;
};

}  // namespace lint::model
