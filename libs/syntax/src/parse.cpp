/*
 * Runs a grammar's rules over text line by line, keeping a stack of contexts between lines. At
 * each position `parse_line` asks `best_match` for the leftmost match, then pushes or pops frames
 * and records scope openings and closings as ops; `highlight` replays the ops into spans. Lines
 * must go to one `State` in order, since open frames and scopes carry over. Search results are
 * cached per pattern and hold for one line, marked by its serial.
 */
#include "syntax/parse.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "regex.hpp"

namespace syntax::parse {

using grammar::Context;
using grammar::Rule;

// One pattern's last search on this line: the leftmost match starting in
// [from, last], or none there.
struct State::Cached {
  std::uint64_t serial = 0;
  std::size_t from = 0, last = 0;
  bool found = false;
  std::size_t start = 0, end = 0;
  grammar::Region region = grammar::new_region();
};

namespace {

constexpr std::size_t kDeadlineEvery = 64;  // matches between looks at the clock

// Passes the continuation bytes of a UTF-8 character, so that the next search does not start in
// the middle of it.
std::size_t next_char(std::string_view s, std::size_t pos) {
  ++pos;
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

State::State(const grammar::Set& set, const grammar::Grammar& g) : set_(set), cache_(set.regex_count(), nullptr) {
  // A grammar known only by its description has no patterns: its text stays plain.
  static const Context no_patterns;
  const Context* main = g.context("main");
  stack_.push_back(Frame{main ? main : &no_patterns, nullptr, 0, 0});
  // The grammar's own scope covers the whole text; it is opened on the first line.
  base_scope_ = &g.scope;
}

State::~State() {
  for (auto* c : cache_) delete c;
}

// Answers from the cache when it can. Otherwise `last` limits only the test for possible first
// bytes; a real search runs to the end of the line, so its match may start after `last` and
// callers must test for that.
std::expected<const State::Cached*, std::string> State::search(int id, std::string_view line, std::size_t pos,
                                                                std::size_t last) {
  auto& slot = cache_[static_cast<std::size_t>(id)];
  if (!slot) slot = new Cached();
  Cached& c = *slot;
  const auto& regex = set_.regex(id);
  // A match found from an earlier start is still the leftmost when it starts
  // at or after `pos`; "none up to `c.last`" still holds for a shorter range.
  if (c.serial == line_serial_ && c.from <= pos && !regex.anchored_to_start() &&
      (c.found ? c.start >= pos : c.last >= last)) {
    return &c;
  }
  c.serial = line_serial_;
  c.from = pos;
  c.last = last;
  if (!regex.may_start_in(line, pos, last)) {
    // Only the range up to `last` is ruled out, so `c.last` stays there and a call with a wider
    // range looks again.
    c.found = false;
    return &c;
  }
  auto r = regex.search(line, pos, c.region.get());
  if (!r) return std::unexpected(r.error());
  // The whole rest of the line was searched, so a miss answers any later range on it too, unless
  // the pattern holds `\G`.
  c.last = line.size();
  c.found = *r;
  if (c.found) {
    c.start = static_cast<std::size_t>(c.region->beg[0]);
    c.end = static_cast<std::size_t>(c.region->end[0]);
  }
  return &c;
}

// Reads the cache without searching. Patterns with `\G` are left out, as their match depended on
// the earlier start.
const State::Cached* State::still_found(int id, std::size_t pos) const {
  const Cached* c = cache_[static_cast<std::size_t>(id)];
  if (!c || c->serial != line_serial_ || !c->found || c->from > pos || c->start < pos) return nullptr;
  return set_.regex(id).anchored_to_start() ? nullptr : c;
}

// The rule that matches first from `pos`, earlier rules winning ties. Matches
// still known from earlier searches on this line give a first bound, so that
// every new search looks only as far as a match could still win.
std::expected<std::optional<State::Found>, std::string> State::best_match(std::string_view line, std::size_t pos) {
  std::optional<Found> best;
  std::size_t best_index = 0;  // in the rule list; the escape counts as before every rule
  // The escape of the innermost embed wins over everything inside it.
  for (std::size_t i = stack_.size(); i-- > 0;) {
    if (const Rule* embed = stack_[i].embed) {
      auto c = search(embed->escape, line, pos, line.size());
      if (!c) return std::unexpected(c.error());
      // The region belongs to the pattern's cache slot, so it must be used before the next
      // `best_match`, which may refill it.
      if ((*c)->found) best = Found{embed, true, i, (*c)->start, (*c)->end, (*c)->region.get()};
      break;
    }
  }
  const auto& rules = stack_.back().context->flat;
  auto better = [&](std::size_t start, std::size_t index) {
    return !best || start < best->start || (start == best->start && !best->escape && index < best_index);
  };
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (const Cached* c = still_found(rules[i]->regex, pos); c && better(c->start, i)) {
      best = Found{rules[i], false, 0, c->start, c->end, c->region.get()};
      best_index = i;
    }
  }
  for (std::size_t i = 0; i < rules.size(); ++i) {
    std::size_t last = line.size();
    if (best) {
      // Rules after the best one win only by starting earlier.
      const bool ties_win = !best->escape && i < best_index;
      // With `pos` 4 and a best match at 10 from rule 3, rule 1 is searched up to 10 and rule 5 up
      // to 9. Had the best started at 4, rule 5 would be skipped, which also keeps `best->start -
      // 1` from going below zero.
      if (!ties_win && best->start == pos) continue;
      last = ties_win ? best->start : best->start - 1;
    }
    auto c = search(rules[i]->regex, line, pos, last);
    if (!c) return std::unexpected(c.error());
    // The match can lie past `last`, and then it has lost.
    if ((*c)->found && (*c)->start <= last && better((*c)->start, i)) {
      best = Found{rules[i], false, 0, (*c)->start, (*c)->end, (*c)->region.get()};
      best_index = i;
    }
  }
  return best;
}

void State::push_scope(std::size_t pos, const std::string* scope) {
  ops_->push_back(Op{static_cast<std::uint32_t>(pos), scope});
  ++open_;
}

// An op with a null scope closes the innermost open scope.
void State::pop_scopes(std::size_t pos, std::uint32_t n) {
  for (; n > 0 && open_ > 0; --n, --open_) ops_->push_back(Op{static_cast<std::uint32_t>(pos), nullptr});
}

// Closes frames from the top by the number of scopes each one recorded, so `content` and `meta`
// must agree with what was pushed for it.
void State::pop_frames(std::size_t pos, std::size_t keep) {
  while (stack_.size() > keep) {
    pop_scopes(pos, stack_.back().content + stack_.back().meta);
    stack_.pop_back();
  }
}

// Wraps the match from `s` to `e` in `scopes` and nests the captures inside. Ops have to come out
// in text order, so captures are sorted and then closed through a stack of open ends.
void State::scope_match(const Rule& rule, const grammar::Scopes& scopes, const std::vector<grammar::Capture>& captures,
                        const OnigRegion* region, std::size_t s, std::size_t e) {
  (void)rule;
  for (const auto* sc : scopes) push_scope(s, sc);
  auto& pieces = pieces_;
  pieces.clear();
  for (const auto& cap : captures) {
    if (cap.group >= region->num_regs || region->beg[cap.group] < 0) continue;
    auto b = static_cast<std::size_t>(region->beg[cap.group]);
    auto en = static_cast<std::size_t>(region->end[cap.group]);
    // Groups inside lookarounds can match outside the range from `s` to `e`; these and empty
    // groups get no scope.
    if (b >= en || b < s || en > e) continue;
    pieces.push_back({b, en, &cap.scopes});
  }
  // Earlier start first, then the longer group, so an enclosing group opens before those in it:
  // 0-10, 2-5, 5-8. When 5-8 comes, 2-5 is closed first, because it ends at or before 5.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.begin != b.begin ? a.begin < b.begin : a.end > b.end; });
  std::vector<std::pair<std::size_t, std::uint32_t>>& open = open_pieces_;  // (end, scopes pushed)
  open.clear();
  for (const auto& p : pieces) {
    while (!open.empty() && open.back().first <= p.begin) {
      pop_scopes(open.back().first, open.back().second);
      open.pop_back();
    }
    // A group reaching past its encloser is cut there: 3-8 opened inside 0-5 ends at 5.
    std::size_t end = open.empty() ? p.end : std::min(p.end, open.back().first);
    for (const auto* sc : *p.scopes) push_scope(p.begin, sc);
    open.emplace_back(end, static_cast<std::uint32_t>(p.scopes->size()));
  }
  while (!open.empty()) {
    pop_scopes(open.back().first, open.back().second);
    open.pop_back();
  }
  pop_scopes(e, static_cast<std::uint32_t>(scopes.size()));
}

std::expected<void, std::string> State::parse_line(std::string_view line, std::vector<Op>& ops) {
  ops_ = &ops;
  ++line_serial_;
  if (base_scope_) {
    push_scope(0, base_scope_);  // under every frame, never popped
    for (const auto* sc : stack_.front().context->meta_scopes) push_scope(0, sc), ++stack_.front().meta;
    for (const auto* sc : stack_.front().context->meta_content_scopes) push_scope(0, sc), ++stack_.front().content;
    base_scope_ = nullptr;
  }
  const std::size_t limit = max_steps(line);
  std::size_t pos = 0, steps = 0;
  while (pos < line.size()) {
    // Zero-width pushes and pops leave `pos` where it is, so two contexts could hand over to each
    // other forever; the step limit ends that.
    if (++steps > limit) return std::unexpected(fmt::format("more than {} matches on one line", limit));
    if (deadline_ && steps % kDeadlineEvery == 0 && std::chrono::steady_clock::now() > *deadline_) {
      return std::unexpected("the time budget for the check ran out");
    }
    auto found = best_match(line, pos);
    if (!found) return std::unexpected(found.error());
    if (!*found) break;
    const Found m = **found;
    const auto* region = static_cast<const OnigRegion*>(m.region);
    const Rule& rule = *m.rule;

    if (m.escape) {
      // Drops the embed's frame and all frames above it, however many; the escape text wears none
      // of their scopes.
      pop_frames(m.start, m.embed_frame);
      scope_match(rule, {}, rule.escape_captures, region, m.start, m.end);
      pos = m.end;
      continue;
    }
    // The last remaining frame is not popped, so there a pop rule acts as a plain match.
    if (rule.push.empty() && (rule.pop == 0 || stack_.size() == 1)) {
      if (m.start == m.end) {
        pos = next_char(line, m.start);  // a zero-width match that changes nothing
        continue;
      }
      scope_match(rule, rule.scopes, rule.captures, region, m.start, m.end);
      pos = m.end;
      continue;
    }
    if (rule.push.empty()) {
      // Popping: the match still wears the popped context's meta scope.
      const std::size_t keep = stack_.size() - std::min<std::size_t>(rule.pop, stack_.size() - 1);
      Frame& top = stack_.back();
      pop_scopes(m.start, top.content);
      // The content scopes were closed before the match; the count goes to 0 so that `pop_frames`
      // does not close them a second time.
      top.content = 0;
      scope_match(rule, rule.scopes, rule.captures, region, m.start, m.end);
      pop_frames(m.end, keep);
    } else {
      // `set` replaces at least the current frame. Even the bottom frame may go here, since new
      // ones are pushed right after.
      const std::size_t drop = rule.set ? std::max(1, rule.pop) : static_cast<std::size_t>(rule.pop);
      pop_frames(m.start, stack_.size() - std::min(drop, stack_.size()));
      const std::size_t first_new = stack_.size();
      // New frames open their meta scopes at the match start, so the match wears them; content
      // scopes are added further down, from its end.
      for (const auto& ref : rule.push) {
        if (auto ok = push_frame(ref.target, rule.escape >= 0 ? &rule : nullptr, m.start); !ok) return ok;
      }
      scope_match(rule, rule.scopes, rule.captures, region, m.start, m.end);
      for (std::size_t i = first_new; i < stack_.size(); ++i) {
        Frame& f = stack_[i];
        if (f.embed) {
          for (const auto* sc : f.embed->embed_scopes) push_scope(m.end, sc), ++f.content;
        }
        for (const auto* sc : f.context->meta_content_scopes) push_scope(m.end, sc), ++f.content;
      }
    }
    pos = m.end;
  }
  return {};
}

std::expected<void, std::string> State::push_frame(const Context* c, const Rule* embed, std::size_t pos) {
  if (stack_.size() >= kMaxStack) return std::unexpected(fmt::format("the context stack grew past {} levels", kMaxStack));
  Frame f{c, embed, 0, 0};
  for (const auto* sc : c->meta_scopes) push_scope(pos, sc), ++f.meta;
  stack_.push_back(f);
  return {};
}

// Each line keeps its newline, so the pieces add up to the whole text: `a\nb` gives `a\n` and `b`.
// Empty text gives no lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

// Spans hold byte offsets into the whole text and the scope names joined by spaces, outermost
// first. `stack` outlives a line because a scope may close on a later one. A failing line discards
// the whole result.
std::expected<std::vector<Span>, std::string> highlight(const grammar::Set& set, const grammar::Grammar& g,
                                                        std::string_view text) {
  State state(set, g);
  std::vector<Span> spans;
  std::vector<const std::string*> stack;
  std::vector<Op> ops;
  std::size_t base = 0;
  auto emit = [&](std::size_t b, std::size_t e) {
    if (b >= e) return;
    std::string joined;
    for (const auto* s : stack) {
      if (!joined.empty()) joined += ' ';
      joined += *s;
    }
    // Neighbouring pieces with the same scopes are merged, also across a line end.
    if (!spans.empty() && spans.back().end == b && spans.back().scopes == joined) {
      spans.back().end = e;
    } else {
      spans.push_back({b, e, std::move(joined)});
    }
  };
  for (auto line : lines(text)) {
    ops.clear();
    if (auto ok = state.parse_line(line, ops); !ok) return std::unexpected(ok.error());
    std::size_t at = 0;
    for (const auto& op : ops) {
      emit(base + at, base + op.pos);
      at = op.pos;
      if (op.scope) {
        stack.push_back(op.scope);
      } else if (!stack.empty()) {
        stack.pop_back();
      }
    }
    emit(base + at, base + line.size());
    base += line.size();
  }
  return spans;
}

}  // namespace syntax::parse
