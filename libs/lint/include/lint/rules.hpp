// The twelve rules of the linter: the fixed catalogue, the sink every rule
// reports through, and the run that applies the rules that are on.
//
// The sink holds at most 2000 issues; later ones are dropped silently, so no
// note makes a check grow without bound. Every rule is one bounded pass over
// the scanned lines; none fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/context.hpp"
#include "lint/model.hpp"
#include "lint/scan.hpp"

namespace lint::rules {

inline constexpr std::size_t kMaxIssues = 2000;

struct RuleInfo {
  std::string_view id;
  std::string_view title;
  model::Severity severity;
  bool safe_fix;
};

// The catalogue, in its fixed order.
const std::array<RuleInfo, 12>& catalogue();
std::vector<RuleInfo> rules();

class Sink {
 public:
  Sink(const scan::Doc& doc, const model::Context& context) : doc_(doc), context_(context) {}

  // The only way a rule reports: severity from the catalogue and the rule
  // set, line and hash from the scanned note.
  void add(std::string_view rule, std::size_t start, std::size_t end, std::string message,
           std::optional<model::Fix> fix, std::vector<model::Fix> extra_fixes);
  bool full() const { return issues.size() >= kMaxIssues; }

  const scan::Doc& doc() const { return doc_; }
  const model::Context& context() const { return context_; }

  std::vector<model::Issue> issues;

 private:
  const scan::Doc& doc_;
  const model::Context& context_;
  std::size_t line_hint_ = 0;
};

// Runs every rule that is on, in catalogue groups, links and spelling last.
void run(Sink& sink);

}  // namespace lint::rules

namespace lint::rules::lines {

// A safe fix of one edit.
model::Fix safe_fix(std::string label, model::Edit edit);

}  // namespace lint::rules::lines
