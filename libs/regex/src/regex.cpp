/*
 * Compiles a pattern by running parser, emitter and plan builder in turn, and answers searches by
 * handing the resulting plan to one shared scan. Any stage that fails ends compile with its error.
 * The two search methods differ only in what they collect per match: full group positions or just
 * the outer range.
 */
#include "regex/regex.hpp"

#include "emit.hpp"
#include "exec.hpp"
#include "parse.hpp"
#include "plan.hpp"

namespace regex {

std::expected<Regex, Error> Regex::compile(std::string_view pattern, bool ignore_case) {
  if (pattern.size() > kMaxPatternBytes) return std::unexpected(Error::too_large());
  parse::Parser parser(pattern);
  auto tree = parser.parse_all();
  if (!tree) return std::unexpected(tree.error());

  Regex re;
  re.groups_ = parser.groups();
  re.ignore_case_ = ignore_case;
  // Emission appends to this same vector, so jump targets already count this instruction: `a*`
  // puts its Split at index 1 with targets 2 and 4.
  re.program_.push_back(program::Save{0});
  if (auto r = program::emit(re.program_, *tree); !r) return std::unexpected(r.error());
  // The closing pair is appended past the instruction limit on purpose.
  re.program_.push_back(program::Save{1});
  re.program_.push_back(program::Match{});
  re.plan_ = std::make_shared<const detail::Plan>(detail::build_plan(re.program_, re.groups_, ignore_case));
  return re;
}

std::expected<std::vector<exec::Match>, Error> Regex::find_all(std::string_view text, std::size_t limit) const {
  std::vector<exec::Match> out;
  auto r = detail::scan(*plan_, text, limit, true,
                        [&](std::size_t start, std::size_t end, const std::vector<std::size_t>& slots) {
                          exec::Match m;
                          m.start = start;
                          m.end = end;
                          m.groups.reserve(groups_);
                          // Group k owns slots 2k and 2k+1 and lands at index k-1 of `groups`. A
                          // pair with an unset end, or a start past its end, becomes nullopt, so
                          // later groups keep their positions.
                          for (std::size_t k = 1; k <= groups_; ++k) {
                            const std::size_t a = slots[2 * k];
                            const std::size_t b = slots[2 * k + 1];
                            constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
                            if (a != kAbsent && b != kAbsent && a <= b)
                              m.groups.emplace_back(std::pair{a, b});
                            else
                              m.groups.emplace_back(std::nullopt);
                          }
                          out.push_back(std::move(m));
                        });
  // A failed scan discards the matches already collected.
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<std::vector<ByteRange>, Error> Regex::ranges(std::string_view text, std::size_t limit) const {
  std::vector<ByteRange> out;
  auto r = detail::scan(*plan_, text, limit, false,
                        [&](std::size_t start, std::size_t end, const std::vector<std::size_t>&) {
                          out.emplace_back(start, end);
                        });
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace regex
