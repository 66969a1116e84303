// Knowledge upkeep in the session, the vocabulary cache file and the
// knowledge commands, run through the registry as the front ends do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "command_runner.hpp"
#include "engine/vault/session.hpp"
#include "vault_fixture.hpp"

namespace {

using engine::vault::session::Session;
using fixture::Runner;
using fixture::TempVault;
using json::Value;

// Relative to the vault's root, as the TempVault helpers expect.
constexpr const char* kCache = ".vellumtide/knowledge-vocab.json";

// Returns the path of each passage found. Sorting removes the ranking, so the tests can compare
// what is found without fixing the scores; a note with two matching passages would be listed
// twice.
std::vector<std::string> found_paths(Runner& run, const std::string& query) {
  std::vector<std::string> out;
  const Value found = run.ok("knowledge.search", {{"query", query}});
  for (const auto& p : found["passages"]) out.push_back(p["path"]);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(KnowledgeUpkeep, WritesRenamesAndDeletesAreFollowed) {
  TempVault v;
  v.write("a.md", "# Garden\nTomatoes need sunlight.\n");
  v.write("Archive/old.md", "tomatoes archived");
  // 4194305 bytes is one more than 4 MiB. The word at the end would be found if the note were
  // indexed.
  v.write("big.md", std::string(4194305, 'x') + " tomatoes");
  auto s = v.open();
  Runner run(s);
  // `tomato` finds `Tomatoes`, so case and word endings do not matter.
  EXPECT_EQ(found_paths(run, "tomato"), (std::vector<std::string>{"Archive/old.md", "a.md"}));

  // A changed copy goes through `set_config`, which drops the excluded notes from the index at
  // once, with no rebuild.
  auto cfg = s.config;
  cfg.knowledge.excluded = {"Archive"};
  ASSERT_TRUE(s.set_config(cfg));
  EXPECT_EQ(found_paths(run, "tomato"), (std::vector<std::string>{"a.md"}));
  // The big note is out of the knowledge index, the others are in.
  EXPECT_EQ(run.ok("knowledge.status")["notes"], 1);

  ASSERT_TRUE(s.write_note("a.md", "Cucumbers instead."));
  // Writing a note replaces its passages, so words of the old text no longer find it.
  EXPECT_TRUE(found_paths(run, "tomato").empty());
  EXPECT_EQ(found_paths(run, "cucumber"), (std::vector<std::string>{"a.md"}));
  ASSERT_TRUE(s.create_note("b.md", "more cucumbers"));
  ASSERT_TRUE(s.rename_note("a.md", "Veg/c.md", true));
  // Paths sort by bytes, so the capital `V` comes before `b`.
  EXPECT_EQ(found_paths(run, "cucumber"), (std::vector<std::string>{"Veg/c.md", "b.md"}));
  ASSERT_TRUE(s.delete_note("b.md"));
  EXPECT_EQ(found_paths(run, "cucumber"), (std::vector<std::string>{"Veg/c.md"}));
  // The vocabulary and the index are kept separately but must cover the same notes after every
  // kind of change; a difference here means that one of them missed a step.
  EXPECT_EQ(s.knowledge.vocab.paths(), s.knowledge.index.paths());
  ASSERT_TRUE(s.create_note("Veg/d.md", "# Beans\nbeans and cucumbers\n"));
  // A folder rename has to move all the notes below it, both the renamed c.md and the new d.md.
  ASSERT_TRUE(s.rename_folder("Veg", "Greens", true));
  EXPECT_EQ(found_paths(run, "cucumber"), (std::vector<std::string>{"Greens/c.md", "Greens/d.md"}));
  ASSERT_TRUE(s.rename_note("Greens/c.md", "Archive/c.md", true));  // into an excluded folder
  EXPECT_EQ(found_paths(run, "cucumber"), (std::vector<std::string>{"Greens/d.md"}));
  // What the renames left is what learning every note again gives.
  const auto paths = s.knowledge.index.paths();
  // Noted before the rebuild, to be compared with what it produces.
  const auto passages = s.knowledge.index.passages("Greens/d.md");
  const auto lists = s.knowledge.vocab.lists("Greens/d.md");
  EXPECT_EQ(s.knowledge.vocab.paths(), paths);
  run.ok("knowledge.rebuild");
  EXPECT_EQ(s.knowledge.index.paths(), paths);
  EXPECT_EQ(s.knowledge.index.passages("Greens/d.md"), passages);
  EXPECT_EQ(s.knowledge.vocab.lists("Greens/d.md"), lists);
}

TEST(KnowledgeUpkeep, RebuildReportsUnreadableNotes) {
  TempVault v;
  v.write("a.md", "apples");
  v.write("b.md", "bananas");
  auto s = v.open();
  // Broken after the open, so the open learned both notes and the rebuild is the first to meet the
  // bad byte. 0xff cannot occur in valid UTF-8.
  v.write("b.md", "bad \xff bytes");
  Runner run(s);
  auto status = run.ok("knowledge.rebuild");
  // The unreadable note is left out and reported, and the rebuild still succeeds for the rest.
  EXPECT_EQ(status["notes"], 1);
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_TRUE(s.problems[0].starts_with("b.md: knowledge: ")) << s.problems[0];
}

TEST(KnowledgeUpkeep, OpenAndRebuildAreTheSameOnOneWorkerAndMany) {
  // More notes than the workers read ahead of the feed and than the feed
  // takes at once, sharing and repeating words so the vocabulary's order
  // matters; then a rebuild with an excluded folder and a note that became
  // unreadable after the open.
  TempVault v;
  const std::vector<std::string> words = {"garden", "tomato", "basil", "harvest", "compost", "seedling", "trellis",
                                          "mulch",  "pepper", "onion", "weeding", "sunlight", "watering", "soil"};
  // The text depends on `i` alone, so both runs see the same vault. For i = 7 the heading is `Plot
  // 7`, the body has 12 + 7 = 19 words, and the first three are words[49 % 14] = `mulch`, words[50
  // % 14] = `pepper` and words[53 % 14] = `sunlight`.
  for (std::size_t i = 0; i < 420; ++i) {
    std::string text = "# Plot " + std::to_string(i % 17) + "\n";
    for (std::size_t k = 0; k < 12 + i % 9; ++k) text += words[(i * 7 + k * k) % words.size()] + " ";
    text += "\n\n## Notes\n" + words[i % words.size()] + " and " + words[(i / 3) % words.size()] + "\n";
    // Every fifth note goes to Archive: 84 of the 420, leaving 336 in Plots.
    v.write((i % 5 == 0 ? "Archive/" : "Plots/") + std::to_string(i) + ".md", text);
  }
  // Writes the vocabulary, the passages of each note with their positions, and the reported
  // problems into one text, so a single comparison covers them together, order included.
  auto state = [](Session& s) {
    std::string out = s.knowledge.vocab.to_json().value_or("?") + "\n";
    for (const auto& p : s.knowledge.index.paths()) {
      for (const auto& m : s.knowledge.index.passages(p)) out += fmt::format("{} {} {} {} {}\n", p, m.heading, m.start, m.end, m.length);
    }
    for (const auto& p : s.problems) out += p + "\n";
    return out;
  };
  const std::string seventh = v.read("Plots/7.md");
  // Opens the vault and rebuilds it with the given number of workers, and returns the state after
  // each step. It puts the vault's files back so that it can run again.
  auto opened_and_rebuilt = [&](std::size_t workers) {
    // With the cache of an earlier run in place, the vocabulary would be read from it and not
    // learned, and the worker count would not be tested.
    std::filesystem::remove(v.root() / kCache);
    auto s = v.open(workers);
    const std::string opened = state(s);
    auto cfg = s.config;
    cfg.knowledge.excluded = {"Archive"};
    EXPECT_TRUE(s.set_config(cfg));
    v.write("Plots/7.md", "bad \xff bytes");
    Runner run(s);
    run.ok("knowledge.rebuild");
    const std::string rebuilt = state(s);
    // The next run has to open the same notes as this one did.
    v.write("Plots/7.md", seventh);
    return std::pair(opened, rebuilt);
  };
  const auto [opened, rebuilt] = opened_and_rebuilt(1);
  // These three checks show that the states hold what they should, so that two equal but empty
  // texts cannot pass: Archive is there at first and gone after the rebuild, and the broken note
  // is reported.
  EXPECT_NE(opened.find("Archive/"), std::string::npos);
  EXPECT_NE(rebuilt.find("Plots/7.md: knowledge: "), std::string::npos);
  EXPECT_EQ(rebuilt.find("Archive/"), std::string::npos);
  const auto [opened_many, rebuilt_many] = opened_and_rebuilt(4);
  EXPECT_EQ(opened_many, opened);
  EXPECT_EQ(rebuilt_many, rebuilt);
}

TEST(KnowledgeCache, FirstOpenWritesTheExactText) {
  TempVault v;
  v.write("Projects/launch.md", "Budget quarter review\n\n# Launch\n");
  // One-letter words are not terms, so this note is stored with an empty list.
  v.write("empty.md", "a b");
  { auto s = v.open(); }
  // Each section has its own list of terms: the text before the heading is one and `Launch` the
  // other. The notes are in byte order of their paths, capitals first.
  EXPECT_EQ(v.read(kCache),
            R"({"version":1,"notes":{"Projects/launch.md":[["budget","quarter","review"],["launch"]],"empty.md":[]}})");
}

// A cache of a.md and b.md with other words than theirs, and the one
// learned after b.md became c.md.
constexpr const char* kPlanted = R"({"version":1,"notes":{"a.md":[["planted","words"]],"b.md":[]}})";
constexpr const char* kRelearned = R"({"version":1,"notes":{"a.md":[["alpha","beta"]],"c.md":[["gamma","delta"]]}})";

// Two notes, opened once (which writes their cache), then `kPlanted` as the cache.
void plant_cache(TempVault& v) {
  // The planted words occur in neither text, so `df("planted")` tells where a vocabulary came
  // from: 1 for the cache, 0 for the notes themselves.
  v.write("a.md", "alpha beta");
  v.write("b.md", "gamma delta");
  { auto s = v.open(); }
  v.write(kCache, kPlanted);
}

TEST(KnowledgeCache, KeptWhenThePathsMatchRelearnedWhenTheyDoNot) {
  TempVault v;
  plant_cache(v);
  // A cache for the same notes is trusted as it is and not written again.
  {
    auto s = v.open();
    EXPECT_EQ(s.knowledge.vocab.df("planted"), 1u);
    // The flag is down once the open is finished, even though the terms did come from the cache.
    EXPECT_FALSE(s.knowledge.vocab_from_cache);
  }
  EXPECT_EQ(v.read(kCache), kPlanted);

  // A one-for-one rename while the vault was closed: learned again.
  std::filesystem::rename(v.root() / "b.md", v.root() / "c.md");
  {
    auto s = v.open();
    // There are still two notes, as in the cache, so comparing the count would not be enough; the
    // paths have to match.
    EXPECT_EQ(s.knowledge.vocab.df("planted"), 0u);
    EXPECT_EQ(s.knowledge.vocab.paths(), (std::vector<std::string>{"a.md", "c.md"}));
  }
  EXPECT_EQ(v.read(kCache), kRelearned);

  // A broken cache counts as none; a read-only open writes nothing.
  v.write(kCache, R"({"version":2,"notes":{}})");
  {
    auto s = v.open_read_only();
    // The notes are learned in memory all the same, so a read-only session has a full vocabulary.
    EXPECT_EQ(s.knowledge.vocab.note_count(), 2u);
  }
  EXPECT_EQ(v.read(kCache), R"({"version":2,"notes":{}})");
  { auto s = v.open(); }
  // The next writable open replaces the broken file with a fresh cache.
  EXPECT_EQ(v.read(kCache), kRelearned);
}

// Built in the background (as the MCP server builds), a cache that no
// longer holds the notes is learned again once the note index is back with
// the rest, and written; one that does is kept.
TEST(KnowledgeCache, BackgroundBuildRelearnsACacheOfOtherNotes) {
  TempVault v;
  plant_cache(v);
  // Opens without indexing, starts the background build, and returns once `ensure_indexed` is
  // done, so the callers look at a finished state.
  auto open_in_background = [&] {
    auto s = Session::open_with(v.root(), {}, 4, engine::vault::session::Indexing::OnFirstUse);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and this lambda returns a
    // session.
    EXPECT_TRUE(s.has_value());
    s->index_in_background();
    Runner run(*s);
    (void)run.ok("search", {{"query", "alpha"}});  // takes the search index over first
    s->ensure_indexed();
    return std::move(*s);
  };
  {
    auto s = open_in_background();
    // The paths still match here, so the planted words survive the background build too.
    EXPECT_EQ(s.knowledge.vocab.df("planted"), 1u);
    EXPECT_FALSE(s.knowledge.vocab_from_cache);
  }
  EXPECT_EQ(v.read(kCache), kPlanted);

  std::filesystem::rename(v.root() / "b.md", v.root() / "c.md");
  {
    auto s = open_in_background();
    // Once the build is complete the cache has been checked against the notes, and its words are
    // gone.
    EXPECT_FALSE(s.knowledge.vocab_from_cache);
    EXPECT_EQ(s.knowledge.vocab.df("planted"), 0u);
    EXPECT_EQ(s.knowledge.vocab.paths(), (std::vector<std::string>{"a.md", "c.md"}));
    Runner run(s);
    EXPECT_EQ(found_paths(run, "gamma"), std::vector<std::string>{"c.md"});
  }
  EXPECT_EQ(v.read(kCache), kRelearned);
}

// Two notes whose 32-word sections give more distinct word pairs than the
// vocabulary holds: the second is learned with no term lists but stays
// searchable, and the cache written then is trusted at the next open.
TEST(KnowledgeCache, AFullVocabularyKeepsNotesSearchable) {
  TempVault v;
  // Words are numbered from `first` and do not repeat, so each section of 32 gives 32 * 31 / 2 =
  // 496 new pairs. The heading `h` is a single letter and adds no term.
  auto note = [](int first, int sections) {
    std::string text;
    for (int s = 0; s < sections; ++s) {
      text += "# h\n";
      for (int w = 0; w < 32; ++w) text += fmt::format("w{}x ", first + s * 32 + w);
      text += "\n";
    }
    return text;
  };
  // 500 sections give 248000 pairs and the 310 of b.md another 153760. a.md fits by itself; the
  // two together do not. Starting b.md at 100000 keeps its words apart from those of a.md.
  v.write("a.md", note(0, 500));
  v.write("b.md", note(100000, 310) + "zebra\n");
  // The checks below need a.md to be learned first, because the note that comes second is the one
  // left without term lists.
  v.touch("a.md", 2000);
  v.touch("b.md", 1000);
  {
    auto s = v.open();
    EXPECT_EQ(s.knowledge.vocab.paths(), (std::vector<std::string>{"a.md", "b.md"}));
    // b.md is known with an empty list, which is not the same as being missing: its path still
    // counts when a cache is compared with the notes.
    EXPECT_TRUE(s.knowledge.vocab.lists("b.md")->empty());
    Runner run(s);
    EXPECT_EQ(found_paths(run, "zebra"), (std::vector<std::string>{"b.md"}));
  }
  const std::string cache = v.read(kCache);
  // The empty list is written as well. Without it the paths would differ at the next open, and the
  // vault would be learned again each time.
  EXPECT_NE(cache.find(R"("b.md":[])"), std::string::npos);
  auto again = v.open();
  EXPECT_FALSE(again.knowledge.vocab_from_cache);
  EXPECT_EQ(again.knowledge.index.paths(), (std::vector<std::string>{"a.md", "b.md"}));
  // The same text as before shows that the full vocabulary did not lead to a different cache on
  // the second open.
  EXPECT_EQ(v.read(kCache), cache);
}

TEST(KnowledgeCache, NeverWritesATextItWouldNotReadBack) {
  TempVault v;
  v.write("a.md", "alpha");
  auto s = v.open();
  const std::string before = v.read(kCache);
  // 5000 notes of 500 one-term lists: over 16 MiB of cache text.
  std::vector<std::vector<std::string>> lists(500, std::vector<std::string>{"aaa"});
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(s.knowledge.vocab.replace(fmt::format("n{:05}.md", i), lists));
  // Makes sure that the text really is over the limit; otherwise the check below would prove
  // nothing.
  ASSERT_GT(s.knowledge.vocab.to_json()->size(), 16777216u);
  s.save_vocab_cache();
  // The earlier cache is left as it was, neither replaced nor cut short.
  EXPECT_EQ(v.read(kCache), before);
}

TEST(KnowledgeCommands, ParameterChecks) {
  TempVault v;
  v.write("a.md", "apples");
  v.write("Archive/x.md", "apples");
  auto s = v.open();
  auto cfg = s.config;
  cfg.knowledge.excluded = {"Archive"};
  ASSERT_TRUE(s.set_config(cfg));
  Runner run(s);
  // The limits are tried just outside their range, and the messages repeat the value given,
  // negative ones included. The path ` Archive/x.md` is trimmed before it is looked up, as its
  // message shows. The `.vellumtide` folder is excluded although the config names only Archive.
  struct Case {
    const char* id;
    Value params;
    const char* code;
    std::string message;
  } cases[] = {
      {"knowledge.search", {{"query", "  "}}, "invalid_params", "`query` must not be empty"},
      {"knowledge.search", {{"query", std::string(8193, 'a')}}, "invalid_params", "`query` is 8193 bytes, the maximum is 8192"},
      {"knowledge.search", {{"query", "x"}, {"limit", 0}}, "invalid_params", "`limit` is 0, it must be from 1 to 50"},
      {"knowledge.search", {{"query", "x"}, {"limit", 51}}, "invalid_params", "`limit` is 51, it must be from 1 to 50"},
      {"knowledge.search", {{"query", "x"}, {"limit", -3}}, "invalid_params", "`limit` is -3, it must be from 1 to 50"},
      {"knowledge.context", {{"query", "x"}, {"budget", 8001}}, "invalid_params", "`budget` is 8001, it must be from 1 to 8000"},
      {"knowledge.related", {{"path", "a.txt"}}, "invalid_path", "invalid note path ``a.txt` is not a note: it must end in `.md``"},
      {"knowledge.related", {{"path", " Archive/x.md"}}, "excluded", "`Archive/x.md` is excluded from the knowledge index"},
      {"knowledge.related", {{"path", ".vellumtide/x.md"}}, "excluded", "`.vellumtide/x.md` is excluded from the knowledge index"},
  };
  for (const auto& c : cases) {
    auto e = run.failed(c.id, c.params);
    EXPECT_EQ(e.code, c.code) << c.message;
    EXPECT_EQ(e.message, c.message);
  }
  EXPECT_EQ(run.ok("knowledge.status")["last_search_ms"], nullptr);  // failed checks time nothing
  // 8192 bytes is the longest query allowed. It finds nothing but counts as a search, so a time is
  // recorded.
  run.ok("knowledge.search", {{"query", std::string(8192, 'a')}});
  EXPECT_TRUE(run.ok("knowledge.status")["last_search_ms"].is_number());
  // A note that does not exist has no related notes; that is an empty answer and not an error.
  EXPECT_EQ(run.ok("knowledge.related", {{"path", "gone.md"}})["notes"], Value::array());
  // A query made up of common words alone leaves nothing to search for, and succeeds with no
  // passages.
  auto stop = run.ok("knowledge.search", {{"query", "the of and"}});
  EXPECT_EQ(stop["passages"], Value::array());
  EXPECT_EQ(stop["truncated"], false);
}

TEST(KnowledgeCommands, SearchContextRelatedAndStatus) {
  TempVault v;
  v.write("Projects/plan.md", "---\ntags: [garden]\n---\n# Plan\nPlant tomatoes in spring. See [[Projects/notes]].\n");
  v.write("Projects/notes.md", "Tomatoes and basil grow well together.\n");
  // This note and projects/a.md test the folder filter: one shares the name without being inside
  // the folder, the other differs only in case.
  v.write("Projects.md", "tomatoes at the root");
  v.write("projects/a.md", "tomatoes in lower case");
  v.write("other.md", "Basil pesto recipe with garden basil.\n");
  auto s = v.open();
  Runner run(s);
  auto st = run.ok("knowledge.status");
  EXPECT_TRUE(st["built_at"].is_number_unsigned());
  EXPECT_EQ(st["last_search_ms"], nullptr);
  EXPECT_EQ(st["notes"], 5);
  EXPECT_EQ(st["excluded"], Value::array());

  auto all = run.ok("knowledge.search", {{"query", "tomatoes"}});
  // The notes that contain the word; other.md does not.
  EXPECT_EQ(all["passages"].size(), 4u);
  const auto& first = all["passages"][0];
  for (const char* key : {"end", "heading", "path", "score", "signals", "start", "text"}) EXPECT_TRUE(first.contains(key));

  // The slashes around the name are dropped, and the match respects both case and the folder's
  // boundary.
  auto in_folder = run.ok("knowledge.search", {{"query", "tomatoes"}, {"folder", "/Projects/"}});
  std::vector<std::string> paths;
  for (const auto& p : in_folder["passages"]) paths.push_back(p["path"]);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Projects/notes.md", "Projects/plan.md"}));
  EXPECT_EQ(in_folder["truncated"], true);
  // Nothing is left of `//` without its slashes, so the whole vault is searched.
  EXPECT_EQ(run.ok("knowledge.search", {{"query", "tomatoes"}, {"folder", "//"}})["passages"].size(), 4u);

  const Value garden = run.ok("knowledge.search", {{"query", "spring garden"}})["passages"];
  // Looked up by path, so the test does not depend on the passage's rank.
  auto plan = std::find_if(garden.begin(), garden.end(), [](const Value& p) { return p["path"] == "Projects/plan.md"; });
  ASSERT_NE(plan, garden.end());
  EXPECT_EQ((*plan)["heading"], "Plan");
  // `spring` is shown in its shortened form `spr`, with the ending `ing` cut off. `garden` is not
  // among the matched words, because in this note it occurs only as a tag, which is a signal of
  // its own.
  EXPECT_EQ((*plan)["signals"], (Value{{{"detail", "matched words: spr"}, {"kind", "text"}},
                                        {{"detail", "tag #garden matches the question"}, {"kind", "tag"}}}));

  // A budget of 5 tokens gives 20 bytes of text, 4 to a token. The single passage is cut to fit
  // and not left out.
  auto ctx = run.ok("knowledge.context", {{"query", "tomatoes"}, {"budget", 5}});
  ASSERT_EQ(ctx["passages"].size(), 1u);
  EXPECT_EQ(ctx["tokens"], 5);
  EXPECT_EQ(ctx["passages"][0]["text"].get<std::string>().size(), 20u);

  const Value rel = run.ok("knowledge.related", {{"path", "Projects/plan.md"}})["notes"];
  ASSERT_FALSE(rel.empty());
  // A note is not listed as related to itself.
  for (const auto& n : rel) EXPECT_NE(n["path"], "Projects/plan.md");
  auto linked = std::find_if(rel.begin(), rel.end(), [](const Value& n) { return n["path"] == "Projects/notes.md"; });
  ASSERT_NE(linked, rel.end());
  // The link signal comes last in the list and names the note that holds the link.
  EXPECT_EQ((*linked)["signals"].back()["detail"], "linked from Projects/plan.md");
  EXPECT_EQ((*linked)["snippet"], "Tomatoes and basil grow well together.");
}

TEST(KnowledgeCommands, RebuildOnAReadOnlySession) {
  TempVault v;
  v.write("a.md", "apples");
  auto s = v.open_read_only();
  Runner run(s);
  // A rebuild works in memory, so a read-only session allows it; the check at the end shows that
  // no cache file was written.
  auto status = run.ok("knowledge.rebuild");
  EXPECT_EQ(status["notes"], 1);
  EXPECT_EQ(status["vocab_terms"], 1);
  EXPECT_FALSE(v.exists(kCache));
}

}  // namespace
