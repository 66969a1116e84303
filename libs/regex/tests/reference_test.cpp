// The matcher skips start positions and keeps its working memory between
// calls; this compares it with a plain interpreter of the same program that
// does neither, over many generated patterns and texts.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "regex/regex.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

using namespace regex;
using Slots = std::vector<std::optional<std::size_t>>;

// Gives UTF-8 text because one character can lower-case to several. Callers compare whole strings,
// so İ, which becomes two characters, doesn't equal a plain i.
std::string lower(char32_t c) {
  std::string s;
  text::append_lower(s, c);
  return s;
}

std::vector<char32_t> chars_of(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto d = text::decode_at(s, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

bool word(char32_t c) { return c == U'_' || text::is_alphabetic(c) || text::is_numeric(c); }

// Only the Range case looks at `ic`; the named kinds give the same answer with or without it.
bool item_ok(const parse::Item& item, char32_t c, bool ic) {
  switch (item.kind) {
    case parse::Item::Kind::Range: {
      if (c >= item.lo && c <= item.hi) return true;
      if (!ic) return false;
      std::string up;
      text::append_upper(up, c);
      // Either mapping may land in the range, and one character of a longer mapping is enough: ß
      // upper-cases to SS, so [A-Z] accepts it.
      for (const std::string& m : {lower(c), up})
        for (char32_t x : chars_of(m))
          if (x >= item.lo && x <= item.hi) return true;
      return false;
    }
    // Comparing with `positive` lets one test serve both an item and its complement. Digits are
    // ASCII only, so U+0663 fails here yet counts as a word character.
    case parse::Item::Kind::Digit: return (c >= U'0' && c <= U'9') == item.positive;
    case parse::Item::Kind::Word: return word(c) == item.positive;
    case parse::Item::Kind::Space: return text::is_white_space(c) == item.positive;
  }
  return false;
}

// Holds the program by reference, so the program must outlive this object.
struct Reference {
  const std::vector<program::Inst>& prog;
  std::size_t groups;
  bool ic;

  // Expects a Char, Any or Class instruction; `std::get` throws for another kind.
  bool accepts(const program::Inst& inst, char32_t c) const {
    if (auto* ch = std::get_if<program::Char>(&inst)) return c == ch->c || (ic && lower(c) == lower(ch->c));
    if (std::holds_alternative<program::Any>(inst)) return c != U'\n';
    const auto& k = std::get<program::Class>(inst);
    bool any = false;
    for (const auto& item : k.items) any = any || item_ok(item, c, ic);
    // Negation comes after case folding: with `ic`, [^a-z] rejects Q because q is in the range.
    return any != k.negated;
  }

  std::vector<exec::Match> find_all(const std::string& t, std::size_t limit) const {
    const std::size_t plen = prog.size();
    // One flag per pair of position and instruction. The extra row is for the end of the text,
    // where anchors and the final match can still run.
    std::vector<bool> visited((t.size() + 1) * plen, false);
    std::vector<exec::Match> out;
    if (limit == 0) return out;
    // Steps back over continuation bytes to decode the whole preceding character: for position 2
    // in "éb", q goes from 1 to 0.
    auto before = [&](std::size_t pos) {
      if (pos == 0) return false;
      std::size_t q = pos - 1;
      while (q > 0 && (static_cast<unsigned char>(t[q]) & 0xC0) == 0x80) --q;
      return word(text::decode_at(t, q).cp);
    };
    auto at = [&](std::size_t pos) { return pos < t.size() && word(text::decode_at(t, pos).cp); };
    std::size_t s = 0;
    while (s <= t.size()) {
      if (s > 0 && s < t.size() && (static_cast<unsigned char>(t[s]) & 0xC0) == 0x80) {
        ++s;
        continue;
      }
      // Slots 0 and 1 bound the whole match, 2k and 2k+1 group k. They start unset for each start
      // position, while `visited` is kept after a failed start: whether a state can match depends
      // only on position and instruction, so it would fail again.
      Slots slots(2 * groups + 2);
      // A restore job puts `old` back into slot `a`; otherwise `a` is the instruction to resume at
      // `pos`.
      struct Job {
        bool restore;
        std::size_t a;
        std::size_t pos;
        std::optional<std::size_t> old;
      };
      std::vector<Job> jobs{{false, 0, s, std::nullopt}};
      bool matched = false;
      while (!jobs.empty() && !matched) {
        Job j = jobs.back();
        jobs.pop_back();
        if (j.restore) {
          slots[j.a] = j.old;
          continue;
        }
        std::size_t pc = j.a, pos = j.pos;
        for (;;) {
          // Dropping a state already seen bounds the work and ends loops that consume nothing, as
          // in (a*)*. The earlier arrival had priority, so no preferred match is lost.
          if (visited[pos * plen + pc]) break;
          visited[pos * plen + pc] = true;
          const auto& inst = prog[pc];
          if (std::holds_alternative<program::Char>(inst) || std::holds_alternative<program::Any>(inst) ||
              std::holds_alternative<program::Class>(inst)) {
            if (pos >= t.size()) break;
            auto d = text::decode_at(t, pos);
            if (!accepts(inst, d.cp)) break;
            pos += d.len;
            ++pc;
          } else if (auto* sp = std::get_if<program::Split>(&inst)) {
            // `first` is followed at once and `second` waits on the stack, so the order of the two
            // decides between greedy and lazy.
            jobs.push_back({false, sp->second, pos, std::nullopt});
            pc = sp->first;
          } else if (auto* jm = std::get_if<program::Jmp>(&inst)) {
            pc = jm->target;
          } else if (auto* sv = std::get_if<program::Save>(&inst)) {
            // The restore job lies beneath the jobs pushed after it, so the old value returns only
            // once the alternatives that saw the new one have failed.
            jobs.push_back({true, sv->slot, 0, slots[sv->slot]});
            slots[sv->slot] = pos;
            ++pc;
          } else if (std::holds_alternative<program::Start>(inst)) {
            if (!(pos == 0 || t[pos - 1] == '\n')) break;
            ++pc;
          } else if (std::holds_alternative<program::End>(inst)) {
            if (!(pos == t.size() || t[pos] == '\n')) break;
            ++pc;
          } else if (auto* wb = std::get_if<program::WordBoundary>(&inst)) {
            if ((before(pos) != at(pos)) != wb->boundary) break;
            ++pc;
          } else {
            // The first match reached is the preferred one, so the jobs still pending are
            // abandoned.
            matched = true;
            break;
          }
        }
      }
      if (!matched) {
        ++s;
        continue;
      }
      exec::Match m;
      m.start = *slots[0];
      m.end = *slots[1];
      for (std::size_t k = 1; k <= groups; ++k) {
        if (slots[2 * k] && slots[2 * k + 1] && *slots[2 * k] <= *slots[2 * k + 1])
          m.groups.emplace_back(std::pair{*slots[2 * k], *slots[2 * k + 1]});
        else
          m.groups.emplace_back(std::nullopt);
      }
      // States on the successful path are marked too, though they did not fail; the next search
      // would wrongly skip them.
      std::fill(visited.begin(), visited.end(), false);
      if (m.start < m.end) {
        s = m.end;
        out.push_back(std::move(m));
        if (out.size() == limit) break;
      } else {
        // An empty match is neither reported nor counted towards `limit`. Moving on a whole
        // character guarantees progress: x* on "éx" is empty at 0, resumes at 2 and reports 2 to
        // 3. At the end of the text, `s` passes the size and the loop stops.
        s = m.end + 1;
        while (s < t.size() && (static_cast<unsigned char>(t[s]) & 0xC0) == 0x80) ++s;
      }
    }
    return out;
  }
};

// Closes every group it opens, but the result need not compile; the test skips patterns that are
// refused.
std::string random_pattern(std::mt19937& rng) {
  static const std::vector<std::string> atoms = {
      "a", "b", "c", "k", "K", "é", "É", "ß", "\u212A", "\u0663", ".", "\\w", "\\W", "\\d", "\\s", "\\S",
      "[a-c]", "[^a]", "[A-Z]", "[\\w-]", "[^\\s]", "^", "$", "\\b", "\\B", " ", "\\n", "_",
  };
  static const std::vector<std::string> quantifiers = {"", "", "", "*", "+", "?", "*?", "+?", "??", "{2}", "{1,2}", "{0,}", "{1,3}?"};
  std::string p;
  int open = 0;
  const int n = std::uniform_int_distribution<int>(1, 8)(rng);
  for (int i = 0; i < n; ++i) {
    const int r = std::uniform_int_distribution<int>(0, 9)(rng);
    if (r == 0) {
      p += std::uniform_int_distribution<int>(0, 1)(rng) ? "(" : "(?:";
      ++open;
      continue;
    }
    // With no group open, a roll of 1 falls through and adds an atom instead.
    if (r == 1 && open > 0) {
      p += ")";
      --open;
      p += quantifiers[std::uniform_int_distribution<std::size_t>(0, quantifiers.size() - 1)(rng)];
      continue;
    }
    if (r == 2) {
      p += "|";
      continue;
    }
    p += atoms[std::uniform_int_distribution<std::size_t>(0, atoms.size() - 1)(rng)];
    p += quantifiers[std::uniform_int_distribution<std::size_t>(0, quantifiers.size() - 1)(rng)];
  }
  while (open-- > 0) p += ")";
  return p;
}

std::string random_text(std::mt19937& rng) {
  // Mixes characters of one, two and three bytes, so offsets that split a character would show up.
  static const std::vector<std::string> pieces = {"a", "b", "c", "k", "K", "A", "é", "É", "ß", "\u212A", "\u0663",
                                                  " ", "\n", "_", "-", "ab", "abc", "\u1E9E", "\u3000"};
  std::string t;
  const int n = std::uniform_int_distribution<int>(0, 14)(rng);
  for (int i = 0; i < n; ++i) t += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
  return t;
}

TEST(Reference, MatcherAgreesWithPlainInterpreter) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may give other values in another one.
  std::mt19937 rng(12345);
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string pattern = random_pattern(rng);
    const bool ic = round % 2 == 1;
    auto re = Regex::compile(pattern, ic);
    if (!re) continue;
    const Reference ref{re->program(), re->groups(), ic};
    // One compiled pattern serves six texts in a row, so state left by an earlier call could
    // surface as a mismatch. The first text uses limit 1 to exercise stopping early.
    for (int k = 0; k < 6; ++k) {
      const std::string t = random_text(rng);
      const std::size_t limit = k == 0 ? 1 : 50;
      const auto want = ref.find_all(t, limit);
      auto got = re->find_all(t, limit);
      ASSERT_TRUE(got);
      ASSERT_EQ(*got, want) << "pattern " << pattern << " text " << t << " ignore case " << ic;
      auto spans = re->ranges(t, limit);
      ASSERT_TRUE(spans);
      ASSERT_EQ(spans->size(), want.size()) << pattern;
      for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ((*spans)[i], (ByteRange{want[i].start, want[i].end})) << pattern << " / " << t;
      ++compared;
    }
  }
  // Guards against passing with almost nothing compared: at six texts each, at least 834 of the
  // 3000 patterns must compile.
  EXPECT_GT(compared, 5000);
}

// Under ignore-case, the matcher treats an ASCII character as having no
// non-ASCII equivalent except k and the Kelvin sign. That rests on this
// property of the case data.
TEST(Reference, OnlyTheKelvinSignLowerCasesToAscii) {
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string m = lower(c);
    // One byte of UTF-8 means an ASCII result. İ also yields an i, but with a combining mark after
    // it, so it is longer and doesn't count.
    if (m.size() == 1) {
      EXPECT_EQ(c, char32_t{0x212A}) << std::hex << static_cast<unsigned>(c);
      EXPECT_EQ(m, "k");
    }
  }
}

}  // namespace
