/*
 * Works out which bytes a match of a regex pattern can start with, by a small recursive descent
 * over the pattern text. Each alternative contributes the set of its first atom, the rest of it is
 * skipped, and the sets are joined. Whatever the reader does not understand, or that could match
 * without consuming its first atom, gives no result instead of a guess. No result therefore means
 * that any byte is possible, not that none is.
 */
#include "first_bytes.hpp"

#include <string>

namespace syntax::grammar {

namespace {

// A cursor over the pattern: each method continues at `i_` and leaves it behind what it has read.
// After a failure the position means nothing, and the whole analysis is given up.
class Reader {
 public:
  explicit Reader(std::string_view p) : p_(p) {}

  // A whole alternation up to `)` or the end.
  std::optional<ByteSet> alternation() {
    ByteSet all;
    while (true) {
      auto one = sequence();
      // One unknown alternative spoils the union, since a match could start with a byte missing
      // from it.
      if (!one) return std::nullopt;
      all |= *one;
      if (i_ < p_.size() && p_[i_] == '|') {
        ++i_;
        continue;
      }
      return all;
    }
  }

  bool at_group_end() const { return i_ < p_.size() && p_[i_] == ')'; }
  void skip_group_end() { ++i_; }

 private:
  // The first bytes of one alternative; skips the rest of it afterwards.
  std::optional<ByteSet> sequence() {
    // Zero-width anchors and look-arounds do not change the byte a match starts with.
    while (i_ < p_.size()) {
      if (p_[i_] == '^') {
        ++i_;
      } else if (p_.substr(i_, 2) == "\\b" || p_.substr(i_, 2) == "\\B") {
        i_ += 2;
      } else if (p_.substr(i_, 3) == "(?=" || p_.substr(i_, 3) == "(?!" || p_.substr(i_, 4) == "(?<=" ||
                 p_.substr(i_, 4) == "(?<!") {
        // Steps over the `(` only, so that the closing parenthesis is found at depth 0. For
        // `(?=a|b)c` the skipping stops at `|`, goes on, stops at `)`, and `c` is then read as the
        // first atom.
        ++i_;
        while (skip_rest() && i_ < p_.size() && p_[i_] == '|') ++i_;
        if (!at_group_end()) return std::nullopt;
        skip_group_end();
      } else {
        break;
      }
    }
    auto first = atom();
    if (!first) return std::nullopt;
    // In `a?b` a match may start with `b`, which is not worked out here, so there is no result. In
    // `ab?` the optional part comes later and the set is just `a`.
    if (optional_quantifier()) return std::nullopt;
    if (!skip_rest()) return std::nullopt;
    return first;
  }

  std::optional<ByteSet> atom() {
    // An empty alternative can match nothing at all and so has no first byte.
    if (i_ >= p_.size()) return std::nullopt;
    const char c = p_[i_];
    ByteSet s;
    switch (c) {
      case '|':
      case ')':
      case '.':
      case '$':
      case '*':
      case '+':
      case '?':
        return std::nullopt;
      case '(': {
        ++i_;
        if (p_.substr(i_, 2) == "?:") {
          i_ += 2;
        } else if (i_ < p_.size() && p_[i_] == '?') {
          return std::nullopt;  // look-around, flags, named groups
        }
        // Recursion joins the alternatives inside the group, so `(?:a|b)c` gives `a` and `b`.
        auto inner = alternation();
        if (!inner || !at_group_end()) return std::nullopt;
        skip_group_end();
        return inner;
      }
      case '[':
        return char_class();
      case '\\':
        return escape(s) ? std::optional<ByteSet>(s) : std::nullopt;
      default:
        s.set(static_cast<unsigned char>(c));
        // Only the lead byte enters the set, but the whole UTF-8 character is skipped, so that a
        // quantifier behind it is seen. In `é?` the lead byte 0xC3 gives length 2, and the `?`
        // comes next.
        i_ += literal_length(c);
        return s;
    }
  }

  static std::size_t literal_length(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  }

  // `\x` at `i_`: adds what it matches first to `s`; false when not understood.
  bool escape(ByteSet& s) {
    if (i_ + 1 >= p_.size()) return false;
    const char e = p_[i_ + 1];
    i_ += 2;
    auto range = [&](char a, char b) {
      for (int x = a; x <= b; ++x) s.set(static_cast<unsigned char>(x));
    };
    switch (e) {
      case 'd': range('0', '9'); return true;
      case 'h': range('0', '9'); range('a', 'f'); range('A', 'F'); return true;
      case 'n': s.set('\n'); return true;
      case 't': s.set('\t'); return true;
      case 'r': s.set('\r'); return true;
      default:
        // Escaped punctuation stands for itself. Any other letter or digit is refused, because its
        // meaning is not modelled here.
        if (std::string_view(".*+?()[]{}|^$\\/-#'\"`:<>=!&%~,;@ ").find(e) != std::string_view::npos) {
          s.set(static_cast<unsigned char>(e));
          return true;
        }
        return false;
    }
  }

  std::optional<ByteSet> char_class() {
    ++i_;  // `[`
    // A negated class is not worked out.
    if (i_ < p_.size() && p_[i_] == '^') return std::nullopt;
    ByteSet s;
    bool first = true;
    while (i_ < p_.size()) {
      char c = p_[i_];
      // A `]` right after the opening bracket is a member of the class, not its end.
      if (c == ']' && !first) {
        ++i_;
        return s;
      }
      first = false;
      if (c == '[' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;  // nested classes, non-ASCII
      if (c == '&' && p_.substr(i_, 2) == "&&") return std::nullopt;
      if (c == '\\') {
        if (!escape(s)) return std::nullopt;
        continue;
      }
      // `[a-c_]` adds `a`, `b`, `c` and then `_`. In `[a-]` the dash comes before the closing
      // bracket and is an ordinary member.
      if (i_ + 2 < p_.size() && p_[i_ + 1] == '-' && p_[i_ + 2] != ']') {
        char to = p_[i_ + 2];
        if (to == '\\' || to == '[' || static_cast<unsigned char>(to) >= 0x80 || to < c) return std::nullopt;
        for (int x = c; x <= to; ++x) s.set(static_cast<unsigned char>(x));
        i_ += 3;
        continue;
      }
      s.set(static_cast<unsigned char>(c));
      ++i_;
    }
    return std::nullopt;
  }

  // `?`, `*` or a count that may be zero after the first atom.
  bool optional_quantifier() const {
    if (i_ >= p_.size()) return false;
    const char q = p_[i_];
    if (q == '?' || q == '*') return true;
    if (q == '{') {
      auto close = p_.find('}', i_);
      if (close == std::string_view::npos) return false;  // a literal brace follows
      auto body = p_.substr(i_ + 1, close - i_ - 1);
      // `{0,3}` and `{,3}` allow zero repeats, while `{2}` does not.
      return body.empty() || body[0] == '0' || body[0] == ',';
    }
    return false;
  }

  // Moves to the `|` or `)` that ends this alternative (or the end).
  bool skip_rest() {
    int depth = 0;
    while (i_ < p_.size()) {
      const char c = p_[i_];
      if (c == '\\') {
        i_ += 2;
      } else if (c == '[') {
        // Inside a class, parentheses and bars are plain characters, so the class is passed over
        // as a unit. Inner brackets are counted to find the one that closes it.
        ++i_;
        if (i_ < p_.size() && p_[i_] == '^') ++i_;
        if (i_ < p_.size() && p_[i_] == ']') ++i_;
        int nested = 0;
        while (i_ < p_.size()) {
          if (p_[i_] == '\\') {
            i_ += 2;
            continue;
          }
          if (p_[i_] == '[') ++nested;
          if (p_[i_] == ']') {
            if (nested == 0) break;
            --nested;
          }
          ++i_;
        }
        ++i_;
      } else if (c == '(') {
        ++depth;
        ++i_;
      } else if (c == ')') {
        if (depth == 0) return true;
        --depth;
        ++i_;
      } else if (c == '|' && depth == 0) {
        return true;
      } else {
        ++i_;
      }
    }
    // Running out of text inside an open group means the pattern is incomplete.
    return depth == 0;
  }

  std::string_view p_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<ByteSet> first_bytes(std::string_view pattern) {
  Reader r(pattern);
  auto s = r.alternation();
  // At the top level a `)` has no opening partner, so the pattern is not trusted to mean what was
  // read.
  if (!s || r.at_group_end()) return std::nullopt;
  return s;
}

}  // namespace syntax::grammar
