// `syntax::parse::State`: highlighting a text line by line with one grammar
// of a linked `grammar::Set`. Each line (valid UTF-8, with its newline) gives
// the scope changes in it as `Op`s; the scope stack carries over to the next
// line. A state belongs to one thread; the set it reads must outlive it.
//
// Hostile grammars are bounded: every search runs under Oniguruma's retry
// limits, a line may take at most `max_steps(line)` matches, the context
// stack at most `kMaxStack` frames, and an optional deadline ends the work.
// A zero-width match that changes no context moves on by one character.
// Passing a bound is a parse error whose message names it; the state is then
// not to be used further.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/grammar.hpp"

struct re_registers;  // Oniguruma's match region

namespace syntax::parse {

inline constexpr std::size_t kMaxStack = 512;

inline std::size_t max_steps(std::string_view line) { return 1024 + 4 * line.size(); }

struct Op {
  std::uint32_t pos;          // byte offset in the line
  const std::string* scope;   // the scope pushed; null for a pop
};

class State {
 public:
  State(const grammar::Set& set, const grammar::Grammar& g);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void set_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  // Appends this line's scope changes to `ops`.
  std::expected<void, std::string> parse_line(std::string_view line, std::vector<Op>& ops);

  std::size_t depth() const { return stack_.size(); }

 private:
  struct Frame {
    const grammar::Context* context;
    const grammar::Rule* embed;  // the rule that embedded this frame, or null
    std::uint32_t meta = 0;      // scopes this frame holds on the stack
    std::uint32_t content = 0;
  };
  struct Cached;
  struct Found {
    const grammar::Rule* rule;
    bool escape;  // the escape of the embed at `embed_frame`
    std::size_t embed_frame;
    std::size_t start, end;
    const void* region;
  };

  std::expected<std::optional<Found>, std::string> best_match(std::string_view line, std::size_t pos);
  const Cached* still_found(int regex, std::size_t pos) const;
  std::expected<const Cached*, std::string> search(int regex, std::string_view line, std::size_t pos, std::size_t last);
  std::expected<void, std::string> push_frame(const grammar::Context* c, const grammar::Rule* embed, std::size_t pos);
  void push_scope(std::size_t pos, const std::string* scope);
  void pop_scopes(std::size_t pos, std::uint32_t n);
  void pop_frames(std::size_t pos, std::size_t keep);
  void scope_match(const grammar::Rule& rule, const grammar::Scopes& scopes,
                   const std::vector<grammar::Capture>& captures, const ::re_registers* region, std::size_t s,
                   std::size_t e);

  const grammar::Set& set_;
  std::vector<Frame> stack_;
  std::vector<Cached*> cache_;
  std::uint64_t line_serial_ = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::vector<Op>* ops_ = nullptr;
  std::uint32_t open_ = 0;  // scopes on the stack
  const std::string* base_scope_ = nullptr;
  std::vector<std::pair<std::size_t, std::uint32_t>> open_pieces_;
  struct Piece {
    std::size_t begin, end;
    const grammar::Scopes* scopes;
  };
  std::vector<Piece> pieces_;
};

// Convenience for tests and tools: the scopes over each byte range of a text,
// as (begin, end, "scope scope ...") spans, or the first parse error.
struct Span {
  std::size_t begin, end;
  std::string scopes;
  friend bool operator==(const Span&, const Span&) = default;
};
std::expected<std::vector<Span>, std::string> highlight(const grammar::Set& set, const grammar::Grammar& g,
                                                        std::string_view text);

// Splits a text into lines that keep their newline; text after the last
// newline is a last line.
std::vector<std::string_view> lines(std::string_view text);

}  // namespace syntax::parse
