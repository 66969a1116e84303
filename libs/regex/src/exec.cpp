// The backtracking matcher. Start positions that cannot begin a non-empty
// match are skipped without an attempt: an attempt there could only fail or
// end in an empty match, both of which report nothing and move on to the
// next character, and the states a failed attempt marks are states that
// cannot reach a match from any start, so leaving them unmarked changes
// nothing but the work done. For the same reason a text that lacks a literal
// every match must consume is answered at once.
#include "exec.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/utf8.hpp"

namespace regex::detail {

namespace {

constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
constexpr std::size_t kOverflow = kAbsent - 1;
// A visited set larger than this is released after the call instead of
// being kept for the next one.
constexpr std::size_t kKeptVisitedWords = std::size_t{1} << 17;
constexpr std::size_t kKeptJobs = std::size_t{1} << 17;

// One backtracking job in 64 bits: the top bit marks a slot restore; the
// low 12 bits hold the instruction (or slot), the next 41 the position (or
// the slot's earlier value, all ones when absent). Positions stay below
// 2^28 and programs below 4096 instructions.
using Job = std::uint64_t;
constexpr Job kRestoreFlag = Job{1} << 63;
constexpr Job kPosMask = (Job{1} << 41) - 1;
constexpr Job explore_job(std::size_t pc, std::size_t pos) { return (Job{pos} << 12) | pc; }
constexpr Job restore_job(std::size_t slot, std::size_t old) {
  return kRestoreFlag | ((Job{old} & kPosMask) << 12) | slot;
}
// The job stack grows by one entry per Split or Save executed, which the
// visited set alone would let reach hundreds of millions of entries (gigabytes)
// for a hostile pattern; past this many pending jobs, 32 MiB like the visited
// set, the text is refused like one too long for the visited set.
constexpr std::size_t kMaxJobs = std::size_t{1} << 22;

// Per-thread working memory, reused across calls. The visited words are all
// zero between calls; `touched` lists the words made non-zero since then.
struct Scratch {
  std::vector<std::uint64_t> visited;
  std::vector<std::uint32_t> touched;
  std::vector<Job> jobs;
  std::vector<std::size_t> slots;
  CaseScratch cases;

  void clear_visited() {
    for (std::uint32_t w : touched) visited[w] = 0;
    touched.clear();
  }

  // Leaves the visited set zero and gives back memory a large text needed.
  void finish() {
    clear_visited();
    if (visited.size() > kKeptVisitedWords) {
      visited = {};
      touched = {};
    }
    if (jobs.capacity() > kKeptJobs) jobs = {};
  }
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

char32_t char_before(std::string_view text, std::size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos - 1]);
  if (b < 0x80) return b;
  std::size_t q = pos - 1;
  for (int k = 0; k < 3 && q > 0 && is_continuation(static_cast<unsigned char>(text[q])); ++k) --q;
  return text::decode_at(text, q).cp;
}

bool word_before(std::string_view text, std::size_t pos) { return pos > 0 && is_word_char(char_before(text, pos)); }

bool word_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  const auto b = static_cast<unsigned char>(text[pos]);
  return is_word_char(b < 0x80 ? char32_t{b} : text::decode_at(text, pos).cp);
}

// One attempt from `start`: the end of the first match in priority order,
// or kAbsent. With captures, the slots hold the groups afterwards.
template <bool kCaptures>
std::size_t attempt(const Plan& plan, std::string_view text, std::size_t start, Scratch& sc) {
  const std::size_t plen = plan.steps.size();
  const std::size_t len = text.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::uint64_t* visited = sc.visited.data();
  auto& jobs = sc.jobs;
  jobs.clear();
  if constexpr (kCaptures) std::fill(sc.slots.begin(), sc.slots.end(), kAbsent);
  jobs.push_back(explore_job(0, start));
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    if constexpr (kCaptures) {
      if (job & kRestoreFlag) {
        const std::size_t old = (job >> 12) & kPosMask;
        sc.slots[job & 0xFFF] = old == kPosMask ? kAbsent : old;
        continue;
      }
    }
    auto pc = static_cast<std::uint32_t>(job & 0xFFF);
    std::size_t pos = (job >> 12) & kPosMask;
    for (;;) {
      const std::size_t bit = pos * plen + pc;
      std::uint64_t& word = visited[bit >> 6];
      const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
      if (word & mask) break;
      if (word == 0) sc.touched.push_back(static_cast<std::uint32_t>(bit >> 6));
      word |= mask;
      const Step& step = plan.steps[pc];
      bool alive = true;
      switch (step.op) {
        case Op::Consume: {
          if (pos >= len) {
            alive = false;
            break;
          }
          const CharSet& set = plan.sets[step.a];
          const unsigned char b = bytes[pos];
          if (b < 0x80) {
            alive = set.accepts_ascii(b);
            pos += 1;
          } else {
            const auto d = text::decode_at(text, pos);
            alive = wide_accepts(set, d.cp, plan.ignore_case, sc.cases);
            pos += std::clamp<std::size_t>(d.len, 1, len - pos);
          }
          ++pc;
          break;
        }
        case Op::Split: {
          // A job for a state already explored would die at once.
          const std::size_t other = pos * plen + step.b;
          if (!(visited[other >> 6] & (std::uint64_t{1} << (other & 63)))) {
            if (jobs.size() >= kMaxJobs) return kOverflow;
            jobs.push_back(explore_job(step.b, pos));
          }
          pc = step.a;
          break;
        }
        case Op::Jmp: pc = step.a; break;
        case Op::Save:
          if constexpr (kCaptures) {
            if (jobs.size() >= kMaxJobs) return kOverflow;
            jobs.push_back(restore_job(step.a, sc.slots[step.a]));
            sc.slots[step.a] = pos;
          }
          ++pc;
          break;
        case Op::Start:
          alive = pos == 0 || bytes[pos - 1] == '\n';
          ++pc;
          break;
        case Op::End:
          alive = pos == len || bytes[pos] == '\n';
          ++pc;
          break;
        case Op::Boundary:
        case Op::NotBoundary: {
          const bool differ = word_before(text, pos) != word_at(text, pos);
          alive = differ == (step.op == Op::Boundary);
          ++pc;
          break;
        }
        case Op::Match: return pos;
      }
      if (!alive) break;
    }
  }
  return kAbsent;
}

bool literal_at(const unsigned char* t, std::size_t len, std::size_t s, const Plan::Literal& lit) {
  const std::size_t n = lit.value.size();
  if (len - s < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if ((t[s + i] | static_cast<unsigned char>(lit.mask[i])) != static_cast<unsigned char>(lit.value[i]))
      return false;
  }
  return true;
}

bool any_literal_at(const unsigned char* t, std::size_t len, std::size_t s, const std::vector<Plan::Literal>& lits) {
  for (const Plan::Literal& lit : lits)
    if (literal_at(t, len, s, lit)) return true;
  return false;
}

// The first position from `from` on where one of the literals (at most 8,
// none empty) occurs, or kAbsent.
std::size_t find_literals(std::string_view text, std::size_t from, const std::vector<Plan::Literal>& lits) {
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  std::size_t shortest = lits.front().value.size();
  std::size_t longest = 0;
  for (const auto& lit : lits) {
    shortest = std::min(shortest, lit.value.size());
    longest = std::max(longest, lit.value.size());
  }
  if (len < shortest) return kAbsent;
  std::size_t s = from;
#if defined(__SSE2__)
  // Sixteen starts at a time, probing each literal's first and last byte;
  // the loads stay inside the text.
  struct Probe {
    __m128i v0, m0, v1, m1;
    std::size_t last;
  };
  Probe probes[8];
  const std::size_t count = std::min<std::size_t>(lits.size(), 8);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& lit = lits[i];
    const std::size_t n = lit.value.size();
    probes[i] = {_mm_set1_epi8(lit.value[0]), _mm_set1_epi8(lit.mask[0]), _mm_set1_epi8(lit.value[n - 1]),
                 _mm_set1_epi8(lit.mask[n - 1]), n - 1};
  }
  while (len >= longest + 15 && s <= len - longest - 15) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + s));
    __m128i eq = _mm_setzero_si128();
    for (std::size_t i = 0; i < count; ++i) {
      const Probe& p = probes[i];
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + s + p.last));
      eq = _mm_or_si128(eq, _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, p.m0), p.v0),
                                          _mm_cmpeq_epi8(_mm_or_si128(b, p.m1), p.v1)));
    }
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(eq));
    while (hits != 0) {
      const std::size_t c = s + static_cast<std::size_t>(std::countr_zero(hits));
      if (any_literal_at(t, len, c, lits)) return c;
      hits &= hits - 1;
    }
    s += 16;
  }
#endif
  for (; s + shortest <= len; ++s)
    if (any_literal_at(t, len, s, lits)) return s;
  return kAbsent;
}

// The first position from `from` on where a non-empty match could begin,
// or kAbsent.
std::size_t next_candidate(const Plan& plan, std::string_view text, std::size_t from) {
  if (!plan.prefixes.empty()) return find_literals(text, from, plan.prefixes);
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  if (plan.first_is_everything) return from < len ? from : kAbsent;
  for (std::size_t s = from; s < len; ++s)
    if (plan.first[t[s]]) return s;
  return kAbsent;
}

}  // namespace

std::expected<void, Error> scan(const Plan& plan, std::string_view text, std::size_t limit, bool captures,
                                const std::function<void(std::size_t, std::size_t, const std::vector<std::size_t>&)>& emit) {
  const std::size_t plen = plan.steps.size();
  const std::size_t len = text.size();
  if (len >= kMaxVisitedBits || len + 1 > kMaxVisitedBits / plen) return std::unexpected(Error::too_large());
  if (limit == 0) return {};
  // Every match passes through the required literal, so a text without it
  // has none.
  if (!plan.required.empty() && find_literals(text, 0, plan.required) == kAbsent) return {};

  Scratch& sc = scratch();
  const std::size_t words = ((len + 1) * plen + 63) / 64;
  if (sc.visited.size() < words) sc.visited.resize(words, 0);
  if (captures) sc.slots.assign(plan.slots, kAbsent);

  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t found = 0;
  std::size_t s = 0;
  while (s < len) {
    s = next_candidate(plan, text, s);
    if (s == kAbsent) break;
    if (s > 0 && is_continuation(t[s])) {
      ++s;
      continue;
    }
    const std::size_t end = captures ? attempt<true>(plan, text, s, sc) : attempt<false>(plan, text, s, sc);
    if (end == kOverflow) {
      sc.finish();
      return std::unexpected(Error::too_large());
    }
    if (end == kAbsent) {
      ++s;
      continue;
    }
    sc.clear_visited();
    if (end > s) {
      emit(s, end, sc.slots);
      if (++found == limit) break;
      s = end;
    } else {
      ++s;
      while (s < len && is_continuation(t[s])) ++s;
    }
  }
  sc.finish();
  return {};
}

}  // namespace regex::detail
