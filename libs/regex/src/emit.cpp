/*
 * Lays a parse tree out as a flat instruction list in pattern order. The node walk recurses and
 * hands alternations and repeats to helpers that recurse back into it, while a single append
 * function enforces the instruction limit. A branch target is unknown until the code it skips
 * exists, so the helpers append placeholders and fill them in by index afterwards. On an error the
 * instructions appended so far stay in the vector.
 */
#include "emit.hpp"

#include "regex/regex.hpp"

namespace regex::program {

using parse::Node;

// The size is tested before the append, so the highest index handed out is kMaxInstructions - 1.
std::expected<std::size_t, Error> push(std::vector<Inst>& program, Inst inst) {
  if (program.size() >= kMaxInstructions) return std::unexpected(Error::too_large());
  program.push_back(std::move(inst));
  return program.size() - 1;
}

namespace {

std::expected<void, Error> emit_repeat(std::vector<Inst>& program, const Node& node) {
  const Node& inner = node.children.front();
  const bool greedy = node.flag;
  for (std::size_t i = 0; i < node.min; ++i) {
    const std::size_t before = program.size();
    if (auto r = emit(program, inner); !r) return r;
    // Copies of code-free content are all code-free; skipping the rest keeps
    // nested repeats of empty groups from multiplying work without bound.
    if (program.size() == before) break;
  }
  // The body starts right after its split. A greedy repeat tries it first; a lazy one swaps the
  // pair and tries leaving first.
  auto patch = [&](std::size_t split, std::size_t end) {
    program[split] = greedy ? Split{split + 1, end} : Split{end, split + 1};
  };
  if (node.max) {
    std::vector<std::size_t> splits;
    // Each optional copy gets its own split, and all of them leave to one common end: a{1,3}
    // placed from index 1 gives Char, Split{3,6}, Char, Split{5,6}, Char.
    for (std::size_t i = node.min; i < *node.max; ++i) {
      auto s = push(program, Split{0, 0});
      if (!s) return std::unexpected(s.error());
      splits.push_back(*s);
      if (auto r = emit(program, inner); !r) return r;
    }
    for (std::size_t s : splits) patch(s, program.size());
    return {};
  }
  // With no upper bound the body loops back to its split: a* from index 1 gives Split{2,4}, Char,
  // Jmp{1}.
  auto loop = push(program, Split{0, 0});
  if (!loop) return std::unexpected(loop.error());
  if (auto r = emit(program, inner); !r) return r;
  if (auto j = push(program, Jmp{*loop}); !j) return std::unexpected(j.error());
  patch(*loop, program.size());
  return {};
}

// Earlier branches are tried first. For a|b|c from index 1 the splits are Split{2,4} and
// Split{5,7}, and both jumps go to 8, just past the last branch.
std::expected<void, Error> emit_alternation(std::vector<Inst>& program, const Node& node) {
  std::vector<std::size_t> jumps;
  const std::size_t n = node.children.size();
  for (std::size_t b = 0; b < n; ++b) {
    if (b + 1 == n) {
      if (auto r = emit(program, node.children[b]); !r) return r;
      break;
    }
    auto split = push(program, Split{0, 0});
    if (!split) return std::unexpected(split.error());
    if (auto r = emit(program, node.children[b]); !r) return r;
    auto jump = push(program, Jmp{0});
    if (!jump) return std::unexpected(jump.error());
    jumps.push_back(*jump);
    program[*split] = Split{*split + 1, program.size()};
  }
  for (std::size_t j : jumps) program[j] = Jmp{program.size()};
  return {};
}

std::expected<void, Error> emit_one(std::vector<Inst>& program, Inst inst) {
  if (auto r = push(program, std::move(inst)); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace

std::expected<void, Error> emit(std::vector<Inst>& program, const Node& node) {
  switch (node.kind) {
    case Node::Kind::Empty: return {};
    case Node::Kind::Char: return emit_one(program, Char{node.ch});
    case Node::Kind::Any: return emit_one(program, Any{});
    case Node::Kind::Class: return emit_one(program, Class{node.items, node.flag});
    case Node::Kind::Start: return emit_one(program, Start{});
    case Node::Kind::End: return emit_one(program, End{});
    case Node::Kind::WordBoundary: return emit_one(program, WordBoundary{node.flag});
    case Node::Kind::Group:
      if (!node.flag) return emit(program, node.children.front());
      // Slots 0 and 1 belong to the whole match, so group 1 saves into 2 and 3.
      if (auto r = emit_one(program, Save{2 * node.index}); !r) return r;
      if (auto r = emit(program, node.children.front()); !r) return r;
      return emit_one(program, Save{2 * node.index + 1});
    case Node::Kind::Concat:
      for (const Node& child : node.children)
        if (auto r = emit(program, child); !r) return r;
      return {};
    case Node::Kind::Alternation: return emit_alternation(program, node);
    case Node::Kind::Repeat: return emit_repeat(program, node);
  }
  return {};
}

}  // namespace regex::program
