// The instruction set a pattern compiles into.
//
// A program starts with `Save` 0 and ends with `Save` 1 and `Match`; targets
// are instruction indexes. Slot 2k and 2k+1 hold the bounds of group k
// (groups count from 1). Programs are plain values, compared by content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace regex::parse {

// One member of a character class. A single character is the range from it
// to itself; `positive` is false for the negating escapes \D, \W and \S.
struct Item {
  enum class Kind : std::uint8_t { Range, Digit, Word, Space };

  Kind kind = Kind::Range;
  char32_t lo = 0;
  char32_t hi = 0;
  bool positive = true;

  static Item range(char32_t lo, char32_t hi) { return {Kind::Range, lo, hi, true}; }
  static Item single(char32_t c) { return range(c, c); }
  static Item digit(bool positive) { return {Kind::Digit, 0, 0, positive}; }
  static Item word(bool positive) { return {Kind::Word, 0, 0, positive}; }
  static Item space(bool positive) { return {Kind::Space, 0, 0, positive}; }

  bool operator==(const Item&) const = default;
};

}  // namespace regex::parse

namespace regex::program {

struct Char {
  char32_t c;
  bool operator==(const Char&) const = default;
};
struct Any {
  bool operator==(const Any&) const = default;
};
struct Class {
  std::vector<parse::Item> items;
  bool negated = false;
  bool operator==(const Class&) const = default;
};
struct Split {
  std::size_t first;   // tried first
  std::size_t second;  // tried when the first fails
  bool operator==(const Split&) const = default;
};
struct Jmp {
  std::size_t target;
  bool operator==(const Jmp&) const = default;
};
struct Save {
  std::size_t slot;
  bool operator==(const Save&) const = default;
};
struct Start {
  bool operator==(const Start&) const = default;
};
struct End {
  bool operator==(const End&) const = default;
};
struct WordBoundary {
  bool boundary;  // false: succeeds where there is no boundary
  bool operator==(const WordBoundary&) const = default;
};
struct Match {
  bool operator==(const Match&) const = default;
};

using Inst = std::variant<Char, Any, Class, Split, Jmp, Save, Start, End, WordBoundary, Match>;

}  // namespace regex::program
