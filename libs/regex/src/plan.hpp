// The matcher's working form of a program: compact steps, per-instruction
// character sets with their ASCII part as a bitmap, and the facts used to
// skip start positions that cannot begin a non-empty match. Built once per
// compiled pattern, then only read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "regex/program.hpp"

namespace regex::detail {

enum class Op : std::uint8_t { Consume, Split, Jmp, Save, Start, End, Boundary, NotBoundary, Match };

struct Step {
  Op op;
  std::uint32_t a = 0;  // Consume: set index; Split: first target; Jmp: target; Save: slot
  std::uint32_t b = 0;  // Split: second target
};

// Which characters one consuming instruction accepts.
struct CharSet {
  enum class Wide : std::uint8_t {
    None,     // no non-ASCII character
    All,      // every non-ASCII character
    Exact,    // exactly `exact`
    LowerEq,  // characters whose lower-case mapping is `lower`
    Class,    // decided by `items` and `negated`
  };

  std::array<std::uint64_t, 2> ascii{};
  Wide wide = Wide::None;
  char32_t exact = 0;
  std::string lower;
  std::vector<parse::Item> items;
  bool negated = false;

  // The bytes of a fixed literal this set stands for, each compared as
  // (byte | mask) == value; empty when the set is not one literal.
  std::string literal_value;
  std::string literal_mask;

  bool accepts_ascii(unsigned char b) const { return (ascii[b >> 6] >> (b & 63)) & 1; }
};

struct Plan {
  std::vector<Step> steps;
  std::vector<CharSet> sets;
  bool ignore_case = false;
  std::size_t slots = 2;

  // Bytes a non-empty match can begin with.
  std::array<bool, 256> first{};
  bool first_is_everything = false;
  // Every match begins with one of these literals, whose bytes compare as
  // (byte | mask) == value; empty when no such short list is known.
  struct Literal {
    std::string value;
    std::string mask;
    bool operator==(const Literal&) const = default;
  };
  std::vector<Literal> prefixes;
  // One literal every match contains (a literal instruction on every path to
  // the match), used when there is no prefix list; at most one element.
  std::vector<Literal> required;
};

Plan build_plan(const std::vector<program::Inst>& program, std::size_t groups, bool ignore_case);

// Scratch buffer reused for case mappings while matching.
struct CaseScratch {
  std::string buf;
};

bool is_word_char(char32_t c);
bool wide_accepts(const CharSet& set, char32_t c, bool ignore_case, CaseScratch& scratch);
bool class_accepts(const std::vector<parse::Item>& items, bool negated, char32_t c, bool ignore_case,
                   CaseScratch& scratch);

// Whether some character other than the ASCII letter itself has the same
// lower-case mapping as `c` (an ASCII character). Only the Kelvin sign does,
// for k; a test checks this against the whole of the Unicode data in use.
inline bool ascii_has_wide_case_twin(char32_t c) { return c == U'k' || c == U'K'; }
inline constexpr char32_t kKelvinSign = 0x212A;

}  // namespace regex::detail
