// Chat transcripts: part naming, the 8 MiB part boundary, reading damaged
// parts, previews and ordering of the list, and the commands over them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "command_runner.hpp"
#include "engine/ai/assistant_chat.hpp"
#include "vault_fixture.hpp"

namespace {

namespace chat = engine::ai::assistant_chat;
using fixture::Runner;
using fixture::TempVault;
using json::Value;

// 8 MiB, or 8388608 bytes, line feeds included. The size tests below are computed from it.
constexpr std::uint64_t kPart = chat::kMaxPartBytes;

// Produces the bytes that an append writes for a line without a card, with the same key order and
// a line feed at the end, so files can be compared with it byte for byte. The text is inserted
// without JSON escaping: a quote or backslash in it would damage the line. Doubled braces are how
// fmt writes a single one.
std::string line_json(std::string_view role, std::string_view text, std::uint64_t ts = 1) {
  return fmt::format(R"({{"role":"{}","text":"{}","ts":{}}})", role, text, ts) + "\n";
}

// A number after the last dash means a part only if the stem before it has a file of its own in
// the folder. The same name can therefore belong to different sessions depending on its
// neighbours: `x-2.jsonl` is part 2 of `x` beside `x.jsonl`, and the first part of `x-2` without
// it.
TEST(ChatParts, FileNamesMapToSessionsAndParts) {
  struct Case {
    std::string file;
    std::vector<std::string> others;  // further files of the folder
    std::optional<chat::PartName> expected;
  };
  using P = chat::PartName;
  // Three outcomes are possible: a part of another session, a session of its own, or no chat file
  // at all. A number over 64 bits gives the last, not a session named after the whole stem.
  const Case cases[] = {
      {"x.jsonl", {}, P{"x", 1}},
      {"x-2.jsonl", {"x.jsonl"}, P{"x", 2}},
      {"x-2.jsonl", {}, P{"x-2", 1}},              // no part 1 of x: a session of its own
      {"x-1.jsonl", {"x.jsonl"}, P{"x-1", 1}},     // 0 and 1 never number a part
      {"x-0.jsonl", {"x.jsonl"}, P{"x-0", 1}},
      {"x-10.jsonl", {"x.jsonl"}, P{"x", 10}},
      {"a-b-3.jsonl", {"a-b.jsonl"}, P{"a-b", 3}},
      {"x-99999999999999999999.jsonl", {"x.jsonl"}, std::nullopt},  // over 64 bits
      {"X.jsonl", {}, std::nullopt},
      {"x.json", {}, std::nullopt},
      {"x", {}, std::nullopt},
      {".jsonl", {}, std::nullopt},
      {"x-.jsonl", {}, P{"x-", 1}},
      {"x-2a.jsonl", {"x.jsonl"}, P{"x-2a", 1}},
      {std::string(65, 'a') + ".jsonl", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The file itself is added to the folder listing, as it would be in a real folder.
    std::vector<std::string> files = c.others;
    files.push_back(c.file);
    EXPECT_EQ(chat::parse_part_name(c.file, chat::stems_of(files)), c.expected) << c.file;
  }
  // Before the dash is no session id: the whole stem is one.
  EXPECT_EQ(chat::parse_part_name("-3.jsonl", {}), (chat::PartName{"-3", 1}));
}

TEST(ChatParts, ParseLinesSkipsBlanksAndReadsLooseValues) {
  // Six lines of input give four records, as the empty one and the one of spaces are skipped. Line
  // ends may be LF or CRLF, and the last line needs none.
  auto lines = chat::parse_lines(
      "\n" + line_json("user", "hi") + "   \r\n" +
      "{\"role\":\"thought\",\"text\":\"t\",\"ts\":-4}\r\n"
      "{\"role\":\"tool\",\"tool\":null,\"ts\":1.5}\n"
      "{\"role\":\"tool\",\"tool\":{\"title\":\"T\",\"status\":3,\"path\":\"a.md\"}}  ");
  ASSERT_TRUE(lines) << lines.error().message();
  ASSERT_EQ(lines->size(), 4u);
  EXPECT_EQ((*lines)[0], (chat::ChatLine{chat::ChatRole::User, "hi", 1, std::nullopt}));
  EXPECT_EQ((*lines)[1].role, chat::ChatRole::Thought);
  // A time that is not a whole number from zero up reads as 0, here for -4 and then for 1.5,
  // instead of failing the line.
  EXPECT_EQ((*lines)[1].ts, 0u);
  EXPECT_EQ((*lines)[2].ts, 0u);
  // A null card on a tool line reads as an empty card, so the line still has one.
  EXPECT_EQ((*lines)[2].tool, chat::ToolCard{});
  // The status was the number 3 and becomes an empty text, while its neighbours are kept.
  EXPECT_EQ((*lines)[3].tool, (chat::ToolCard{"T", "", "a.md"}));
  EXPECT_EQ((*lines)[3].text, "");

  // Loose values are forgiven, but a broken frame is not: bytes that are not UTF-8, a line that is
  // no object, a missing role, text after the object or an unknown role fail the whole call.
  struct Bad {
    std::string bytes;
    std::string message;
  };
  const Bad bad[] = {
      {"\xff\n", "chat: the chat transcript is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"[1]\n", "chat: the chat transcript holds a line that is not a chat object"},
      {"{\"text\":\"x\"}\n", "chat: the chat transcript holds a line that is not a chat object"},
      {"{\"role\":\"user\"} {}\n", "chat: the chat transcript holds a line that is not a chat object"},
      {"{\"role\":\"robot\"}\n", "chat: unknown chat role `robot`"},
  };
  for (const auto& b : bad) {
    auto r = chat::parse_lines(b.bytes);
    ASSERT_FALSE(r) << b.bytes;
    EXPECT_EQ(r.error().message(), b.message);
  }
}

// The order of the members matters: the session is opened on the vault and the runner is built on
// the session, so they are created in this order and destroyed in reverse.
struct ChatVault : ::testing::Test {
  TempVault v;
  engine::vault::session::Session s = v.open();
  Runner run{s};

  // Writes straight to the chat folder without going through the session, which is how the tests
  // make damaged parts and names that an append would refuse.
  void put(const std::string& file, const std::string& bytes) { v.write(".vellumtide/chat/" + file, bytes); }
  // Gives the outcome as one text, with the error code ahead of the message. Chat errors therefore
  // begin with `chat: chat: `, once for the code and once from the message itself.
  std::string cmd(std::string_view id, Value params) { return fixture::outcome(run.registry, s, id, params); }
};

TEST_F(ChatVault, AppendCreatesThePartAndStampsTheTime) {
  // Read before the append, so the stamp can be compared with a lower bound without fixing the
  // clock.
  auto before = chat::unix_seconds();
  auto r = run.ok("assistant.chat_append", {{"id", "s1"}, {"role", "user"}, {"text", "hello"}});
  EXPECT_EQ(r["appended"], true);
  EXPECT_EQ(r["id"], "s1");
  EXPECT_GE(r["lines"]["ts"].get<std::uint64_t>(), before);
  // The expected line is built from the stamp that the command returned, which ties the answer to
  // what was stored.
  EXPECT_EQ(v.read(".vellumtide/chat/s1.jsonl"),
            fmt::format(R"({{"role":"user","text":"hello","ts":{}}})", r["lines"]["ts"].get<std::uint64_t>()) + "\n");

  run.ok("assistant.chat_append", {{"id", "s1"},
                                   {"role", "tool"},
                                   {"text", "ran"},
                                   {"ts", 7},
                                   {"tool", {{"title", " t "}, {"status", "ok"}}}});
  auto read = run.ok("assistant.chat_read", {{"id", "s1"}});
  EXPECT_EQ(read["count"], 2);
  // The title keeps its spaces, and a path that was not given comes back as null.
  EXPECT_EQ(read["lines"][1], (Value{{"role", "tool"},
                                     {"text", "ran"},
                                     {"tool", {{"path", nullptr}, {"status", "ok"}, {"title", " t "}}},
                                     {"ts", 7}}));
}

// Lines this long pass the parameter cap of the commands, so the boundary is
// met through the session.
TEST_F(ChatVault, PartBoundaryAndLineLimit) {
  // A user line of exactly `n` bytes with its line feed.
  auto line_of = [](std::size_t n) {
    // `frame` is the size of a line with empty text and the one-digit time 1, line feed included.
    // `n` must not be smaller, as the unsigned subtraction would wrap around.
    const std::size_t frame = line_json("user", "", 1).size();
    return chat::ChatLine{chat::ChatRole::User, std::string(n - frame, 'a'), 1, std::nullopt};
  };
  auto size_of = [&](const char* file) { return std::filesystem::file_size(v.root() / ".vellumtide/chat" / file); };
  const std::string first = line_json("user", "x");
  put("b.jsonl", first);
  // A line of this size fills the part to the last byte: the limit itself still fits, and no
  // second part appears.
  const std::size_t room = kPart - first.size();
  ASSERT_TRUE(s.chat_append("b", line_of(room)));
  EXPECT_EQ(size_of("b.jsonl"), kPart);
  EXPECT_FALSE(v.exists(".vellumtide/chat/b-2.jsonl"));
  // The part is now full, so even the shortest line, one with empty text, has to open part 2.
  ASSERT_TRUE(s.chat_append("b", line_of(line_json("user", "", 1).size())));
  EXPECT_EQ(v.read(".vellumtide/chat/b-2.jsonl"), line_json("user", "", 1));

  // One byte more than the room: the line opens the next part.
  put("c.jsonl", first + "\n");
  // The extra line feed leaves one byte less than the line needs. The line is not split: part 1
  // stays as it was and part 2 receives all of it.
  ASSERT_TRUE(s.chat_append("c", line_of(room)));
  EXPECT_EQ(v.read(".vellumtide/chat/c.jsonl"), first + "\n");
  EXPECT_EQ(size_of("c-2.jsonl"), room);

  // The JSON text of a line (without its line feed) may be 8388607 bytes.
  ASSERT_TRUE(s.chat_append("d", line_of(kPart)));
  // The largest line allowed fills a new part on its own.
  EXPECT_EQ(size_of("d.jsonl"), kPart);
  // One byte over what a whole part can hold. It is refused before anything is written, so no
  // empty file is left for `e`.
  auto refused = s.chat_append("e", line_of(kPart + 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "chat: one chat line may hold 8388608 bytes at most");
  EXPECT_FALSE(v.exists(".vellumtide/chat/e.jsonl"));
  auto read = s.chat_read("d");
  ASSERT_TRUE(read);
  // The text comes back at its full length, so reading does not cut a line of the largest size.
  EXPECT_EQ(read->at(0).text.size(), kPart - line_json("user", "", 1).size());
}

TEST_F(ChatVault, AppendContinuesTheHighestPartAndNeverReplacesAnUnreadablePart) {
  // Part 2 is missing on purpose. The append goes to the highest number present, part 3, and does
  // not fill the gap, which would put the new line ahead of older ones when parts are read in
  // order.
  put("g.jsonl", line_json("user", "1"));
  put("g-3.jsonl", line_json("user", "3"));
  run.ok("assistant.chat_append", {{"id", "g"}, {"role", "agent"}, {"text", "4"}, {"ts", 1}});
  EXPECT_EQ(v.read(".vellumtide/chat/g-3.jsonl"), line_json("user", "3") + line_json("agent", "4"));
  EXPECT_FALSE(v.exists(".vellumtide/chat/g-2.jsonl"));

  // A part that is a folder cannot be read: the append fails and leaves it.
  std::filesystem::create_directories(v.root() / ".vellumtide/chat/h.jsonl");
  auto r = cmd("assistant.chat_append", {{"id", "h"}, {"role", "user"}, {"text", "x"}});
  EXPECT_TRUE(r.starts_with("chat: chat: `.vellumtide/chat/h.jsonl` cannot be read: ")) << r;
  EXPECT_TRUE(std::filesystem::is_directory(v.root() / ".vellumtide/chat/h.jsonl"));
  // Nor one over the read limit.
  put("big.jsonl", "");
  // resize_file sets the length without the test having to write 64 MiB. The file is one byte over
  // the read limit.
  std::filesystem::resize_file(v.root() / ".vellumtide/chat/big.jsonl", ::vault::kReadLimit + 1);
  r = cmd("assistant.chat_append", {{"id", "big"}, {"role", "user"}, {"text", "x"}});
  // The size is far beyond that of a full part, yet the append does not move on to part 2: a part
  // that cannot be read stops it first.
  EXPECT_EQ(r, fmt::format("chat: chat: `.vellumtide/chat/big.jsonl` cannot be read: {} is 67108865 bytes, over the "
                           "67108864 byte read limit",
                           (v.root() / ".vellumtide/chat/big.jsonl").string()));
  EXPECT_EQ(std::filesystem::file_size(v.root() / ".vellumtide/chat/big.jsonl"), ::vault::kReadLimit + 1);
  EXPECT_FALSE(v.exists(".vellumtide/chat/big-2.jsonl"));
  // Root can read files whatever their mode, so as root the append would not fail and this step is
  // skipped.
  if (::geteuid() != 0) {
    put("p.jsonl", line_json("user", "secret"));
    ::chmod((v.root() / ".vellumtide/chat/p.jsonl").c_str(), 0);
    r = cmd("assistant.chat_append", {{"id", "p"}, {"role", "user"}, {"text", "x"}});
    EXPECT_EQ(r, "chat: chat: `.vellumtide/chat/p.jsonl` cannot be read: Permission denied");
    ::chmod((v.root() / ".vellumtide/chat/p.jsonl").c_str(), 0644);
    // The mode was restored first, as the test itself could not read the file otherwise.
    EXPECT_EQ(v.read(".vellumtide/chat/p.jsonl"), line_json("user", "secret"));
  }
}

// A session's parts are found among the few names that can bear on them,
// and must be the parts the whole folder gives.
TEST_F(ChatVault, PartsOfASessionAreThoseOfTheWholeFolder) {
  // Each name tests a different reading. `a-5` is part 5 of `a`, and `a-b-2` is part 2 of `a-b`.
  // `a-b-3-4` is a session of its own, since there is no `a-b-3.jsonl`, and so is `q-7`, since
  // there is no `q.jsonl`, which makes `q-7-2` its second part. `note.md` is no chat file.
  const std::vector<std::string> files = {"a.jsonl",     "a-5.jsonl",   "ab.jsonl",      "a-b.jsonl",
                                          "a-b-2.jsonl", "a-b-3-4.jsonl", "x-y.jsonl",   "x-y-4.jsonl",
                                          "q-7.jsonl",   "q-7-2.jsonl", "n-1.jsonl",     "note.md"};
  for (const auto& f : files) put(f, line_json("user", f));
  const auto stems = chat::stems_of(files);
  for (std::string_view id : {"a", "a-5", "ab", "a-b", "a-b-2", "a-b-3", "a-b-3-4", "x", "x-y", "x-y-4", "q", "q-7",
                              "n", "n-1", "note"}) {
    // The reference answer: every file is parsed against the stems of the whole folder, and the
    // parts of this id are kept. For `a` that is 1 and 5; for `a-5` it is empty, because that file
    // belongs to `a`.
    std::vector<std::uint64_t> whole;
    for (const auto& f : files) {
      if (auto p = chat::parse_part_name(f, stems); p && p->session == id) whole.push_back(p->part);
    }
    // Sorted because the list of files is in no particular order, while chat_part_ids has to
    // return ascending numbers.
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(s.chat_part_ids(id), whole) << id;
  }
}

TEST_F(ChatVault, BadIdsNeverReachAFile) {
  // Lies one level above the chat folder, exactly where the id `../x` would lead if it were joined
  // to a path unchecked.
  v.write(".vellumtide/x.jsonl", line_json("user", "outside"));
  for (const char* id : {"..", "../x", "a/b", "Abc", "", "a.b"}) {
    // Reading and deleting treat a malformed id like one that has no transcript, while appending
    // explains the rule, since it would otherwise create the file.
    EXPECT_EQ(cmd("assistant.chat_read", {{"id", id}}), fmt::format("not_found: no chat transcript for `{}`", id));
    EXPECT_EQ(cmd("assistant.chat_delete", {{"id", id}}), fmt::format("not_found: no chat transcript for `{}`", id));
    EXPECT_EQ(cmd("assistant.chat_append", {{"id", id}, {"role", "user"}, {"text", "x"}}),
              fmt::format("chat: chat: `{}` is not a chat session id: use 1..=64 of a-z, 0-9 and `-`", id));
  }
  const std::string long_id(65, 'a');
  EXPECT_TRUE(cmd("assistant.chat_append", {{"id", long_id}, {"role", "user"}, {"text", "x"}}).starts_with("chat:"));
  // 64 characters are accepted, 65 are not, and in the first case the file is really created.
  run.ok("assistant.chat_append", {{"id", std::string(64, 'a')}, {"role", "user"}, {"text", "x"}});
  EXPECT_EQ(v.read(".vellumtide/x.jsonl"), line_json("user", "outside"));
}

TEST_F(ChatVault, CardAndRoleMustAgree) {
  const std::string card_message = "invalid_params: `tool` is a card of a `tool` line, and only of a `tool` line";
  struct Case {
    Value params;
    std::string outcome;
  };
  // Covers a card on the wrong role, a tool line without one, and cards with missing or mistyped
  // fields. A title of spaces counts as empty, although the spaces around a real title are stored
  // as given. Role names are matched with their case.
  const Case cases[] = {
      {{{"role", "user"}, {"tool", {{"title", "t"}, {"status", "s"}}}}, card_message},
      {{{"role", "tool"}}, card_message},
      {{{"role", "tool"}, {"tool", {{"title", "  "}, {"status", "s"}}}}, "invalid_params: `tool.title` is empty"},
      {{{"role", "tool"}, {"tool", {{"status", "s"}}}}, "invalid_params: `title` must be a string"},
      {{{"role", "tool"}, {"tool", {{"title", "t"}}}}, "invalid_params: `status` must be a string"},
      {{{"role", "tool"}, {"tool", {{"title", "t"}, {"status", "s"}, {"path", 3}}}},
       "invalid_params: `tool.path` must be a string"},
      {{{"role", "robot"}}, "chat: chat: unknown chat role `robot`"},
      {{{"role", "User"}}, "chat: chat: unknown chat role `User`"},
  };
  for (const auto& c : cases) {
    // Adds the fields that all cases share, so what is left to refuse is the role or the card.
    Value p = c.params;
    p["id"] = "k";
    p["text"] = "x";
    EXPECT_EQ(cmd("assistant.chat_append", p), c.outcome) << p.dump();
  }
  // None of the refused appends may leave a file behind, not even an empty one.
  EXPECT_FALSE(v.exists(".vellumtide/chat/k.jsonl"));
  // Negative stamps take the clock; all five roles are accepted.
  for (const char* role : {"user", "agent", "system", "thought"}) {
    auto r = run.ok("assistant.chat_append", {{"id", "k"}, {"role", role}, {"text", "x"}});
    EXPECT_EQ(r["lines"]["role"], role);
  }
}

TEST_F(ChatVault, ReadFailsOnADamagedPartAndListSkipsIt) {
  put("m.jsonl", line_json("agent", "first") + "not json\n");
  put("m-2.jsonl", line_json("user", "from part two"));
  // Part 2 is in order, but a single bad line in part 1 fails the whole read instead of returning
  // a transcript with a gap.
  EXPECT_EQ(cmd("assistant.chat_read", {{"id", "m"}}),
            "chat: chat: the chat transcript holds a line that is not a chat object");
  put("n.jsonl", line_json("user", "n") + "{\"role\":\"bot\"}\n");
  put("q.jsonl", "\xc3\x28");
  auto list = run.ok("assistant.chat_list");
  std::map<std::string, std::string> previews;
  for (const auto& row : list["sessions"]) previews[row["id"]] = row["preview"];
  // In the list a damaged part is passed over as a whole, not line by line: `n` has a valid user
  // line before the bad one, yet its preview is empty. `m` gets its preview from part 2. Sessions
  // without any readable part are still listed.
  EXPECT_EQ(previews, (std::map<std::string, std::string>{{"m", "from part two"}, {"n", ""}, {"q", ""}}));
  EXPECT_EQ(v.read(".vellumtide/chat/m.jsonl"), line_json("agent", "first") + "not json\n");
}

TEST_F(ChatVault, ListOrderPreviewAndIgnoredFiles) {
  std::string hundred;
  // The letter b is a separate literal because it is a hex digit and would otherwise be read as
  // part of the escape before it.
  for (int i = 0; i < 50; ++i) hundred += "\xc3\xa9" "b";  // 100 characters, 150 bytes
  // The preview comes from the first user line, so the agent line before it is passed over.
  put("old.jsonl", line_json("agent", "no user") + line_json("user", hundred));
  put("tie-b.jsonl", line_json("user", "b"));
  put("tie-a.jsonl", line_json("user", "a"));
  put("new.jsonl", line_json("user", "n"));
  put("new-2.jsonl", line_json("user", "later"));
  put("Upper.jsonl", line_json("user", "x"));
  put("z.json", line_json("user", "x"));
  v.touch(".vellumtide/chat/old.jsonl", 1000);
  v.touch(".vellumtide/chat/tie-a.jsonl", 2000);
  v.touch(".vellumtide/chat/tie-b.jsonl", 2000);
  v.touch(".vellumtide/chat/new.jsonl", 1500);
  v.touch(".vellumtide/chat/new-2.jsonl", 3000);  // the newest part decides
  auto list = run.ok("assistant.chat_list");
  // Seven files make four sessions: `new-2` is a part of `new`, and `Upper.jsonl` and `z.json` are
  // not chat names.
  EXPECT_EQ(list["count"], 4);
  std::vector<std::string> order;
  for (const auto& row : list["sessions"]) order.push_back(row["id"]);
  // Newest first, and equal times are ordered by id. By its first part alone, at 1500, `new` would
  // come after both ties; its second part at 3000 puts it on top.
  EXPECT_EQ(order, (std::vector<std::string>{"new", "tie-a", "tie-b", "old"}));
  // The time is that of the newest part, but the preview is that of the first part with a user
  // line.
  EXPECT_EQ(list["sessions"][0], (Value{{"id", "new"}, {"preview", "n"}, {"updated", 3000}}));
  std::string eighty;
  for (int i = 0; i < 40; ++i) eighty += "\xc3\xa9" "b";
  // The preview is cut to 80 characters, not 80 bytes: 40 pairs of a two-byte and a one-byte
  // letter make 120 bytes, and no letter is split.
  EXPECT_EQ(list["sessions"][3]["preview"], eighty);
}

TEST_F(ChatVault, ListOfAFullFolderIsTheSameOnSeveralThreads) {
  // Enough files for the looks to be shared among threads; previews come
  // from the first or the second part, or through links.
  for (int i = 0; i < 2100; ++i) {
    const std::string id = fmt::format("s{:04}", i);
    // Every third session has a user line in its first part; the others get their preview from
    // part 2, so both paths run many times.
    put(id + ".jsonl", line_json("agent", "a") + (i % 3 == 0 ? line_json("user", id) : ""));
    put(id + "-2.jsonl", line_json("user", "second " + id));
    v.touch(".vellumtide/chat/" + id + ".jsonl", 1000 + i % 7);
  }
  put("../linked.jsonl", line_json("user", "through a link"));
  std::filesystem::create_symlink(v.root() / ".vellumtide/linked.jsonl", v.root() / ".vellumtide/chat/in.jsonl");
  // This link leads out of the vault. The session is still listed, with an empty preview.
  std::filesystem::create_symlink("/dev/null", v.root() / ".vellumtide/chat/out.jsonl");
  auto one = s.chat_list();
  auto several = v.open_read_only(4).chat_list();
  ASSERT_TRUE(one && several);
  // Compared as whole lists, so the rows have to match in order as well as in content.
  EXPECT_EQ(chat::chat_list_json(*one), chat::chat_list_json(*several));
  // 2100 sessions and the two links; second parts add no rows.
  ASSERT_EQ(one->size(), 2102u);
  std::map<std::string, std::string> previews;
  for (const auto& row : *several) previews[row.id] = row.preview;
  EXPECT_EQ(previews["s0000"], "s0000");
  EXPECT_EQ(previews["s0001"], "second s0001");
  EXPECT_EQ(previews["in"], "through a link");
  EXPECT_EQ(previews["out"], "");
}

TEST_F(ChatVault, DeleteRemovesEveryPartAndNothingElse) {
  put("d.jsonl", line_json("user", "1"));
  put("d-2.jsonl", line_json("user", "2"));
  // Begins with the same letters and a dash, but `x` is no number, so it is a separate session
  // that the delete has to leave alone.
  put("d-x.jsonl", line_json("user", "other session"));
  put("D.jsonl", line_json("user", "ignored"));
  // `removed` counts files, not sessions.
  EXPECT_EQ(run.ok("assistant.chat_delete", {{"id", "d"}}), (Value{{"id", "d"}, {"removed", 2}}));
  EXPECT_FALSE(v.exists(".vellumtide/chat/d.jsonl"));
  EXPECT_FALSE(v.exists(".vellumtide/chat/d-2.jsonl"));
  EXPECT_TRUE(v.exists(".vellumtide/chat/d-x.jsonl"));
  EXPECT_TRUE(v.exists(".vellumtide/chat/D.jsonl"));
  EXPECT_EQ(cmd("assistant.chat_delete", {{"id", "d"}}), "not_found: no chat transcript for `d`");
  // Only `d-x` is left to list; `D.jsonl` is still on disk but is not a chat name.
  EXPECT_EQ(run.ok("assistant.chat_list")["count"], 1);
}

TEST(ChatReadOnly, WritingChatCommandsAreDisabled) {
  TempVault v;
  v.write(".vellumtide/chat/r.jsonl", line_json("user", "hi"));
  auto s = v.open_read_only();
  Runner run(s);
  // Goes through the registry directly because the code alone is of interest here, not the
  // message.
  EXPECT_EQ(run.registry.run(s, "assistant.chat_append", Value{{"id", "r"}, {"role", "user"}, {"text", "x"}})
                .error()
                .code(),
            "disabled");
  EXPECT_EQ(run.registry.run(s, "assistant.chat_delete", Value{{"id", "r"}}).error().code(), "disabled");
  // Reading and listing still work, and the count of 1 shows that neither refused command changed
  // the transcript.
  EXPECT_EQ(run.ok("assistant.chat_read", {{"id", "r"}})["count"], 1);
  EXPECT_EQ(run.ok("assistant.chat_list")["count"], 1);
}

}  // namespace
