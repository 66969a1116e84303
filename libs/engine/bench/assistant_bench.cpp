// Chat transcripts: an append to a part of 8 MiB, listing 1,000 sessions of
// ten parts each, and reading a transcript of 8 MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engine/vault/session.hpp"

namespace {

namespace fs = std::filesystem;
namespace chat = engine::ai::assistant_chat;
using engine::vault::session::Session;

struct Vault {
  fs::path root;
  std::optional<Session> session;
  explicit Vault(const std::string& name) {
    root = fs::temp_directory_path() / fmt::format("vt-chat-bench-{}-{}", name, ::getpid());
    fs::remove_all(root);
    fs::create_directories(root / ".vellumtide/chat");
  }
  // With a worker per core, as the program opens its sessions.
  void open() {
    auto s = Session::open_with(root, {}, 0);
    if (s) session.emplace(std::move(*s));
  }
  ~Vault() {
    session.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void write(const std::string& file, const std::string& bytes) const {
    std::ofstream(root / ".vellumtide/chat" / file, std::ios::binary) << bytes;
  }
  // The same, on the disk before it returns: as a part is after the append
  // that wrote it, so that an append is not charged with flushing its set-up.
  void write_durably(const std::string& file, const std::string& bytes) const {
    write(file, bytes);
    const int fd = ::open((root / ".vellumtide/chat" / file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
};

std::string line(std::string_view role, std::size_t text_bytes) {
  return fmt::format(R"({{"role":"{}","text":"{}","ts":1}})", role, std::string(text_bytes, 'w')) + "\n";
}

// A part of 8 MiB less room for one more short line.
std::string full_part(std::size_t room) {
  std::string out;
  const std::string l = line("agent", 1000);
  while (out.size() + l.size() + room < chat::kMaxPartBytes) out += l;
  return out;
}

void BM_ChatAppendToAFullPart(benchmark::State& state) {
  Vault v("append");
  const std::string base = full_part(4096);
  v.write("s.jsonl", base);
  v.open();
  if (!v.session) return state.SkipWithError("cannot open");
  const chat::ChatLine l{chat::ChatRole::User, "hello", 1, std::nullopt};
  for (auto _ : state) {
    state.PauseTiming();
    v.write_durably("s.jsonl", base);
    state.ResumeTiming();
    auto ok = v.session->chat_append("s", l);
    if (!ok) return state.SkipWithError(ok.error().message().c_str());
  }
  state.counters["part_MB"] = static_cast<double>(base.size()) / 1e6;
}

void BM_ChatList1000SessionsOf10Parts(benchmark::State& state) {
  Vault v("list");
  const std::string part = line("agent", 200) + line("user", 200) + line("agent", 2000);
  for (int i = 0; i < 1000; ++i) {
    v.write(fmt::format("s{}.jsonl", i), part);
    for (int n = 2; n <= 10; ++n) v.write(fmt::format("s{}-{}.jsonl", i, n), part);
  }
  v.open();
  if (!v.session) return state.SkipWithError("cannot open");
  for (auto _ : state) {
    auto rows = v.session->chat_list();
    if (!rows || rows->size() != 1000) return state.SkipWithError("list failed");
    benchmark::DoNotOptimize(rows);
  }
}

void BM_ChatRead8MiB(benchmark::State& state) {
  Vault v("read");
  const std::string part = full_part(0);
  v.write("r.jsonl", part);
  v.open();
  if (!v.session) return state.SkipWithError("cannot open");
  for (auto _ : state) {
    auto lines = v.session->chat_read("r");
    if (!lines) return state.SkipWithError(lines.error().message().c_str());
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(part.size()));
}

}  // namespace

BENCHMARK(BM_ChatAppendToAFullPart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatList1000SessionsOf10Parts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatRead8MiB)->Unit(benchmark::kMillisecond);
