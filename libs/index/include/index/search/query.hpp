// A parsed search query: alternatives joined by OR, each a list of clauses
// that must all hold, plus exclusions and the letter-case mode. Parsing is
// linear apart from tokenizing; it refuses more than 1000 characters, more
// than 32 counted terms and groups nested deeper than 8, and refuses terms
// written between slashes (the caller runs those as regular expressions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "index/error.hpp"

namespace vt::index::search::query {

inline constexpr std::size_t MAX_QUERY_CHARS = 1000;
inline constexpr std::size_t MAX_TERMS = 32;

enum class TaskState : std::uint8_t { Any, Open, Done };

struct Term {
  std::string word;   // normalised token
  std::string typed;  // the same token as written
  bool operator==(const Term&) const = default;
};
struct Phrase {
  std::vector<std::string> words;  // two or more
  std::vector<std::string> typed;
  bool operator==(const Phrase&) const = default;
};
struct Path {
  std::string value;
  bool operator==(const Path&) const = default;
};
struct File {
  std::string value;
  bool operator==(const File&) const = default;
};
struct Tag {
  std::string value;
  bool operator==(const Tag&) const = default;
};
struct Line {
  std::vector<std::string> words;
  bool operator==(const Line&) const = default;
};
struct Section {
  std::vector<std::string> words;
  bool operator==(const Section&) const = default;
};
struct Block {
  std::vector<std::string> words;
  bool operator==(const Block&) const = default;
};
struct Task {
  TaskState state = TaskState::Any;
  std::vector<std::string> words;
  bool operator==(const Task&) const = default;
};

using Clause = std::variant<Term, Phrase, Path, File, Tag, Line, Section, Block, Task>;

struct SearchQuery {
  std::vector<std::vector<Clause>> alternatives;  // never empty once parsed
  std::vector<Clause> exclusions;
  bool match_case = false;

  static std::expected<SearchQuery, error::Error> parse_with(std::string_view text, bool match_case);

  // Normalised words of every positive clause, in order, repeats kept.
  std::vector<std::string> positive_terms() const;
  // Normalised words of every clause, exclusions included: all the words
  // whose occurrences a search for the query reads.
  std::vector<std::string> words() const;

  bool operator==(const SearchQuery&) const = default;
};

}  // namespace vt::index::search::query
