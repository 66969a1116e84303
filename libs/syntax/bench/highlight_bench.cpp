// Highlighting speed of the own grammars, the bound on a pathological
// grammar's sample check, and the cost of building the grammar set and
// answering a fence label.
#include <benchmark/benchmark.h>

#include <string>

#include "syntax/grammar.hpp"
#include "syntax/load.hpp"
#include "syntax/own.hpp"
#include "syntax/parse.hpp"
#include "syntax/suggest.hpp"
#include "syntax/validate.hpp"

namespace {

// Registers benchmarks that prepare their inputs before the state loop, so that only the loop body
// is timed, and pass results to DoNotOptimize so the work is not optimised away. The two
// highlighting cases share one helper that links a single grammar and parses a repeated snippet;
// the others call the check, build and lookup functions directly.
constexpr std::size_t kMiB = 1 << 20;

const char* const kToml = R"(# A service configuration
[server]
host = "example.org"   # where it listens
ports = [ 8001, 8002, 8003 ]
timeout = 3.5e1
started = 1979-05-27T07:32:00-08:00
enabled = true

[[server.routes]]
path = '/api/v1/items'
limits = { burst = 0x20, rate = 1_000, owner = "ops" }
notes = """
Routes are matched \
in order."""
)";

const char* const kTypeScript = R"(// A small module
import { readFile } from "fs";

export interface Entry<T> extends Base {
  name: string;
  size: number;
}

/* Walks a tree and yields every entry. */
export async function* walk(root: Entry<Node>, depth = 0x10): AsyncGenerator<Entry> {
  const seen = new Set<string>();
  for (const child of root.children) {
    if (seen.has(child.name) || depth <= 0) { continue; }
    yield { ...child, label: `${child.name} (${child.size / 1024} KiB)` };
  }
  return undefined;
}
)";

// Appends whole copies, so the result may pass kMiB by less than one piece. The piece must not be
// empty, or the loop would never end.
std::string about_one_mib(const char* piece) {
  std::string out;
  while (out.size() < kMiB) out += piece;
  return out;
}

void highlight(benchmark::State& state, std::string_view grammar_text, const char* piece) {
  auto g = syntax::grammar::compile(grammar_text);
  syntax::grammar::Set set;
  set.add(std::move(*g));
  (void)set.link(true);
  const std::string text = about_one_mib(piece);
  // The lines are views into text, which must stay alive and unchanged while they are parsed.
  const auto lines = syntax::parse::lines(text);
  std::vector<syntax::parse::Op> ops;
  for (auto _ : state) {
    // Scopes carry over between lines, so each pass needs a new parser to start from the same
    // state.
    syntax::parse::State parser(set, set.grammars().front());
    std::size_t count = 0;
    for (auto line : lines) {
      // parse_line appends, so without clearing, count would include earlier lines' operations
      // again.
      ops.clear();
      if (!parser.parse_line(line, ops)) state.SkipWithError("parse error");
      count += ops.size();
    }
    benchmark::DoNotOptimize(count);
  }
  // Uses the real text size, which can exceed 1 MiB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_HighlightToml1MiB(benchmark::State& state) { highlight(state, syntax::own::toml(), kToml); }
void BM_HighlightTypeScript1MiB(benchmark::State& state) { highlight(state, syntax::own::typescript(), kTypeScript); }

// Nested quantifiers over a 64 KiB sample: the check must end within its budget.
void BM_SampleCheckPathological64KiB(benchmark::State& state) {
  // A run of a's splits between a and aa in many ways (aaa alone has three), and with no b in the
  // sample every split fails.
  const std::string grammar = "scope: source.p\ncontexts:\n  main:\n    - match: '(a|aa)+(b+)+c'\n";
  // Each line is 63 a's and a newline, 64 bytes, so 1024 lines make exactly 65536.
  std::string sample;
  while (sample.size() < 65536) sample += std::string(63, 'a') + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(syntax::validate::check_grammar(grammar, sample));
}

void BM_BuildGrammarSet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(syntax::load::build({}, 0));
}

// The call ahead of the loop gets any first-use build of the current set out of the timing.
void BM_FindAndSuggest(benchmark::State& state) {
  (void)syntax::load::current();
  for (auto _ : state) {
    benchmark::DoNotOptimize(syntax::load::current()->find("pyhton"));
    benchmark::DoNotOptimize(syntax::suggest::suggest_language("pyhton"));
  }
}

BENCHMARK(BM_HighlightToml1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighlightTypeScript1MiB)->Unit(benchmark::kMillisecond);
// A fixed count of three replaces the library's own choice of iterations.
BENCHMARK(BM_SampleCheckPathological64KiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildGrammarSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAndSuggest)->Unit(benchmark::kMicrosecond);

}  // namespace
