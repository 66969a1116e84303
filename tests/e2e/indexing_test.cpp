// Indexes built on first use answer exactly as indexes built at open: every
// subcommand and every registered command, run one after another on two
// copies of a vault (one each way), gives the same exit code, standard
// output and standard error, and leaves the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"
#include "shared_data.hpp"

namespace fs = std::filesystem;

namespace {

// The text with every `"last_seen": <digits>` written as `"last_seen":<minute>`.
std::string without_minutes(std::string_view text) {
  constexpr std::string_view key = "\"last_seen\":";
  std::string out;
  std::size_t i = 0;
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, i)) {
    std::size_t end = at + key.size();
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n' || text[end] == '\r')) ++end;
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    out.append(text.substr(i, at - i));
    if (end == digits) {
      out.append(key);
      i = at + key.size();
    } else {
      out.append("\"last_seen\":<minute>");
      i = end;
    }
  }
  out.append(text.substr(i));
  return out;
}

struct Step {
  std::vector<std::string> args;
  std::optional<std::string> input = std::nullopt;
};

// One copy of the vault, with its own settings folder, run one way.
struct Side {
  explicit Side(const fs::path& source, bool at_open) : at_open(at_open) {
    fs::copy(source, dir.path() / "vault", fs::copy_options::recursive);
    fs::create_directories(config.path());
  }

  e2e::Run run(const Step& step) const {
    std::vector<std::string> args = {"--vault", (dir.path() / "vault").string()};
    args.insert(args.end(), step.args.begin(), step.args.end());
    e2e::Options options;
    options.stdin_text = step.input;
    options.env["VELLUMTIDE_CONFIG_DIR"] = config.path().string();
    if (at_open) options.env["VELLUMTIDE_INDEX_AT_OPEN"] = "1";
    e2e::Run r = e2e::cli(args, options);
    // The two copies live in different folders.
    for (std::string* text : {&r.out, &r.err}) {
      for (const std::string& root : {fs::canonical(dir.path()).string(), dir.path().string()}) {
        for (std::size_t at = text->find(root); at != std::string::npos; at = text->find(root, at)) {
          text->replace(at, root.size(), "<root>");
        }
      }
    }
    return r;
  }

  // Every file under the vault and the settings folder, by relative path;
  // a folder named by a clock reading (the trash's) shows as `<stamp>`.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const fs::path& top : {dir.path(), config.path()}) {
      for (const auto& e : fs::recursive_directory_iterator(top)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string rel = top == config.path() ? "<config>" : "";
        for (const auto& part : fs::relative(e.path(), top)) {
          std::string seg = part.string();
          if (seg.size() >= 10 && seg.find_first_not_of("0123456789") == std::string::npos) seg = "<stamp>";
          rel += "/" + seg;
        }
        out[rel] = bytes.str();
      }
    }
    // The vocabulary cache is written when the indexes are first built, and
    // so holds the notes as they were then: after the writes for the lazy
    // run, before them for the eager one.
    out.erase("/vault/.vellumtide/knowledge-vocab.json");
    // The reminder state records the minute of the last tick, and the two
    // runs may fall on either side of a minute's end.
    if (auto it = out.find("/vault/.vellumtide/calendar-reminders.json"); it != out.end()) {
      it->second = without_minutes(it->second);
    }
    return out;
  }

  bool at_open;
  e2e::TempDir dir;
  e2e::TempDir config;
};

std::string first_note(const fs::path& root) {
  std::vector<std::string> notes;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_regular_file() && rel.ends_with(".md") && rel.find("/.") == std::string::npos && !rel.starts_with(".")) {
      notes.push_back(rel);
    }
  }
  std::sort(notes.begin(), notes.end());
  return notes.empty() ? std::string("none.md") : notes.front();
}

// Every registered command id, from the program itself.
std::vector<std::string> command_ids(const Side& side) {
  auto listed = side.run({{"--json", "commands"}});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  auto doc = json::parse(listed.out, 64);
  std::vector<std::string> ids;
  if (!doc) return ids;
  const json::Value& result = (*doc)["result"];
  const json::Value& list = result.is_object() && result.contains("commands") ? result["commands"] : result;
  for (const auto& c : list) {
    if (c.is_object() && c.contains("id") && c["id"].is_string()) ids.push_back(c["id"].get<std::string>());
  }
  return ids;
}

struct Corpus {
  const char* name;
  fs::path root;
  bool every_command;  // also run every registered id with empty parameters
};

void PrintTo(const Corpus& corpus, std::ostream* os) { *os << corpus.name; }

class BothWays : public ::testing::TestWithParam<Corpus> {};

TEST_P(BothWays, SameAnswersAndSameFiles) {
  const Corpus& corpus = GetParam();
  VT_NEED_SHARED_FOLDER(corpus.root);
  Side lazy(corpus.root, false);
  Side eager(corpus.root, true);
  const std::string note = first_note(corpus.root);
  const std::string name = fs::path(note).stem().string();

  std::vector<Step> steps = {
      {{"info"}},
      {{"--json", "info"}},
      {{"search", "the", "--limit", "5"}},
      {{"search", "/th[ae]n/", "--limit", "5"}},
      {{"read", note}},
      {{"read", "no such note.md"}},
      {{"links", note}},
      {{"backlinks", note}},
      {{"backlinks", note, "--unlinked"}},
      {{"tags"}},
      {{"tags", "a"}},
      {{"template", "list"}},
      {{"template", "new", "Templates/Meeting.md", "made/From template.md"}},
      {{"template", "insert", note, "Templates/Meeting.md"}},
      {{"daily", "--date", "2026-01-02"}},
      {{"export", "whiteboard", "none.draw"}},
      {{"write", "made/Written.md", "--yes"}, std::string("A zyxwvut note linking [[") + name + "]].\n"},
      {{"append", note}, std::string("\nappended zyxwvut line\n")},
      // Indexes built after the writes hold them.
      {{"search", "zyxwvut"}},
      {{"backlinks", note}},
      {{"info"}},
      {{"run", "note.rename", R"({"from":"made/Written.md","to":"made/Moved.md"})"}},
      {{"backlinks", note}},
      {{"doctor"}},
      {{"commands"}},
      {{"help"}},
      {{"--version"}},
  };
  if (corpus.every_command) {
    for (const std::string& id : command_ids(lazy)) {
      // Their answers depend on the clock or on chance, not on the indexes.
      if (id == "note.random" || id == "note.unique" || id == "knowledge.status" || id == "knowledge.rebuild") continue;
      steps.push_back({{"run", id, "{}"}});
      steps.push_back({{"run", id, R"({"path":")" + note + R"(","query":"the"})"}});
    }
  }

  for (const Step& step : steps) {
    std::string shown;
    for (const auto& a : step.args) shown += a + " ";
    const e2e::Run a = lazy.run(step);
    const e2e::Run b = eager.run(step);
    EXPECT_EQ(a.exit_code, b.exit_code) << corpus.name << ": " << shown;
    EXPECT_EQ(a.out, b.out) << corpus.name << ": " << shown;
    EXPECT_EQ(a.err, b.err) << corpus.name << ": " << shown;
  }
  EXPECT_EQ(lazy.files(), eager.files()) << corpus.name;
}

INSTANTIATE_TEST_SUITE_P(
    Vaults, BothWays,
    ::testing::Values(Corpus{"example", fs::path(VT_SOURCE_DIR) / "examples" / "vault", true},
                      Corpus{"fixture", fs::path(VT_FIXTURES) / "basic", true},
                      Corpus{"kepano", fs::path(VT_SHARED_DIR) / "corpora" / "kepano-vault", true},
                      Corpus{"foam", fs::path(VT_SHARED_DIR) / "corpora" / "foam-docs", false},
                      Corpus{"dnd", fs::path(VT_SHARED_DIR) / "corpora" / "dnd-srd", false},
                      Corpus{"dendron", fs::path(VT_SHARED_DIR) / "corpora" / "dendron-vault", false}),
    [](const ::testing::TestParamInfo<Corpus>& info) { return std::string(info.param.name); });

}  // namespace
