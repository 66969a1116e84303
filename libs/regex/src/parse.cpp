/*
 * Parses a pattern by recursive descent into a tree of nodes. The constructor decodes the pattern
 * once; alternation then calls concat, concat calls atom, and an opening parenthesis leads through
 * group back to alternation one level deeper. All of them share one cursor and move it past what
 * they accept, so a parser is good for a single parse. The first error is passed up through every
 * level unchanged.
 */
#include "parse.hpp"

#include <limits>

#include "regex/regex.hpp"
#include "text/utf8.hpp"

namespace regex::parse {

namespace {

// Lies above the last Unicode code point, U+10FFFF, so it cannot be mistaken for an escape's
// result.
constexpr char32_t kNone = 0xFFFFFFFF;

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

Node leaf(Node::Kind kind) {
  Node n;
  n.kind = kind;
  return n;
}

Node char_node(char32_t c) {
  Node n;
  n.kind = Node::Kind::Char;
  n.ch = c;
  return n;
}

Node class_node(Item item) {
  Node n;
  n.kind = Node::Kind::Class;
  n.items.push_back(item);
  return n;
}

char32_t control_escape(char32_t c) {
  switch (c) {
    case U'n': return U'\n';
    case U'r': return U'\r';
    case U't': return U'\t';
    default: return kNone;
  }
}

std::optional<Item> named_item(char32_t c) {
  switch (c) {
    case U'd': return Item::digit(true);
    case U'D': return Item::digit(false);
    case U'w': return Item::word(true);
    case U'W': return Item::word(false);
    case U's': return Item::space(true);
    case U'S': return Item::space(false);
    default: return std::nullopt;
  }
}

// Wraps only two or more members, so the pattern "a" yields a bare Char node and an empty branch
// yields Empty.
Node gather(Node::Kind kind, std::vector<Node> members) {
  if (members.empty()) return leaf(Node::Kind::Empty);
  if (members.size() == 1) return std::move(members.front());
  Node n;
  n.kind = kind;
  n.children = std::move(members);
  return n;
}

}  // namespace

Parser::Parser(std::string_view pattern) : pattern_len_(pattern.size()) {
  chars_.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    auto d = text::decode_at(pattern, i);
    // A zero length would keep the loop from advancing, so it is read as one bad byte.
    if (d.len == 0) d = {U'\uFFFD', 1};
    // The byte offset is kept beside each character because the cursor counts characters: in "é+"
    // the plus is character 1 but byte 2.
    chars_.emplace_back(i, d.cp);
    i += d.len;
  }
}

std::expected<Node, Error> Parser::parse_all() {
  auto node = alternation(0);
  if (!node) return node;
  // Only a ")" stops an alternation before the end.
  if (!at_end()) return std::unexpected(fail(Reason::UnmatchedParen));
  return node;
}

std::expected<Node, Error> Parser::alternation(std::size_t depth) {
  // The top level is depth 0 and each group adds one, so 50 nested groups pass and the 51st fails.
  // This also bounds the recursion.
  if (depth > kMaxNesting) return std::unexpected(fail(Reason::NestedTooDeeply));
  std::vector<Node> branches;
  auto first = concat(depth);
  if (!first) return first;
  branches.push_back(std::move(*first));
  // An empty branch is allowed: "a|" matches either a or nothing.
  while (peek() == U'|') {
    ++pos_;
    auto next = concat(depth);
    if (!next) return next;
    branches.push_back(std::move(*next));
  }
  return gather(Node::Kind::Alternation, std::move(branches));
}

std::expected<Node, Error> Parser::concat(std::size_t depth) {
  std::vector<Node> atoms;
  // The bar and the closing parenthesis are left unread for the caller to judge.
  while (!at_end() && peek() != U'|' && peek() != U')') {
    auto a = atom(depth);
    if (!a) return a;
    // Anchors and word boundaries take no quantifier, but a group does, even one that holds only
    // an anchor.
    const bool repeatable = a->kind == Node::Kind::Char || a->kind == Node::Kind::Any ||
                            a->kind == Node::Kind::Class || a->kind == Node::Kind::Group;
    if (auto q = quantifier()) {
      // The counts are checked before the atom, so "^{300}" is reported as out of range rather
      // than as nothing to repeat.
      if (q->min > kMaxRepeat || (q->max && (*q->max > kMaxRepeat || *q->max < q->min)))
        return std::unexpected(fail(Reason::RepeatOutOfRange));
      if (!repeatable) return std::unexpected(fail(Reason::NothingToRepeat));
      Node r;
      r.kind = Node::Kind::Repeat;
      r.min = q->min;
      r.max = q->max;
      r.flag = true;
      if (peek() == U'?') {
        ++pos_;
        r.flag = false;
      }
      r.children.push_back(std::move(*a));
      atoms.push_back(std::move(r));
    } else {
      atoms.push_back(std::move(*a));
    }
  }
  return gather(Node::Kind::Concat, std::move(atoms));
}

// Moves the cursor only on success. After "a{x" it returns nothing, and the brace is then read by
// atom as an ordinary character.
std::optional<Parser::Quantifier> Parser::quantifier() {
  switch (peek()) {
    case U'*': ++pos_; return Quantifier{0, std::nullopt};
    case U'+': ++pos_; return Quantifier{1, std::nullopt};
    case U'?': ++pos_; return Quantifier{0, 1};
    case U'{': break;
    default: return std::nullopt;
  }
  // A brace is a counted quantifier only in the forms {n}, {n,} and {n,m};
  // anything else leaves it as an ordinary character.
  constexpr std::size_t kSaturated = std::numeric_limits<std::size_t>::max();
  auto number = [&](std::size_t& i) {
    std::size_t value = 0;
    while (i < chars_.size() && is_ascii_digit(chars_[i].second)) {
      const std::size_t digit = chars_[i].second - U'0';
      // Saturating keeps a long digit run from wrapping into the allowed range: with 64 bits,
      // 18446744073709551617 would otherwise become 1.
      value = value > (kSaturated - digit) / 10 ? kSaturated : value * 10 + digit;
      ++i;
    }
    return value;
  };
  std::size_t i = pos_ + 1;
  if (i >= chars_.size() || !is_ascii_digit(chars_[i].second)) return std::nullopt;
  Quantifier q{number(i), std::nullopt};
  if (i < chars_.size() && chars_[i].second == U',') {
    ++i;
    if (i < chars_.size() && is_ascii_digit(chars_[i].second)) q.max = number(i);
  } else {
    // {3} means exactly three, so both bounds are equal; {3,} leaves the maximum absent, which
    // means unbounded.
    q.max = q.min;
  }
  if (i >= chars_.size() || chars_[i].second != U'}') return std::nullopt;
  pos_ = i + 1;
  return q;
}

// Expects at least one character left, and concat never calls it on a bar or closing parenthesis.
// The cursor moves first, so klass and group start just after their opening bracket.
std::expected<Node, Error> Parser::atom(std::size_t depth) {
  const char32_t c = peek();
  ++pos_;
  switch (c) {
    case U'.': return leaf(Node::Kind::Any);
    case U'^': return leaf(Node::Kind::Start);
    case U'$': return leaf(Node::Kind::End);
    case U'[': return klass();
    case U'(': return group(depth);
    // concat has already consumed any quantifier that follows an atom, so one seen here has
    // nothing before it, as in "*a", "(+)" or the second star of "a**".
    case U'*':
    case U'+':
    case U'?': return std::unexpected(fail(Reason::NothingToRepeat));
    case U'\\': {
      if (at_end()) return std::unexpected(fail(Reason::TrailingBackslash));
      const char32_t e = peek();
      ++pos_;
      if (auto item = named_item(e)) return class_node(*item);
      if (e == U'b' || e == U'B') {
        Node n = leaf(Node::Kind::WordBoundary);
        n.flag = e == U'b';
        return n;
      }
      const char32_t ctl = control_escape(e);
      // Any other escaped character stands for itself, so "\." is a plain dot.
      return char_node(ctl != kNone ? ctl : e);
    }
    default: return char_node(c);
  }
}

std::expected<Node, Error> Parser::group(std::size_t depth) {
  bool capturing = true;
  if (peek() == U'?') {
    ++pos_;
    if (peek() != U':') return std::unexpected(fail(Reason::UnsupportedGroup));
    ++pos_;
    capturing = false;
  }
  Node g = leaf(Node::Kind::Group);
  g.flag = capturing;
  // The number is taken before the contents are parsed, so groups count by opening parenthesis: in
  // "(a(b))" the outer is 1 and the inner 2.
  if (capturing) g.index = ++groups_;
  auto inner = alternation(depth + 1);
  if (!inner) return inner;
  // The inner alternation stops only at a closing parenthesis or the end, so anything else here
  // means the pattern ran out.
  if (peek() != U')') return std::unexpected(fail(Reason::UnclosedGroup));
  ++pos_;
  g.children.push_back(std::move(*inner));
  return g;
}

std::expected<Node, Error> Parser::klass() {
  Node n = leaf(Node::Kind::Class);
  if (peek() == U'^') {
    ++pos_;
    n.flag = true;
  }
  bool first = true;
  for (;;) {
    if (at_end()) return std::unexpected(fail(Reason::UnclosedClass));
    char32_t c = peek();
    ++pos_;
    // A bracket in first place is a member, also after the caret: "[]a]" holds ] and a, while "[]"
    // is unclosed.
    if (c == U']' && !first) break;
    first = false;
    if (c == U'\\') {
      if (at_end()) return std::unexpected(fail(Reason::TrailingBackslash));
      const char32_t e = peek();
      ++pos_;
      if (auto item = named_item(e)) {
        n.items.push_back(*item);
        // A named escape cannot start a range, so the hyphen in "[\d-z]" is an ordinary member.
        continue;
      }
      const char32_t ctl = control_escape(e);
      c = ctl != kNone ? ctl : e;
    }
    // The end of a range is taken literally, without escapes.
    if (peek() == U'-' && pos_ + 1 < chars_.size() && peek(1) != U']') {
      const char32_t hi = peek(1);
      pos_ += 2;
      if (hi < c) return std::unexpected(fail(Reason::ReversedRange));
      n.items.push_back(Item::range(c, hi));
    } else {
      // A hyphen just before the closing bracket ends up here as a member: "[a-]" holds a and the
      // hyphen.
      n.items.push_back(Item::single(c));
    }
  }
  return n;
}

}  // namespace regex::parse
