// Inline phase: one leaf's content is read into a flat node list; brackets
// and emphasis are resolved with the delimiter-stack algorithm (with the
// openers-bottom bound, so the work stays linear), then the nodes are
// written out as events. Adjacent text merges into one Text event.
#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "commonmark/find.hpp"
#include "commonmark/internal.hpp"
#include "commonmark/syntax.hpp"

namespace markdown::cm {

namespace {

// Emphasis has no kind of its own: a Delim node stands for a whole run of `*`, `_` or `~`, and
// matching merely lowers its count. Whatever count is left when the nodes are written out becomes
// text.
enum class NK : std::uint8_t { Text, Delim, Code, Math, DisplayMath, Html, LinkOpen, ImageOpen, LinkClose, ImageClose, Soft, Hard };

// One entry of the flat list, in content order. Delimiters and brackets refer to nodes by index,
// because the vector may move its entries as it grows. A bracket opener starts as Text and is
// rewritten in place if its link turns out to be real.
struct Node {
  NK kind;
  char ch = 0;            // Delim: the character
  std::size_t count = 0;  // Delim: characters still unused; LinkOpen, ImageOpen: title bytes after the text
  std::size_t a = 0;      // content range
  std::size_t b = 0;
  std::size_t t_off = 0;  // text in the content, or in tbuf when in_tbuf
  std::size_t t_len = 0;
  bool in_tbuf = false;
  bool sealed = false;  // text that later text must not merge into (a bracket opener)
};

// An entry of a doubly linked list laid over the delims vector. prev and next are indices, with -1
// for none. Entries are unlinked but not erased, so an index stays valid until the next reset.
struct Delim {
  std::size_t node;
  char ch;
  // The run's length as written. The node's count shrinks as characters are matched, while the
  // multiple-of-three rule needs the original length.
  std::size_t orig;
  bool can_open;
  bool can_close;
  int prev;
  int next;
};

// An opener waiting for its `]`. It is forgotten once that bracket is handled, whether or not a
// link came of it.
struct Bracket {
  std::size_t node;
  std::size_t pos;  // content offset of `[` or `!`
  bool image;
  // Turned off when a link closes inside this opener, because a link may not contain another link.
  // Image openers stay on.
  bool active;
  // Set once another bracket opens after this one. The text between the brackets then can't serve
  // as a reference label, since a label holds no unescaped brackets.
  bool bracket_after;
  // Passed to process_emphasis as its bottom, so closing this bracket settles the delimiters
  // inside it and leaves the earlier ones alone.
  int delim_top;  // last delimiter when pushed
};

// Run lengths below this index straight into an array; longer ones go to a hash map, so a huge run
// can't force a huge table.
constexpr std::size_t kRunCache = 256;

// Remembers, for each run length, the last position where a closing run of
// that length was seen, so a failed search is never repeated.
struct RunCache {
  bool scanned = false;
  std::array<std::size_t, kRunCache> last;
  std::vector<std::size_t> touched;
  std::unordered_map<std::size_t, std::size_t> long_last;
  RunCache() { last.fill(SIZE_MAX); }
  // Clears just the slots that were written, so a short leaf doesn't pay for refilling the whole
  // array.
  void reset() {
    scanned = false;
    for (const std::size_t len : touched) last[len] = SIZE_MAX;
    touched.clear();
    if (!long_last.empty()) long_last.clear();
  }
  void record(std::size_t len, std::size_t pos) {
    if (len < kRunCache) {
      if (last[len] == SIZE_MAX) touched.push_back(len);
      last[len] = pos;
    } else {
      long_last[len] = pos;
    }
  }
  bool none_after(std::size_t len, std::size_t pos) const {
    // Until one search has reached the end of the content, a missing entry proves nothing, so the
    // caller has to scan.
    if (!scanned) return false;
    std::size_t at = SIZE_MAX;
    if (len < kRunCache) {
      at = last[len];
    } else if (const auto it = long_last.find(len); it != long_last.end()) {
      at = it->second;
    }
    return at == SIZE_MAX || at <= pos;
  }
};

// Marks the bytes at which run() must stop. find_inline_candidate returns a superset of these, and
// this table rejects the rest. Without extensions `$` and `~` are ordinary text, so math() and the
// strikethrough branch are not reached.
std::array<bool, 256> make_special(bool ext) {
  std::array<bool, 256> t{};
  for (const char c : std::string_view("\n\\`*_[]!<&")) t[static_cast<unsigned char>(c)] = true;
  if (ext) {
    t['$'] = true;
    t['~'] = true;
  }
  return t;
}
const std::array<bool, 256> kSpecialExt = make_special(true);
const std::array<bool, 256> kSpecialPlain = make_special(false);

}  // namespace

// Working state for one leaf. The nodes refer to text by offset into s or tbuf, so both must stay
// unchanged in place until InlineParser::run has copied the results into the arena.
struct InlineParser::State {
  std::string_view s;
  // References, not copies: they are bound to members of Parser::Impl, which assigns new options
  // in place on reset, so this state sees them without being rebuilt.
  const Options& opt;
  const BlockList& blocks;
  std::vector<Node> nodes;
  std::vector<Delim> delims;
  int last_delim = -1;
  // At most kMaxNesting open brackets in a ring; the oldest is forgotten first.
  struct BracketStack {
    std::array<Bracket, kMaxNesting> ring;
    std::size_t head = 0;  // index of the oldest
    std::size_t count = 0;
    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    void clear() { head = count = 0; }
    Bracket& at(std::size_t i) { return ring[(head + i) % kMaxNesting]; }  // 0 = oldest
    Bracket& back() { return at(count - 1); }
    void pop_back() { --count; }
    void pop_front() {
      head = (head + 1) % kMaxNesting;
      --count;
    }
    // The caller must drop the oldest entry first when the ring is full. Otherwise this would
    // overwrite it while count grew past the capacity.
    void push_back(const Bracket& b) { ring[(head + count++) % kMaxNesting] = b; }
  };
  BracketStack brackets;
  std::string tbuf;
  RunCache ticks;
  RunCache dollars;
  HtmlCache html;

  State(const Options& o, const BlockList& b) : opt(o), blocks(b) {}

  // Must run before run(): node, delimiter and cache entries are all offsets into the previous
  // content and mean nothing in the new one.
  void reset(std::string_view content) {
    s = content;
    nodes.clear();
    delims.clear();
    last_delim = -1;
    brackets.clear();
    tbuf.clear();
    ticks.reset();
    dollars.reset();
    html = HtmlCache{};
  }

  // Text from the content is kept by reference; decoded text is copied.
  void add_text(std::string_view t) {
    if (t.empty()) return;
    // The pointer comparison tells a slice of the content from a decoded string. A slice needs no
    // copy, but a decoded string usually lives in a local of the caller and has to be saved in
    // tbuf.
    const bool from_content = t.data() >= s.data() && t.data() + t.size() <= s.data() + s.size();
    Node* last = nodes.empty() ? nullptr : &nodes.back();
    const bool mergeable = last != nullptr && last->kind == NK::Text && !last->sealed;
    if (from_content) {
      const std::size_t off = static_cast<std::size_t>(t.data() - s.data());
      // Only touching slices merge. For `a\*b` the pieces are `a` at 0 and `*` at 2, which don't
      // touch, so a second node starts; `b` at 3 then extends it to `*b`. push_text joins the two
      // nodes later.
      if (mergeable && !last->in_tbuf && last->t_off + last->t_len == off) {
        last->t_len += t.size();
        return;
      }
      Node n{NK::Text};
      n.t_off = off;
      n.t_len = t.size();
      nodes.push_back(n);
      return;
    }
    // tbuf also receives code, math and link destinations, so the last node can grow only while
    // its text is still the tail of the buffer.
    if (mergeable && last->in_tbuf && last->t_off + last->t_len == tbuf.size()) {
      tbuf.append(t);
      last->t_len += t.size();
      return;
    }
    Node n{NK::Text};
    n.in_tbuf = true;
    n.t_off = tbuf.size();
    n.t_len = t.size();
    tbuf.append(t);
    nodes.push_back(n);
  }

  std::string_view text_of(const Node& n) const {
    return n.in_tbuf ? std::string_view(tbuf).substr(n.t_off, n.t_len) : s.substr(n.t_off, n.t_len);
  }
  // The title of a link or image opener, kept in tbuf after its destination.
  std::string_view title_of(const Node& n) const { return std::string_view(tbuf).substr(n.t_off + n.t_len, n.count); }

  // Copies the text into tbuf even when it is a slice of the content; a and b keep the range of
  // the whole construct, markers included.
  std::size_t node_with_text(NK kind, std::size_t a, std::size_t b, std::string_view t) {
    Node n{kind};
    n.a = a;
    n.b = b;
    n.in_tbuf = true;
    n.t_off = tbuf.size();
    n.t_len = t.size();
    tbuf.append(t);
    nodes.push_back(n);
    return nodes.size() - 1;
  }

  // Unlinks one entry and moves last_delim back if it was the tail. Callers that go on walking
  // read the next index beforehand.
  void remove_delim(int d) {
    Delim& x = delims[static_cast<std::size_t>(d)];
    if (x.prev >= 0) delims[static_cast<std::size_t>(x.prev)].next = x.next;
    if (x.next >= 0) delims[static_cast<std::size_t>(x.next)].prev = x.prev;
    else last_delim = x.prev;
  }

  // The last index is left for `~`, the one other character that delimiter_run handles.
  static std::size_t ch_index(char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }

  // Matches the delimiters above bottom, walking closers from left to right and searching back
  // from each for the nearest opener that fits. A bottom of -1 takes the whole list. No nodes are
  // added; matched characters are subtracted from the counts, which removes them from the output
  // text.
  void process_emphasis(int bottom) {
    // openers_bottom keyed by character, whether the closer can open, and length mod 3.
    std::array<std::array<std::array<int, 3>, 2>, 3> openers_bottom;
    for (auto& a : openers_bottom)
      for (auto& b : a) b.fill(bottom);
    // First delimiter above bottom.
    int closer = last_delim;
    // The list is entered from its tail, so walk back to find the lowest entry above bottom, then
    // go forward from there.
    int first = -1;
    while (closer >= 0 && closer != bottom) {
      first = closer;
      closer = delims[static_cast<std::size_t>(closer)].prev;
    }
    closer = first;
    while (closer >= 0) {
      Delim& c = delims[static_cast<std::size_t>(closer)];
      if (!c.can_close) {
        closer = c.next;
        continue;
      }
      // Closers with the same key accept and reject the same openers, so one failed search can
      // shorten the next. For `~`, whose runs are one or two long, the length modulo 3 also tells
      // the two lengths apart.
      int& ob = openers_bottom[ch_index(c.ch)][c.can_open ? 1 : 0][c.orig % 3];
      int opener = c.prev;
      bool found = false;
      while (opener >= 0 && opener != bottom && opener != ob) {
        const Delim& o = delims[static_cast<std::size_t>(opener)];
        if (o.ch == c.ch && o.can_open) {
          // Strikethrough runs pair only at equal length, and are used up whole, so `~~a~` doesn't
          // match.
          if (c.ch == '~') {
            found = nodes[o.node].count == nodes[c.node].count;
          } else {
            // If either run could both open and close, the original lengths must not add up to a
            // multiple of 3 unless both are multiples of 3. In `*foo**bar*` the middle `**` can't
            // close the first `*` (1 + 2 = 3); the last `*` does, and the `**` stays as text.
            const bool odd = (c.can_open || o.can_close) && (o.orig + c.orig) % 3 == 0 &&
                             !(o.orig % 3 == 0 && c.orig % 3 == 0);
            found = !odd;
          }
          if (found) break;
        }
        opener = o.prev;
      }
      if (found) {
        Node& on = nodes[delims[static_cast<std::size_t>(opener)].node];
        Node& cn = nodes[c.node];
        // Two characters from each side when both have them, else one. For `***a***` the first
        // pass takes 2 and leaves 1 and 1; the closer is not advanced, so the second pass takes
        // the last pair.
        const std::size_t use = c.ch == '~' ? cn.count : (cn.count >= 2 && on.count >= 2 ? 2 : 1);
        on.count -= use;
        cn.count -= use;
        // Delimiters between opener and closer can no longer match.
        int between = delims[static_cast<std::size_t>(opener)].next;
        while (between >= 0 && between != closer) {
          const int nx = delims[static_cast<std::size_t>(between)].next;
          remove_delim(between);
          between = nx;
        }
        if (on.count == 0) remove_delim(opener);
        // A closer with characters left stays current and looks for another opener further back.
        if (cn.count == 0) {
          const int nx = c.next;
          remove_delim(closer);
          closer = nx;
        }
      } else {
        const int nx = c.next;
        // Nothing from here down matched, so a later closer with the same key can stop at this
        // entry. A run that can also open stays in the list for closers still to come.
        ob = c.prev;
        if (!c.can_open) remove_delim(closer);
        closer = nx;
      }
    }
    // Everything above bottom is done.
    while (last_delim >= 0 && last_delim != bottom) remove_delim(last_delim);
  }

  // Classifies a run by the characters on either side of it and records it. On return i is just
  // past the run.
  void delimiter_run(std::size_t& i) {
    const char c = s[i];
    std::size_t j = i;
    while (j < s.size() && s[j] == c) ++j;
    const std::size_t len = j - i;
    // Three or more tildes are plain text; just one or two can strike through.
    if (c == '~' && len > 2) {
      add_text(s.substr(i, len));
      i = j;
      return;
    }
    const char32_t before = char_before(s, i);
    // The end of the content counts as a line feed, hence as white space, so a run there can't
    // open.
    const char32_t after = j < s.size() ? char_at(s, j).cp : U'\n';
    const bool ws_before = is_unicode_whitespace(before);
    const bool ws_after = is_unicode_whitespace(after);
    const bool p_before = is_unicode_punctuation(before);
    const bool p_after = is_unicode_punctuation(after);
    // Left-flanking: the run leans on the text after it. Punctuation after it is accepted only
    // when white space or punctuation comes before. The next line is the mirror image for closing.
    const bool left = !ws_after && (!p_after || ws_before || p_before);
    const bool right = !ws_before && (!p_before || ws_after || p_after);
    bool can_open = left;
    bool can_close = right;
    // Underscores are stricter, so that words may contain them. In `snake_case` the run is flanked
    // by letters on both sides, so left and right are both true and it can neither open nor close.
    if (c == '_') {
      can_open = left && (!right || p_before);
      can_close = right && (!left || p_after);
    }
    Node n{NK::Delim};
    n.ch = c;
    n.count = len;
    n.a = i;
    n.b = j;
    nodes.push_back(n);
    // A run that can do neither keeps its node but stays out of the list, and so comes out as
    // text.
    if (can_open || can_close) {
      delims.push_back({nodes.size() - 1, c, len, can_open, can_close, last_delim, -1});
      const int idx = static_cast<int>(delims.size() - 1);
      if (last_delim >= 0) delims[static_cast<std::size_t>(last_delim)].next = idx;
      last_delim = idx;
    }
    i = j;
  }

  // Finds the closing run for an opening backtick or dollar run.
  template <typename IsCloser>
  std::size_t find_closer(RunCache& cache, char ch, std::size_t from, std::size_t len, IsCloser is_closer) {
    if (cache.none_after(len, from)) return SIZE_MAX;
    std::size_t k = from + len;
    while (true) {
      const void* p = k < s.size() ? std::memchr(s.data() + k, ch, s.size() - k) : nullptr;
      if (p == nullptr) {
        // The search has gone through to the end of the content, which is what lets none_after
        // answer from the table.
        cache.scanned = true;
        return SIZE_MAX;
      }
      std::size_t start = static_cast<std::size_t>(static_cast<const char*>(p) - s.data());
      std::size_t end = start;
      while (end < s.size() && s[end] == ch) ++end;
      const std::size_t run = end - start;
      if (is_closer(start, run)) {
        cache.record(run, start);
        if (run == len) return start;
      }
      // Goes on after the whole run, so a part of a longer run is never taken as the closer.
      k = end;
    }
  }

  void code_span(std::size_t& i) {
    std::size_t j = i;
    while (j < s.size() && s[j] == '`') ++j;
    const std::size_t len = j - i;
    const std::size_t close = find_closer(ticks, '`', i, len, [](std::size_t, std::size_t) { return true; });
    // The whole opening run becomes text and is passed over, so in ``` ``a` ``` the second
    // backtick isn't tried as an opener of its own.
    if (close == SIZE_MAX) {
      add_text(s.substr(i, len));
      i = j;
      return;
    }
    std::string_view body = s.substr(j, close - j);
    std::string code(body);
    for (char& c : code) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // One space comes off each end, so that a span can begin or end with a backtick: `` ` ``
    // padded by spaces gives a bare backtick. Content made of spaces alone is kept as it is.
    if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
        code.find_first_not_of(' ') != std::string::npos) {
      code = code.substr(1, code.size() - 2);
    }
    node_with_text(NK::Code, i, close + len, code);
    i = close + len;
  }

  // An odd number of backslashes before pos escapes it; in `\\$` the two backslashes escape each
  // other and the dollar sign counts. Comparing pos with n keeps the index from going below zero.
  bool escaped(std::size_t pos) const {
    std::size_t n = 0;
    while (pos > n && s[pos - n - 1] == '\\') ++n;
    return n % 2 == 1;
  }

  // An escaped opening dollar sign doesn't get here, because run() consumes it together with its
  // backslash. Only closers need the escape check.
  void math(std::size_t& i) {
    std::size_t j = i;
    while (j < s.size() && s[j] == '$') ++j;
    const std::size_t len = j - i;
    // A single dollar sign needs a non-space after it, while a pair has no such condition.
    if (len > 2 || (len == 1 && (j >= s.size() || is_unicode_whitespace(char_at(s, j).cp)))) {
      add_text(s.substr(i, len));
      i = j;
      return;
    }
    // With `$5 and $6` the second dollar sign follows a space, so it is refused as a closer and
    // both amounts stay text. A run of two is accepted as a closer whatever precedes it, but can
    // end just an opening pair.
    const std::size_t close = find_closer(dollars, '$', i, len, [this](std::size_t at, std::size_t run) {
      if (run > 2 || escaped(at)) return false;
      return run == 2 || !is_unicode_whitespace(char_before(s, at));
    });
    if (close == SIZE_MAX || close == j) {
      add_text(s.substr(i, len));
      i = j;
      return;
    }
    node_with_text(len == 1 ? NK::Math : NK::DisplayMath, i, close + len, s.substr(j, close - j));
    i = close + len;
  }

  // Checks the text between the brackets when it is to serve as the label itself: at most 999
  // bytes, no unescaped bracket, and something other than white space.
  static bool valid_label_text(std::string_view t) {
    if (t.size() > 999) return false;
    bool blank = true;
    for (std::size_t k = 0; k < t.size(); ++k) {
      const char c = t[k];
      // Skips the escaped byte, so `\]` is allowed inside a label.
      if (c == '\\' && k + 1 < t.size()) {
        ++k;
        blank = false;
        continue;
      }
      if (c == '[' || c == ']') return false;
      if (!(c == ' ' || c == '\t' || c == '\n')) blank = false;
    }
    return !blank;
  }

  const RefDef* lookup(std::string_view label) const {
    // With extensions on, a label starting with `^` belongs to a footnote and must not resolve as
    // a link.
    if (opt.extensions && !label.empty() && label.front() == '^') return nullptr;
    if (blocks.refs.empty()) return nullptr;
    const auto it = blocks.refs.find(normalize_label(label));
    return it == blocks.refs.end() ? nullptr : &it->second;
  }

  // Tries an inline destination first, then a reference. On failure the `]` becomes text and i
  // moves one byte, so whatever follows is read afresh; the opener's node is already text and
  // needs no repair.
  void close_bracket(std::size_t& i) {
    if (brackets.empty()) {
      add_text(s.substr(i, 1));
      ++i;
      return;
    }
    // A copy, because the entry is popped before its fields are last used.
    Bracket opener = brackets.back();
    // In `[a [b](u) c](v)` the inner link turned the outer opener off, so the last `]` is text.
    if (!opener.active) {
      brackets.pop_back();
      add_text(s.substr(i, 1));
      ++i;
      return;
    }
    const std::size_t after = i + 1;
    if ((after >= s.size() || s[after] != '(') && blocks.refs.empty()) {
      brackets.pop_back();  // neither an inline link nor any reference to match
      add_text(s.substr(i, 1));
      ++i;
      return;
    }
    std::size_t end = 0;
    bool matched = false;
    std::string dest;
    std::string title;
    if (after < s.size() && s[after] == '(') {
      std::size_t p = skip_ws(after + 1);
      std::string_view raw;
      std::string_view raw_title;
      bool ok = true;
      // An immediate `)` is a valid link with an empty destination, as in `[a]()`.
      if (p < s.size() && s[p] != ')') {
        if (const auto d = scan_link_dest(s, p)) {
          raw = d->raw;
          const std::size_t dest_end = d->end;
          p = skip_ws(dest_end);
          // A title must be separated from the destination by white space, hence the test that
          // skip_ws moved.
          if (p > dest_end && p < s.size() && (s[p] == '"' || s[p] == '\'' || s[p] == '(')) {
            if (const auto t = scan_link_title(s, p)) {
              // The scanner's end is just past the closing mark. A title `"ab"` at p = 10 ends at
              // 14, so 14 - 10 - 2 = 2 bytes are taken from 11.
              raw_title = s.substr(p + 1, *t - p - 2);
              p = skip_ws(*t);
            } else {
              ok = false;
            }
          }
        } else {
          ok = false;
        }
      }
      if (ok && p < s.size() && s[p] == ')') {
        matched = true;
        end = p + 1;
        append_unescaped(dest, raw);
        append_unescaped(title, raw_title);
      }
    }
    // Also reached when a `(` did not lead to a valid destination, so `[a](b c)` can still be a
    // link if `a` is defined.
    if (!matched) {
      const std::size_t text_start = opener.pos + (opener.image ? 2 : 1);
      std::string_view label;
      bool have_label = false;
      std::size_t label_end = after;
      if (after < s.size() && s[after] == '[') {
        if (const auto le = scan_link_label(s, after)) {
          label = s.substr(after + 1, *le - after - 2);
          label_end = *le;
          have_label = true;
        } else if (after + 1 < s.size() && s[after + 1] == ']') {
          label_end = after + 2;  // collapsed
        }
      }
      // Covers `[a][]` and plain `[a]`. When a full label was read but isn't defined, the text
      // isn't tried instead: `[a][b]` with no `b` leaves `[a]` as text, and `[b]` gets its own
      // turn.
      if (!have_label && !opener.bracket_after) {
        label = s.substr(text_start, i - text_start);
        have_label = valid_label_text(label);
      }
      if (have_label) {
        if (const RefDef* def = lookup(label)) {
          matched = true;
          end = label_end;
          dest = def->dest;
          title = def->title;
        }
      }
    }
    brackets.pop_back();
    if (!matched) {
      add_text(s.substr(i, 1));
      ++i;
      return;
    }
    // The reference is good only until the push_back below, which may move the nodes. The
    // destination and title go into tbuf back to back, and count holds the title's length for
    // title_of.
    Node& on = nodes[opener.node];
    on.kind = opener.image ? NK::ImageOpen : NK::LinkOpen;
    on.a = opener.pos;
    on.b = end;
    on.in_tbuf = true;
    on.t_off = tbuf.size();
    on.t_len = dest.size();
    on.count = title.size();
    tbuf.append(dest);
    tbuf.append(title);
    Node cn{opener.image ? NK::ImageClose : NK::LinkClose};
    cn.a = opener.pos;
    cn.b = end;
    nodes.push_back(cn);
    // Settles the emphasis inside the link text now and drops what is left, so that no run inside
    // can pair with one outside.
    process_emphasis(opener.delim_top);
    if (!opener.image) {
      // Turns off the link openers around this link. It can stop at the first one already off,
      // because those below it were turned off at the same time.
      for (std::size_t k = brackets.size(); k-- > 0;) {
        Bracket& b = brackets.at(k);
        if (b.image) continue;
        if (!b.active) break;
        b.active = false;
      }
    }
    i = end;
  }

  std::size_t skip_ws(std::size_t p) const {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n')) ++p;
    return p;
  }

  // The main loop: copies plain stretches as text and hands each special byte to its handler,
  // which must move i forward. Code, math, autolinks and raw HTML are consumed whole, so they win
  // over brackets and emphasis that would cross them.
  void run() {
    const auto& special = opt.extensions ? kSpecialExt : kSpecialPlain;
    const std::size_t n = s.size();
    std::size_t i = 0;
    std::size_t trailing_spaces = 0;
    while (i < n) {
      std::size_t j = i;
      while (j < n && !special[static_cast<unsigned char>(s[j])]) j = find_inline_candidate(s, j + 1, n);
      if (j > i) {
        std::size_t e = j;
        trailing_spaces = 0;
        // Spaces before a line feed are left out of the text, but counted: with `foo  ` the text
        // ends at 3 of 5, giving 2, which makes a hard break.
        if (j < n && s[j] == '\n') {
          while (e > i && s[e - 1] == ' ') --e;
          trailing_spaces = j - e;
        }
        add_text(s.substr(i, e - i));
        i = j;
        if (i >= n) break;
      } else {
        // no text directly before this special
        if (s[i] != '\n') trailing_spaces = 0;
      }
      const char c = s[i];
      switch (c) {
        case '\n': {
          Node br{trailing_spaces >= 2 ? NK::Hard : NK::Soft};
          nodes.push_back(br);
          trailing_spaces = 0;
          ++i;
          while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
          break;
        }
        case '\\':
          if (i + 1 < n && s[i + 1] == '\n') {
            nodes.push_back(Node{NK::Hard});
            i += 2;
            while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
          } else if (i + 1 < n && is_ascii_punct(s[i + 1])) {
            add_text(s.substr(i + 1, 1));
            i += 2;
          } else {
            add_text(s.substr(i, 1));
            ++i;
          }
          break;
        case '`': code_span(i); break;
        case '$': math(i); break;
        case '*':
        case '_':
        case '~': delimiter_run(i); break;
        case '[':
        case '!': {
          const bool image = c == '!';
          if (image && (i + 1 >= n || s[i + 1] != '[')) {
            add_text(s.substr(i, 1));
            ++i;
            break;
          }
          // Forgets the outermost opener, which stays in the output as the text it already is.
          if (brackets.size() >= kMaxNesting) brackets.pop_front();
          Node t{NK::Text};
          t.t_off = i;
          t.t_len = image ? 2 : 1;
          // Sealed because the node may later become LinkOpen; text merged into it would be lost
          // with the bracket.
          t.sealed = true;
          nodes.push_back(t);
          // Marking the nearest opener is enough, since each older one was marked when its
          // successor was pushed.
          if (!brackets.empty()) brackets.back().bracket_after = true;
          brackets.push_back({nodes.size() - 1, i, image, true, false, last_delim});
          i += image ? 2 : 1;
          break;
        }
        case ']': close_bracket(i); break;
        case '<': {
          // Autolinks are tried before tags. If neither fits, the `<` is plain text.
          if (const auto al = scan_autolink(s, i)) {
            const std::string_view body = s.substr(i + 1, al->end - i - 2);
            // No backslash escapes in an autolink; entities still count.
            std::string dest = al->email ? "mailto:" : "";
            for (std::size_t k = 0; k < body.size();) {
              const std::size_t used = body[k] == '&' ? decode_entity(body, k, dest) : 0;
              if (used == 0) dest.push_back(body[k++]);
              else k += used;
            }
            node_with_text(NK::LinkOpen, i, al->end, dest);
            // The visible text is the address as written.
            Node t{NK::Text};
            t.t_off = i + 1;
            t.t_len = body.size();
            t.sealed = true;
            nodes.push_back(t);
            Node cl{NK::LinkClose};
            cl.a = i;
            cl.b = al->end;
            nodes.push_back(cl);
            i = al->end;
          } else if (const auto h = scan_inline_html(s, i, html)) {
            Node hn{NK::Html};
            hn.a = i;
            hn.b = *h;
            nodes.push_back(hn);
            i = *h;
          } else {
            add_text(s.substr(i, 1));
            ++i;
          }
          break;
        }
        case '&': {
          std::string decoded;
          const std::size_t used = decode_entity(s, i, decoded);
          // Zero bytes used means no valid entity, so the ampersand is literal.
          if (used == 0) {
            add_text(s.substr(i, 1));
            ++i;
          } else {
            add_text(decoded);
            i += used;
          }
          break;
        }
        default:
          add_text(s.substr(i, 1));
          ++i;
          break;
      }
    }
    // Pairs the delimiters left outside links, once the whole leaf has been read.
    process_emphasis(-1);
  }
};

InlineParser::InlineParser(std::string_view text, const Options& options, const BlockList& blocks)
    : text_(text), options_(options), blocks_(blocks), state_(std::make_unique<State>(options, blocks)) {}
InlineParser::~InlineParser() = default;

// Appends one leaf's events to out and copies their strings into arena, so the working buffers can
// be reused for the next leaf. An empty leaf adds nothing.
void InlineParser::run(const Leaf& leaf, std::vector<Pending>& out, std::string& arena) {
  // The content lines joined by line feeds. When they already stand so in
  // the source (no markers or indentation between them) they are read in
  // place; otherwise they are copied, remembering where each line came from.
  map_.clear();
  if (leaf.seg_begin == leaf.seg_end) return;
  bool in_place = true;
  for (std::size_t k = leaf.seg_begin + 1; k < leaf.seg_end && in_place; ++k) {
    const Seg& prev = blocks_.segs[k - 1];
    // The order of the tests matters: a segment starting at prev.end + 1 is what shows that
    // prev.end lies inside the text.
    in_place = blocks_.segs[k].start == prev.end + 1 && text_[prev.end] == '\n';
  }
  std::string_view content;
  if (in_place) {
    const std::size_t a = blocks_.segs[leaf.seg_begin].start;
    content = text_.substr(a, blocks_.segs[leaf.seg_end - 1].end - a);
    map_.emplace_back(0, a);
  } else {
    content_.clear();
    for (std::size_t k = leaf.seg_begin; k < leaf.seg_end; ++k) {
      const Seg& seg = blocks_.segs[k];
      if (k > leaf.seg_begin) content_.push_back('\n');
      // One pair per line, content offset to source offset. For the quote `> a`, `> b` the content
      // is `a`, line feed, `b`, and the pairs are (0, 2) and (2, 6).
      map_.emplace_back(content_.size(), seg.start);
      content_.append(text_.substr(seg.start, seg.end - seg.start));
    }
    content = content_;
  }
  while (!content.empty() && (content.back() == ' ' || content.back() == '\t')) content.remove_suffix(1);
  if (content.empty()) return;

  State& st = *state_;
  st.reset(content);
  st.run();
  // When false, text is still reported inside links and images, tracked by link_depth, which
  // counts both because they nest.
  const bool all_text = options_.text_everywhere || leaf.kind == LeafKind::Heading;
  int link_depth = 0;

  // Finds the last line starting at or before c and adds the distance into it. The first pair has
  // offset 0, so stepping back from upper_bound is valid. In the quote above, offset 2 gives 6.
  auto src = [&](std::size_t c) {
    auto it = std::upper_bound(map_.begin(), map_.end(), c,
                               [](std::size_t v, const std::pair<std::size_t, std::size_t>& m) { return v < m.first; });
    --it;
    return it->second + (c - it->first);
  };
  // Maps an end through the byte before it, so that a range ending at a line start doesn't take in
  // the next line's markers. In the same quote an end of 2 gives 4, not 6.
  auto src_end = [&](std::size_t c) { return c == 0 ? src(0) : src(c - 1) + 1; };
  auto push_text = [&](std::string_view t) {
    if (t.empty()) return;
    // Merging needs the previous text to be the tail of the arena. This is where pieces split by
    // escapes, entities or matched delimiters become one event.
    if (!out.empty() && out.back().kind == EventKind::Text && out.back().from_arena &&
        out.back().text_off + out.back().text_len == arena.size()) {
      arena.append(t);
      out.back().text_len += t.size();
      return;
    }
    Pending p;
    p.kind = EventKind::Text;
    p.from_arena = true;
    p.text_off = arena.size();
    p.text_len = t.size();
    arena.append(t);
    out.push_back(p);
  };
  auto push = [&](EventKind kind, const Node& nd, bool with_text) {
    Pending p;
    p.kind = kind;
    p.start = src(nd.a);
    p.end = src_end(nd.b);
    if (with_text) {
      p.from_arena = true;
      p.text_off = arena.size();
      p.text_len = nd.t_len;
      arena.append(st.text_of(nd));
    }
    out.push_back(p);
  };
  // A link or image: the destination, then its title from the same buffer.
  auto push_link = [&](EventKind kind, const Node& nd) {
    push(kind, nd, true);
    if (nd.count > 0 && nd.in_tbuf) {
      Pending& p = out.back();
      p.extra_off = arena.size();
      p.extra_len = nd.count;
      arena.append(st.title_of(nd));
    }
  };
  for (const Node& nd : st.nodes) {
    switch (nd.kind) {
      case NK::Text:
        if (all_text || link_depth > 0) push_text(st.text_of(nd));
        break;
      case NK::Delim:
        // Prints the characters that found no partner: `**a*` uses one from each side and leaves a
        // single `*` before the `a`.
        if (nd.count > 0 && (all_text || link_depth > 0)) {
          const std::string run(nd.count, nd.ch);
          push_text(run);
        }
        break;
      case NK::Code: push(EventKind::Code, nd, true); break;
      case NK::Math: push(EventKind::InlineMath, nd, true); break;
      case NK::DisplayMath: push(EventKind::DisplayMath, nd, true); break;
      case NK::Html: push(EventKind::Html, nd, false); break;
      case NK::LinkOpen:
        ++link_depth;
        push_link(EventKind::LinkStart, nd);
        break;
      case NK::ImageOpen:
        ++link_depth;
        push_link(EventKind::ImageStart, nd);
        break;
      case NK::LinkClose:
        --link_depth;
        push(EventKind::LinkEnd, nd, false);
        break;
      case NK::ImageClose:
        --link_depth;
        push(EventKind::ImageEnd, nd, false);
        break;
      case NK::Soft: {
        Pending p;
        p.kind = EventKind::SoftBreak;
        out.push_back(p);
        break;
      }
      case NK::Hard: {
        Pending p;
        p.kind = EventKind::HardBreak;
        out.push_back(p);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------

struct Parser::Impl {
  // A view, so the caller must keep the text alive while the parser is in use.
  std::string_view text;
  Options options;
  BlockList blocks;
  InlineParser inlines;
  std::vector<Pending> queue;
  std::size_t qpos = 0;
  std::size_t leaf = 0;
  std::string arena;

  BlockBuilder builder;

  // options and blocks are declared before inlines, which binds references to them; that order
  // must be kept.
  Impl(std::string_view t, Options o) : text(t), options(o), inlines(t, options, blocks) { reset(t, o); }

  void reset(std::string_view t, Options o) {
    text = t;
    options = o;
    inlines.set_text(t);
    queue.clear();
    qpos = 0;
    leaf = 0;
    arena.clear();
    builder.build(text, options, blocks);
  }

  // The content lines after the raw info string, and the info string with
  // its escapes and entities resolved. Content that is one range of the
  // text, line feed included, is not copied.
  void code_block(const Leaf& lf) {
    Pending p;
    p.kind = EventKind::CodeBlock;
    p.start = lf.start;
    p.end = lf.end;
    // The first entry of the leaf's range is the info string, so two entries mean one stretch of
    // content. It can be taken from the source only if nothing has to be inserted before it and a
    // line feed really follows.
    if (lf.seg_end == lf.seg_begin + 2 && blocks.code[lf.seg_begin + 1].spaces == 0 &&
        blocks.code[lf.seg_begin + 1].end < text.size() && text[blocks.code[lf.seg_begin + 1].end] == '\n') {
      const CodeLine& line = blocks.code[lf.seg_begin + 1];
      p.from_source = true;
      p.text_off = line.start;
      p.text_len = line.end + 1 - line.start;
    } else {
      p.from_arena = true;
      p.text_off = arena.size();
      for (std::size_t k = lf.seg_begin + 1; k < lf.seg_end; ++k) {
        const CodeLine& line = blocks.code[k];
        arena.append(line.spaces, ' ');
        arena.append(text.substr(line.start, line.end - line.start));
        // Also ends the last line with a line feed when the source stops without one.
        arena.push_back('\n');
      }
      p.text_len = arena.size() - p.text_off;
    }
    const CodeLine& info = blocks.code[lf.seg_begin];
    if (info.end > info.start) {
      // The info string follows the content in the arena, so its offset is taken after the content
      // has been added.
      p.extra_off = arena.size();
      append_unescaped(arena, text.substr(info.start, info.end - info.start));
      p.extra_len = arena.size() - p.extra_off;
    }
    queue.push_back(p);
  }

  // Reads leaves until one yields an event, so an empty queue afterwards means the text is
  // finished. Clearing the arena is what ends the life of the views handed out earlier.
  void fill() {
    queue.clear();
    qpos = 0;
    arena.clear();
    while (queue.empty() && leaf < blocks.leaves.size()) {
      const Leaf& lf = blocks.leaves[leaf++];
      auto block_event = [&](EventKind kind, std::size_t a, std::size_t b) {
        Pending p;
        p.kind = kind;
        p.start = a;
        p.end = b;
        p.level = lf.level;
        queue.push_back(p);
      };
      // The marker is queued before the content of its leaf. A negative task means no box, and 1 a
      // checked one; the box is three bytes long.
      if (lf.task >= 0) {
        Pending p;
        p.kind = EventKind::TaskMarker;
        p.checked = lf.task == 1;
        p.start = lf.task_pos;
        p.end = lf.task_pos + 3;
        queue.push_back(p);
      }
      switch (lf.kind) {
        case LeafKind::Paragraph:
        case LeafKind::Inline: inlines.run(lf, queue, arena); break;
        case LeafKind::Heading:
          block_event(EventKind::HeadingStart, lf.start, lf.end);
          inlines.run(lf, queue, arena);
          block_event(EventKind::HeadingEnd, lf.start, lf.end);
          break;
        case LeafKind::CodeBlock: code_block(lf); break;
        case LeafKind::Html:
          for (std::size_t k = lf.seg_begin; k < lf.seg_end; ++k) {
            block_event(EventKind::Html, blocks.segs[k].start, blocks.segs[k].end);
          }
          break;
      }
    }
  }
};

Parser::Parser(std::string_view text, Options options) : impl_(std::make_unique<Impl>(text, options)) {}
void Parser::reset(std::string_view text, Options options) { impl_->reset(text, options); }
const std::vector<Definition>& Parser::definitions() const { return impl_->blocks.definitions; }
// Defined here because destroying the unique_ptr needs the complete Impl.
Parser::~Parser() = default;

// Refills once the queue is used up. After the last leaf it keeps returning false and leaves out
// untouched.
bool Parser::next(Event& out) {
  if (impl_->qpos >= impl_->queue.size()) {
    impl_->fill();
    if (impl_->queue.empty()) return false;
  }
  const Pending& p = impl_->queue[impl_->qpos++];
  // Taken after any refill, since filling can move the arena's buffer.
  const char* arena = impl_->arena.data();
  out.kind = p.kind;
  out.level = p.level;
  out.checked = p.checked;
  out.start = p.start;
  out.end = p.end;
  if (p.from_arena) out.text = std::string_view(arena + p.text_off, p.text_len);
  else if (p.from_source) out.text = impl_->text.substr(p.text_off, p.text_len);
  else out.text = {};
  // Cleared on each call, so a reused Event doesn't carry over the title or info of the one
  // before.
  out.title = {};
  out.info = {};
  if (p.extra_len > 0) {
    const std::string_view extra(arena + p.extra_off, p.extra_len);
    if (p.kind == EventKind::CodeBlock) out.info = extra;
    else out.title = extra;
  }
  return true;
}

}  // namespace markdown::cm
