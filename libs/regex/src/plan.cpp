/*
 * Translates a compiled instruction vector into the matcher's Plan and supplies the character
 * tests that go with it. build_plan emits exactly one step per instruction, so jump targets carry
 * over unchanged, and gives each consuming step its own CharSet. Three passes over the finished
 * steps then derive the skip facts: possible first bytes, literal prefixes and, when there are no
 * prefixes, one required literal. The ASCII half of a set is settled here as a bitmap by the same
 * class_accepts that wide_accepts calls for wider characters, so both halves follow one rule.
 */
#include "plan.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <variant>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace regex::detail {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

std::string lower_of(char32_t c) {
  std::string s;
  text::append_lower(s, c);
  return s;
}

// Case mappings of the ASCII characters, looked up once: compiling tests all
// 128 of them against every instruction.
struct AsciiCases {
  std::array<std::string, 128> lower;
  std::array<std::string, 128> upper;
  AsciiCases() {
    for (char32_t c = 0; c < 128; ++c) {
      text::append_lower(lower[c], c);
      text::append_upper(upper[c], c);
    }
  }
};

// The table is built on the first call; the language makes that initialisation happen once even
// with concurrent callers. Only characters below 0x80 may index it.
const AsciiCases& ascii_cases() {
  static const AsciiCases cases;
  return cases;
}

// Calls `f` with each character of the full lower-case mapping of `c`, then
// each of the upper-case one; stops early when `f` returns true.
template <class F>
bool any_case_char(char32_t c, CaseScratch& scratch, F f) {
  for (int pass = 0; pass < 2; ++pass) {
    std::string_view mapped;
    if (c < 0x80) {
      mapped = pass == 0 ? ascii_cases().lower[c] : ascii_cases().upper[c];
    } else {
      // `mapped` is a view into this buffer and is replaced on the second pass, so `f` must
      // neither modify the scratch nor keep the view.
      scratch.buf.clear();
      if (pass == 0)
        text::append_lower(scratch.buf, c);
      else
        text::append_upper(scratch.buf, c);
      mapped = scratch.buf;
    }
    std::size_t i = 0;
    while (i < mapped.size()) {
      auto d = text::decode_at(mapped, i);
      if (f(d.cp)) return true;
      // Advancing by at least one byte guarantees the loop ends even if a decode reports length
      // zero.
      i += d.len ? d.len : 1;
    }
  }
  return false;
}

// Only ranges look at `ignore_case`. Both mappings of `c` are tried, so `K` fits a-z through its
// lower-case form and `k` fits A-Z through its upper-case form.
bool item_accepts(const parse::Item& item, char32_t c, bool ignore_case, CaseScratch& scratch) {
  using Kind = parse::Item::Kind;
  switch (item.kind) {
    case Kind::Range:
      if (c >= item.lo && c <= item.hi) return true;
      if (!ignore_case) return false;
      return any_case_char(c, scratch, [&](char32_t m) { return m >= item.lo && m <= item.hi; });
    // Comparing with `positive` also handles the negated form: for a non-digit the left side is
    // false, which equals a false `positive` and accepts. Only ASCII digits count.
    case Kind::Digit: return (c >= U'0' && c <= U'9') == item.positive;
    case Kind::Word: return is_word_char(c) == item.positive;
    case Kind::Space: return text::is_white_space(c) == item.positive;
  }
  return false;
}

// `b` must be below 128, since there are two 64-bit words. For `a` (97) this sets bit 33 of word
// 1.
void set_ascii(CharSet& set, unsigned b) { set.ascii[b >> 6] |= std::uint64_t{1} << (b & 63); }

// Marks the bytes that can begin a non-ASCII character of the set. An exact character gives its
// one UTF-8 lead byte, 0xE2 for the Kelvin sign; the other kinds mark every byte from 0x80 up,
// which may admit too many starts but never misses one.
void add_lead_bytes(const CharSet& set, std::array<bool, 256>& first) {
  switch (set.wide) {
    case CharSet::Wide::None: return;
    case CharSet::Wide::Exact: {
      std::string bytes;
      text::append_utf8(bytes, set.exact);
      first[static_cast<unsigned char>(bytes[0])] = true;
      return;
    }
    default:
      for (unsigned b = 0x80; b < 256; ++b) first[b] = true;
      return;
  }
}

// Builds the set for one literal character. A literal value is recorded only if a masked byte
// comparison accepts precisely the same characters as the set; otherwise it stays empty and the
// prefix and required searches cannot use this step.
CharSet char_set(char32_t p, bool ignore_case) {
  CharSet set;
  if (!ignore_case) {
    if (p < 0x80) {
      set_ascii(set, p);
    } else {
      set.wide = CharSet::Wide::Exact;
      set.exact = p;
    }
    text::append_utf8(set.literal_value, p);
    set.literal_mask.assign(set.literal_value.size(), '\0');
    return set;
  }
  set.lower = lower_of(p);
  // Comparing whole lower-case mappings catches both cases of a letter: for `S` the key is `s`,
  // which sets the bits of `S` and `s`. A non-ASCII `p` can set bits too, as the Kelvin sign does
  // for `k` and `K`.
  for (unsigned c = 0; c < 0x80; ++c)
    if (c == p || ascii_cases().lower[c] == set.lower) set_ascii(set, c);
  if (p >= 0x80) {
    set.wide = CharSet::Wide::LowerEq;
  } else if (ascii_has_wide_case_twin(p)) {
    // The Kelvin sign takes three bytes in UTF-8, so no one-byte literal covers `k` and its twin,
    // and the literal is left empty.
    set.wide = CharSet::Wide::Exact;
    set.exact = kKelvinSign;
  } else if (is_ascii_letter(p)) {
    // ASCII letter cases differ only in bit 0x20. For `A` (0x41) the value is 0x61, and either
    // 0x41 or 0x61 equals it once the mask is applied.
    set.literal_value.assign(1, static_cast<char>(p | 0x20));
    set.literal_mask.assign(1, '\x20');
  } else {
    set.literal_value.assign(1, static_cast<char>(p));
    set.literal_mask.assign(1, '\0');
  }
  return set;
}

// Tests the 128 ASCII characters now, negation and case included, and keeps the items for deciding
// wider characters later.
CharSet class_set(const program::Class& k, bool ignore_case) {
  CharSet set;
  set.items = k.items;
  set.negated = k.negated;
  set.wide = CharSet::Wide::Class;
  CaseScratch scratch;
  for (unsigned c = 0; c < 0x80; ++c)
    if (class_accepts(set.items, set.negated, c, ignore_case, scratch)) set_ascii(set, c);
  return set;
}

CharSet any_set() {
  CharSet set;
  for (unsigned c = 0; c < 0x80; ++c)
    if (c != '\n') set_ascii(set, c);
  set.wide = CharSet::Wide::All;
  return set;
}

std::uint32_t u32(std::size_t v) { return static_cast<std::uint32_t>(v); }

// Walks from step 0 through everything that consumes nothing and stops at the first consuming step
// on each path. For `a*b` that marks `a` and `b`. Reaching Match marks nothing, so for `a*` only
// `a` is set and empty matches must be handled apart from this table.
void find_first_bytes(Plan& plan) {
  std::vector<bool> seen(plan.steps.size(), false);
  std::vector<std::uint32_t> todo{0};
  while (!todo.empty()) {
    const std::uint32_t pc = todo.back();
    todo.pop_back();
    if (pc >= plan.steps.size() || seen[pc]) continue;
    seen[pc] = true;
    const Step& s = plan.steps[pc];
    switch (s.op) {
      case Op::Consume: {
        const CharSet& set = plan.sets[s.a];
        for (unsigned b = 0; b < 0x80; ++b)
          if (set.accepts_ascii(static_cast<unsigned char>(b))) plan.first[b] = true;
        add_lead_bytes(set, plan.first);
        break;
      }
      case Op::Split:
        todo.push_back(s.b);
        todo.push_back(s.a);
        break;
      case Op::Jmp: todo.push_back(s.a); break;
      case Op::Match: break;
      default: todo.push_back(pc + 1); break;  // position tests and saves consume nothing
    }
  }
  // True only if all 256 entries are set, when the table can rule out no start. A leading `.`
  // leaves the newline entry false.
  plan.first_is_everything = true;
  for (bool b : plan.first) plan.first_is_everything = plan.first_is_everything && b;
}

// The literals the paths from the start begin with, each up to the first
// branch or non-literal instruction on its path. Gives up (no list) when a
// path can reach a match or a non-literal character first, or when the list
// grows long.
void find_prefixes(Plan& plan) {
  constexpr std::size_t kMaxPrefix = 32;
  constexpr std::size_t kMaxLiterals = 8;
  std::vector<Plan::Literal> found;
  std::vector<bool> seen(plan.steps.size(), false);
  struct Path {
    std::uint32_t pc;
    Plan::Literal lit;
  };
  std::vector<Path> todo{{0, {}}};
  std::size_t work = 0;
  // `seen` stops only paths that have no literal yet; a path already carrying one may revisit
  // steps, so this budget bounds the total work.
  const std::size_t budget = 4 * plan.steps.size() + 64;
  while (!todo.empty()) {
    Path path = std::move(todo.back());
    todo.pop_back();
    for (;;) {
      if (++work > budget || path.pc >= plan.steps.size()) return;
      const Step& s = plan.steps[path.pc];
      const bool fresh = path.lit.value.empty();
      if (fresh) {
        if (seen[path.pc]) break;  // already followed from here
        seen[path.pc] = true;
      }
      if (s.op == Op::Jmp) {
        path.pc = s.a;
        continue;
      }
      if (s.op == Op::Split) {
        // A literal ends at a branch instead of being copied into both sides, so `ab*` yields just
        // `a`.
        if (!fresh) {
          found.push_back(std::move(path.lit));
          break;
        }
        todo.push_back({s.b, {}});
        path.pc = s.a;
        continue;
      }
      if (s.op == Op::Match) {
        // An empty match has no prefix, so the whole list is dropped. The literals found so far
        // are discarded because `plan.prefixes` is assigned only at the end.
        if (fresh) return;
        found.push_back(std::move(path.lit));
        break;
      }
      if (s.op == Op::Consume) {
        const CharSet& set = plan.sets[s.a];
        // A character is added whole or not at all, so the 32-byte cap cannot cut a UTF-8 sequence
        // in two.
        if (set.literal_value.empty() || path.lit.value.size() + set.literal_value.size() > kMaxPrefix) {
          if (fresh) return;
          found.push_back(std::move(path.lit));
          break;
        }
        path.lit.value += set.literal_value;
        path.lit.mask += set.literal_mask;
      }
      ++path.pc;  // saves and position tests consume nothing
    }
    // Counted before duplicates are removed, so nine paths give up even if they share one literal.
    if (found.size() > kMaxLiterals) return;
  }
  std::vector<Plan::Literal> unique;
  for (auto& lit : found)
    if (std::find(unique.begin(), unique.end(), lit) == unique.end()) unique.push_back(std::move(lit));
  plan.prefixes = std::move(unique);
}

// Rarer bytes make the better required literal: punctuation before digits
// before letters.
int rarity(unsigned char b) {
  if (b >= 0x80) return 2;
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return 0;
  if (b >= '0' && b <= '9') return 1;
  return b == ' ' ? 0 : 3;
}

// Tries literal steps, rarest byte first, and keeps the first one without which Match cannot be
// reached. In `\d+-\d+` the leading class rules out prefixes, but removing `-` cuts every path, so
// `-` is required.
void find_required(Plan& plan) {
  if (!plan.prefixes.empty()) return;
  constexpr std::size_t kMaxTried = 16;
  const std::size_t n = plan.steps.size();
  std::vector<std::uint32_t> order;
  for (std::uint32_t pc = 0; pc < n; ++pc)
    if (plan.steps[pc].op == Op::Consume && !plan.sets[plan.steps[pc].a].literal_value.empty()) order.push_back(pc);
  // Equal rarity falls back to program order, which makes the choice deterministic.
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const int rx = rarity(plan.sets[plan.steps[x].a].literal_value[0]);
    const int ry = rarity(plan.sets[plan.steps[y].a].literal_value[0]);
    return rx != ry ? rx > ry : x < y;
  });
  // Each candidate costs a walk over the program, so only the 16 best are tried.
  if (order.size() > kMaxTried) order.resize(kMaxTried);
  std::vector<bool> seen(n);
  std::vector<std::uint32_t> todo;
  for (std::uint32_t avoid : order) {
    // Is the match reachable from the start without passing `avoid`?
    std::fill(seen.begin(), seen.end(), false);
    todo.assign(1, 0);
    bool reached = false;
    while (!todo.empty() && !reached) {
      const std::uint32_t pc = todo.back();
      todo.pop_back();
      if (pc >= n || pc == avoid || seen[pc]) continue;
      seen[pc] = true;
      const Step& s = plan.steps[pc];
      switch (s.op) {
        case Op::Match: reached = true; break;
        case Op::Split:
          todo.push_back(s.a);
          todo.push_back(s.b);
          break;
        case Op::Jmp: todo.push_back(s.a); break;
        default: todo.push_back(pc + 1); break;
      }
    }
    if (!reached) {
      const CharSet& set = plan.sets[plan.steps[avoid].a];
      plan.required.push_back({set.literal_value, set.literal_mask});
      return;
    }
  }
}

}  // namespace

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
  }
  return text::is_alphabetic(c) || text::is_numeric(c);
}

// Negation applies after case handling, so `[^a]` ignoring case rejects `A` as well. With no items
// the answer is simply `negated`.
bool class_accepts(const std::vector<parse::Item>& items, bool negated, char32_t c, bool ignore_case,
                   CaseScratch& scratch) {
  bool any = false;
  for (const parse::Item& item : items) {
    if (item_accepts(item, c, ignore_case, scratch)) {
      any = true;
      break;
    }
  }
  return any != negated;
}

// For characters from 0x80 up only; ASCII belongs to the bitmap. Asking about a newline here would
// be wrong for `.`, whose wide part accepts everything.
bool wide_accepts(const CharSet& set, char32_t c, bool ignore_case, CaseScratch& scratch) {
  switch (set.wide) {
    case CharSet::Wide::None: return false;
    case CharSet::Wide::All: return true;
    case CharSet::Wide::Exact: return c == set.exact;
    case CharSet::Wide::LowerEq:
      scratch.buf.clear();
      text::append_lower(scratch.buf, c);
      return scratch.buf == set.lower;
    case CharSet::Wide::Class: return class_accepts(set.items, set.negated, c, ignore_case, scratch);
  }
  return false;
}

Plan build_plan(const std::vector<program::Inst>& program, std::size_t groups, bool ignore_case) {
  Plan plan;
  plan.ignore_case = ignore_case;
  // One start and end pair for the whole match plus one per group: two groups need six slots.
  plan.slots = 2 * groups + 2;
  plan.steps.reserve(program.size());
  for (const program::Inst& inst : program) {
    std::visit(
        [&](const auto& i) {
          using T = std::decay_t<decltype(i)>;
          auto consume = [&](CharSet set) {
            // The index is read before the set is appended, so it names the set pushed on the next
            // line.
            plan.steps.push_back({Op::Consume, u32(plan.sets.size()), 0});
            plan.sets.push_back(std::move(set));
          };
          if constexpr (std::is_same_v<T, program::Char>) {
            consume(char_set(i.c, ignore_case));
          } else if constexpr (std::is_same_v<T, program::Any>) {
            consume(any_set());
          } else if constexpr (std::is_same_v<T, program::Class>) {
            consume(class_set(i, ignore_case));
          } else if constexpr (std::is_same_v<T, program::Split>) {
            plan.steps.push_back({Op::Split, u32(i.first), u32(i.second)});
          } else if constexpr (std::is_same_v<T, program::Jmp>) {
            plan.steps.push_back({Op::Jmp, u32(i.target), 0});
          } else if constexpr (std::is_same_v<T, program::Save>) {
            plan.steps.push_back({Op::Save, u32(i.slot), 0});
          } else if constexpr (std::is_same_v<T, program::Start>) {
            plan.steps.push_back({Op::Start, 0, 0});
          } else if constexpr (std::is_same_v<T, program::End>) {
            plan.steps.push_back({Op::End, 0, 0});
          } else if constexpr (std::is_same_v<T, program::WordBoundary>) {
            plan.steps.push_back({i.boundary ? Op::Boundary : Op::NotBoundary, 0, 0});
          } else {
            plan.steps.push_back({Op::Match, 0, 0});
          }
        },
        inst);
  }
  // These passes need all steps and sets in place, and find_required must follow find_prefixes
  // because it does nothing once prefixes exist.
  find_first_bytes(plan);
  find_prefixes(plan);
  find_required(plan);
  return plan;
}

}  // namespace regex::detail
