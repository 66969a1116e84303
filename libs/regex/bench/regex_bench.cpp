// A model of the session's regular-expression search, for the regex engine's
// own cost: each line of every note matched on its own with at most 50
// matches per line, with the notes held in memory, and read from their
// files. The session's own search (which also builds snippets and ranks)
// is BM_Query/RegexSearch of the engine's suite, over the same patterns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "regex/regex.hpp"

namespace {

const std::vector<std::filesystem::path>& note_paths() {
  static const std::vector<std::filesystem::path> found = [] {
    std::vector<std::filesystem::path> out;
    const char* root = std::getenv("VT_BENCH_VAULTS");
    if (root == nullptr) return out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / "10000", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory() && it->path().filename().string().starts_with(".")) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && it->path().extension() == ".md") out.push_back(it->path());
    }
    return out;
  }();
  return found;
}

const std::vector<std::string>& notes() {
  static const std::vector<std::string> loaded = [] {
    std::vector<std::string> out;
    const char* root = std::getenv("VT_BENCH_VAULTS");
    if (root == nullptr) return out;
    const std::filesystem::path vault = std::filesystem::path(root) / "10000";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(vault, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory() && it->path().filename().string().starts_with(".")) {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file() || it->path().extension() != ".md") continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream buf;
      buf << in.rdbuf();
      out.push_back(std::move(buf).str());
    }
    return out;
  }();
  return loaded;
}

struct Pattern {
  const char* text;
  bool ignore_case;
};

const Pattern kPatterns[] = {
    {"meeting", false},          {"meeting", true},       {"meeting|project", true},
    {"\\bta\\w+ri\\b", true},   {"ANANDA", true},        {"\\d{4}-\\d{2}-\\d{2}", false},
    {"\\w+", true},           {"(?:^|\\s)#\\w+", true},
};

// Matches in a note's text, line by line as the vault search runs the
// pattern (a CR before the LF is not part of the line).
std::size_t matches_in(const regex::Regex& re, std::string_view text) {
  std::size_t found = 0;
  while (true) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto r = re.ranges(line, 50)) found += r->size();
    if (nl == std::string_view::npos) return found;
    text.remove_prefix(nl + 1);
  }
}

void BM_ModelOfRegexSearch_InMemory(benchmark::State& state) {
  const Pattern& p = kPatterns[state.range(0)];
  const auto& all = notes();
  if (all.empty()) {
    state.SkipWithError("VT_BENCH_VAULTS/10000 holds no notes");
    return;
  }
  auto re = regex::Regex::compile(p.text, p.ignore_case);
  if (!re) {
    state.SkipWithError(re.error().message().c_str());
    return;
  }
  std::size_t matches = 0;
  std::size_t matching_notes = 0;
  for (auto _ : state) {
    matches = 0;
    matching_notes = 0;
    for (const std::string& note : all) {
      if (note.size() > (1u << 20)) continue;
      const std::size_t in_note = matches_in(*re, note);
      matches += in_note;
      matching_notes += in_note > 0;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetLabel(std::string(p.text) + (p.ignore_case ? " (ignore case)" : ""));
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["notes"] = static_cast<double>(matching_notes);
}

BENCHMARK(BM_ModelOfRegexSearch_InMemory)->DenseRange(0, std::size(kPatterns) - 1)->Unit(benchmark::kMillisecond);

// The same search with every note read from its file first, as a search
// of the vault on disk does it.
void BM_ModelOfRegexSearch_FromFiles(benchmark::State& state) {
  const Pattern& p = kPatterns[state.range(0)];
  const auto& paths = note_paths();
  if (paths.empty()) {
    state.SkipWithError("VT_BENCH_VAULTS/10000 holds no notes");
    return;
  }
  auto re = regex::Regex::compile(p.text, p.ignore_case);
  if (!re) {
    state.SkipWithError(re.error().message().c_str());
    return;
  }
  std::string buf;
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const auto& path : paths) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      if (::fstat(fd, &st) != 0 || st.st_size > (1 << 20)) {
        ::close(fd);
        continue;
      }
      buf.resize(static_cast<std::size_t>(st.st_size));
      const ssize_t got = ::read(fd, buf.data(), buf.size());
      ::close(fd);
      if (got < 0) continue;
      buf.resize(static_cast<std::size_t>(got));
      matches += matches_in(*re, buf);
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetLabel(std::string(p.text) + (p.ignore_case ? " (ignore case)" : ""));
  state.counters["matches"] = static_cast<double>(matches);
}

BENCHMARK(BM_ModelOfRegexSearch_FromFiles)->DenseRange(0, std::size(kPatterns) - 1)->Unit(benchmark::kMillisecond);

void BM_Compile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(regex::Regex::compile("\\bta\\w+ri\\b|(?:meet|project)s?", true));
}
BENCHMARK(BM_Compile);

}  // namespace
