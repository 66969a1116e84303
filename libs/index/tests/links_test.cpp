// Link resolution and the link graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "index/index.hpp"
#include "index/reading/parse.hpp"

namespace {

using vt::index::index::Index;
using vt::index::model::LinkKind;

// Builds an index from path and text pairs, adding the notes first and then the files. A refused
// path is reported by name but does not stop the build.
Index make(std::initializer_list<std::pair<const char*, const char*>> notes,
           std::initializer_list<const char*> files = {}) {
  Index ix;
  for (const auto& [p, t] : notes) EXPECT_TRUE(ix.update_note(p, t).has_value()) << p;
  for (const char* f : files) EXPECT_TRUE(ix.add_file(f).has_value()) << f;
  return ix;
}

// Gives just the resolved path, dropping the subpath answer. The link may be written with its
// brackets or as the bare text inside them.
std::optional<std::string> to(const Index& ix, const char* source, const char* link) {
  return ix.resolve(source, link).path;
}

TEST(Resolve, SharedLeadingFoldersBreakTies) {
  auto ix = make({{"a/Note.md", ""}, {"b/Note.md", ""}});
  // Both notes match the name, so the one sharing more leading folders with the source wins. From
  // a/x.md that is a/Note.md, with one shared folder against none.
  EXPECT_EQ(to(ix, "a/x.md", "[[Note]]"), "a/Note.md");
  EXPECT_EQ(to(ix, "b/x.md", "Note"), "b/Note.md");
  // A source at the root shares no folder with either note, and the byte-smaller path is taken.
  EXPECT_EQ(to(ix, "x.md", "Note"), "a/Note.md");
  // Folders are compared without regard to case, so "A" counts as sharing "a".
  EXPECT_EQ(to(ix, "A/x.md", "Note"), "a/Note.md");
  EXPECT_EQ(to(ix, "B/y/x.md", "Note"), "b/Note.md");

  auto deep = make({{"a/b/Note.md", ""}, {"a/b/c/d/Note.md", ""}});
  // The source shares a and b with the first note, but a, b and c with the second, so three shared
  // folders beat two although that note lies deeper.
  EXPECT_EQ(to(deep, "a/b/c/x.md", "Note"), "a/b/c/d/Note.md");

  auto root = make({{"a/Note.md", ""}, {"b/Note.md", ""}, {"Note.md", ""}});
  // Note.md is the whole path that the link names, and such an exact match comes before any shared
  // folder, even for a source inside b.
  EXPECT_EQ(to(root, "b/x.md", "Note"), "Note.md");
  EXPECT_EQ(to(root, "x.md", "note.md"), "Note.md");
}

TEST(Resolve, PartialAbsoluteAndRelativePaths) {
  auto ix = make({{"x/Sub/Note.md", ""}, {"a/Note.md", ""}, {"a/b/x.md", ""}});
  // A target with folders may match the end of a longer path, again without regard to case.
  EXPECT_EQ(to(ix, "q.md", "[[sub/Note]]"), "x/Sub/Note.md");
  // A leading slash ties the target to the vault's root, so the ending of x/Sub/Note.md is not
  // enough and the whole path has to be given.
  EXPECT_EQ(to(ix, "q.md", "[[/sub/Note]]"), std::nullopt);
  EXPECT_EQ(to(ix, "q.md", "[[/X/sub/note.MD]]"), "x/Sub/Note.md");
  // Relative parts start from the source's folder: "../Note" in a/b is a/Note.
  EXPECT_EQ(to(ix, "a/b/x.md", "[[../Note]]"), "a/Note.md");
  EXPECT_EQ(to(ix, "a/b/x.md", "[[./x]]"), "a/b/x.md");
  // Three steps up from a/b leave the vault, and the link resolves to nothing instead of falling
  // back to a note of that name.
  EXPECT_EQ(to(ix, "a/b/x.md", "[[../../../Note]]"), std::nullopt);
  // Two steps up from a/b reach the root itself, which names no note.
  EXPECT_EQ(to(ix, "a/b/x.md", "[[../..]]"), std::nullopt);
  // A relative path not indexed exactly still matches a deeper path ending with it.
  EXPECT_EQ(to(ix, "q/z.md", "[[../Sub/Note]]"), "x/Sub/Note.md");
}

TEST(Resolve, MarkdownLinksWithFoldersAreRelative) {
  auto ix = make({{"a/x.md", "[l](sub/Note.md) [[sub/Note]]"}, {"a/sub/Note.md", ""}, {"sub/Note.md", ""}});
  auto out = ix.outgoing("a/x.md");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, LinkKind::Markdown);
  // The same target text gives two answers in one note. The Markdown link starts from the source's
  // folder a, while the wiki link below it is first tried as a path from the root.
  EXPECT_EQ(out[0].resolution.path, "a/sub/Note.md");
  EXPECT_EQ(out[1].resolution.path, "sub/Note.md");  // exact key wins for the wiki link
}

TEST(Resolve, AliasesAttachmentsAndSubpaths) {
  auto ix = make({{"People/Nicholas.md", "---\naliases: [Nick]\n---\n# Intro Part\ntext ^ABC\n"}},
                 {"assets/image.png", "doc.pdf"});
  EXPECT_EQ(to(ix, "q.md", "[[nick]]"), "People/Nicholas.md");
  // Aliases match a bare name only, so a target with a folder in front does not find Nick.
  EXPECT_EQ(to(ix, "q.md", "[[x/Nick]]"), std::nullopt);
  EXPECT_EQ(to(ix, "q.md", "[[Nicholas.md]]"), "People/Nicholas.md");
  EXPECT_EQ(to(ix, "q.md", "![[image.png]]"), "assets/image.png");
  // Blanks around the link and the part after "|" are dropped before the lookup.
  EXPECT_EQ(to(ix, "q.md", "  image.png|200 "), "assets/image.png");

  // Requires that the path resolves in each case, so that a false subpath_ok is about the subpath
  // and not about a missing note.
  auto check = [&](const char* link, bool ok) {
    auto r = ix.resolve("q.md", link);
    EXPECT_TRUE(r.path.has_value()) << link;
    EXPECT_EQ(r.subpath_ok, ok) << link;
  };
  check("Nicholas#Intro Part", true);
  // Headings are compared with case folded and runs of spaces taken as one.
  check("Nicholas#intro   part", true);
  check("Nicholas#Missing", false);
  check("Nicholas#^abc", true);
  check("Nicholas#^ABD", false);
  // An empty or blank subpath asks for nothing within the note and so counts as found.
  check("Nicholas#", true);
  check("Nicholas#  ", true);
  // An attachment has no headings to look in, so its subpath is accepted as it stands.
  check("doc.pdf#page=2", true);
  // When the path does not resolve, the subpath is not ok either, even though another note has a
  // heading of that text.
  EXPECT_FALSE(ix.resolve("q.md", "Missing#Intro Part").subpath_ok);
}

// Each heading and block id of a note is found among the others, a key
// that only begins or extends one is not.
TEST(Resolve, SubpathsAmongManyHeadings) {
  // The headings are out of order, one is repeated, and Alph is the beginning of Alpha. A search
  // that compared only beginnings, or relied on the note's own order, would fail one of the cases.
  auto ix = make({{"n.md", "# Beta\n# Alpha\n## Alpha\n# Alph\n# Gamma\ntext ^blk\n"}});
  const std::pair<const char*, bool> cases[] = {
      {"n#Alph", true},  {"n#Alpha", true}, {"n#Beta", true},  {"n#Gamma", true}, {"n#^blk", true},
      {"n#Al", false},   {"n#Alphab", false}, {"n#Aaa", false}, {"n#Zeta", false}, {"n#^bl", false},
  };
  for (const auto& [link, ok] : cases) EXPECT_EQ(ix.resolve("q.md", link).subpath_ok, ok) << link;
}

TEST(LinkGraph, BacklinksUnresolvedAndSelfLinks) {
  // [[b#Missing]] still counts as a link to b.md, since only the heading is absent. With [[b]],
  // the self link [[#Top]] and the Markdown link in c.md, that makes four.
  auto ix = make({{"a.md", "[[b]] [[b#Missing]] [[nowhere]] ![[pic.png]]"},
                  {"b.md", "[[#Top]] [[A]]\n# Top"},
                  {"c.md", "[md](b.md) [[Nowhere]]"}},
                 {"pic.png"});
  auto back = ix.backlinks("B");
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0].source, "a.md");
  EXPECT_EQ(back[1].source, "a.md");
  EXPECT_EQ(back[2].source, "b.md");  // its own heading link
  EXPECT_EQ(back[3].source, "c.md");
  EXPECT_EQ(back[0].range.start, 0u);
  // The range covers the link with its brackets and excludes its end: "[[b]]" takes bytes 0 to 4.
  EXPECT_EQ(back[0].range.end, 5u);

  EXPECT_EQ(ix.backlinks("  b.md\t").size(), 4u);  // paths are trimmed first

  auto pic = ix.backlinks("pic.png");
  ASSERT_EQ(pic.size(), 1u);
  EXPECT_EQ(pic[0].source, "a.md");
  EXPECT_TRUE(ix.backlinks("nothing.md").empty());

  auto un = ix.unresolved();
  // Unresolved links are listed by source, with the target spelled as written, so "nowhere" and
  // "Nowhere" stay two entries. The link to a missing heading is not among them.
  ASSERT_EQ(un.size(), 2u);
  EXPECT_EQ(un[0].source, "a.md");
  EXPECT_EQ(un[0].target, "nowhere");
  EXPECT_EQ(un[1].source, "c.md");
  EXPECT_EQ(un[1].target, "Nowhere");

  auto out = ix.outgoing(" a ");
  // Outgoing links keep their order in the note and include those that resolve to nothing, so the
  // positions used below match the text.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].resolution.path, "b.md");
  EXPECT_FALSE(out[1].resolution.subpath_ok);
  EXPECT_EQ(out[2].resolution, vt::index::model::Resolution{});
  EXPECT_TRUE(ix.outgoing("pic.png").empty());
  EXPECT_TRUE(ix.outgoing("zzz.md").empty());
}

TEST(LinkGraph, FollowsRenamesWithoutRewritingRecords) {
  auto ix = make({{"a.md", "[[Target]]"}, {"Target.md", ""}});
  ASSERT_TRUE(ix.rename_note("Target.md", "Renamed.md").has_value());
  // The record of a.md still says Target after the rename, so its link loses its note and does not
  // follow it to the new name.
  EXPECT_EQ(ix.unresolved().size(), 1u);
  EXPECT_TRUE(ix.backlinks("Renamed.md").empty());
  ASSERT_TRUE(ix.update_note("x/target.md", "").has_value());
  // The stored link is matched anew by name and finds x/target.md, though a.md itself was not
  // updated.
  EXPECT_EQ(ix.backlinks("x/Target").size(), 1u);
  EXPECT_TRUE(ix.unresolved().empty());
}

// The incoming side must give exactly what resolving every link of the
// vault gives, through updates, removals and renames that move the keys.
std::vector<vt::index::model::LinkRef> every_backlink(const Index& ix, std::string_view p) {
  std::vector<vt::index::model::LinkRef> out;
  auto c = ix.canonical(p);
  if (!c) return out;
  // Sources go in the order notes() lists them and links in the order of the note. The results are
  // compared as whole lists, so backlinks must give that same order.
  for (auto source : ix.notes()) {
    const auto* n = ix.note(source);
    for (const auto& l : n->links) {
      // The kind has to be passed along because Markdown links with folders resolve from the
      // source's folder, and the same text in a wiki link may lead elsewhere.
      auto r = ix.resolve_parts(source, n->target(l), n->subpath(l), l.kind);
      if (r.path && *r.path == *c) out.push_back({std::string(source), n->context(l), l.range});
    }
  }
  return out;
}

// One inbound link as a comparable value: source, range, asked place.
using Found = std::tuple<std::string, std::size_t, std::size_t, std::size_t>;

// What asking `backlinks` of each path in turn gives, ordered as `inbound`
// promises: by source, then by place in it.
std::vector<Found> backlinks_one_by_one(const Index& ix, const std::vector<std::string_view>& paths) {
  std::vector<Found> out;
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto c = ix.canonical(paths[i]);
    // Two spellings of one path have the same canonical form, so only the first is counted. Its
    // position i is what inbound has to report as the asked place.
    if (!c || std::find(seen.begin(), seen.end(), *c) != seen.end()) continue;
    seen.push_back(*c);
    for (const auto& b : ix.backlinks(paths[i])) out.emplace_back(b.source, b.range.start, b.range.end, i);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void expect_inbound_matches(const Index& ix, const std::vector<std::string_view>& paths, const std::string& what) {
  std::vector<Found> got;
  for (const auto& in : ix.inbound(paths)) got.emplace_back(std::string(in.source), in.range.start, in.range.end, in.asked);
  // The order is checked before sorting, as it is part of what inbound promises. Sorting
  // afterwards lets the comparison below still show missing or extra links when only the order is
  // wrong.
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << what;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, backlinks_one_by_one(ix, paths)) << what;
}

void expect_graph_matches(const Index& ix, const char* when) {
  std::vector<std::string> uppers;
  for (const auto& id : ix.node_ids()) {
    EXPECT_EQ(ix.backlinks(id), every_backlink(ix, id)) << when << ": " << id;
    auto upper = id;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold for bytes above 127.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The upper-case form may lead to another path than id when two spellings share a key, so both
    // sides are asked with upper itself.
    EXPECT_EQ(ix.backlinks(upper), every_backlink(ix, upper)) << when << ": " << upper;
    uppers.push_back(std::move(upper));
  }
  EXPECT_EQ(ix.unresolved_count(), ix.unresolved().size()) << when;

  // Several paths at once give what each gives alone: every path, every
  // folder's paths (what a folder rename asks), every other path, paths in
  // another case, a path asked twice and paths that are not indexed.
  const auto ids = ix.node_ids();
  // These views point into ids, which therefore has to stay unchanged until the last comparison.
  std::vector<std::string_view> all(ids.begin(), ids.end());
  expect_inbound_matches(ix, all, std::string(when) + ": every path");
  std::map<std::string, std::vector<std::string_view>> folders;
  for (std::string_view id : all) {
    // Each slash ends one enclosing folder, so "q/t/u.md" is listed under both "q" and "q/t".
    for (auto slash = id.find('/'); slash != std::string_view::npos; slash = id.find('/', slash + 1))
      folders[std::string(id.substr(0, slash))].push_back(id);
  }
  for (const auto& [folder, paths] : folders) expect_inbound_matches(ix, paths, std::string(when) + ": " + folder);
  std::vector<std::string_view> odd{"nothing.md", " missing/x.png "};
  // Even positions are asked as spelled and odd ones in upper case, which mixes both forms in a
  // single call.
  for (std::size_t i = 0; i < all.size(); i += 2) odd.push_back(all[i]);
  for (std::size_t i = 1; i < uppers.size(); i += 2) odd.push_back(uppers[i]);
  // The first path is already in the list from position 0, so this asks it a second time, and its
  // links must still be reported once.
  if (!all.empty()) odd.push_back(all.front());
  expect_inbound_matches(ix, odd, std::string(when) + ": mixed");
  EXPECT_TRUE(ix.inbound({}).empty()) << when;
}

TEST(LinkGraph, IncomingSideAgreesWithResolvingEveryLink) {
  auto ix = make({{"a/x.md", "[[Note]] [l](sub/Note.md) [[../Note]] [[../../up]] [[/b/Note]] [[#h]] [[Nick]]"},
                  {"a/Note.md", "[[x]] [[a/x]] [[./x#h]] [[x/Nick]] ![[pic.png]] [[Ghost]] [[ghost]]\n# h"},
                  {"b/Note.md", "---\naliases: [Nick]\n---\n[[note]] [[NOTE.md]] [[/a/note]]"},
                  {"a/sub/Note.md", "[[Note]] [[../x]] [[sub/Note]] [[pic.png#p]]"},
                  {"Note.md", "[[b/Note]] [x](../x.md) [[Missing#h]]"},
                  // Notes whose one link names its target in one way only.
                  {"z.md", "[[NICK]]"},
                  {"q/r.md", "[[/a/sub/note]]"},
                  {"q/m.md", "[m](../b/Note.md)"},
                  {"q/s.md", "[[sub/note]]"},
                  // Embeds, reference links and links from two folders down.
                  {"q/t/u.md", "![[Note]] ![[../../a/pic.png|20]] [see][n] [n] [[../r]] [up](../../Note.md#h)\n\n"
                               "[n]: ../../b/Note.md \"T\"\n"},
                  {"q/t/v.md", "[[/q/t/u]] [[u]] [u](u.md) [[t/u#x]] ![[Nick#^b]]"}},
                 {"pic.png", "a/pic.png"});
  expect_graph_matches(ix, "built");

  // Moving the source changes what its relative links mean. "../../up" left the vault from folder
  // a, but from c/d it names "up" at the root.
  ASSERT_TRUE(ix.rename_note("a/x.md", "c/d/x.md").has_value());
  expect_graph_matches(ix, "renamed a note with relative links");
  // The links [[Ghost]] and [[ghost]] in a/Note.md had no target until now and must move from the
  // unresolved side to the backlinks of Ghost.md.
  ASSERT_TRUE(ix.rename_note("Note.md", "Ghost.md").has_value());
  expect_graph_matches(ix, "renamed a target onto an unresolved name");
  ASSERT_TRUE(ix.rename_note("q/t/u.md", "e/Note.md").has_value());
  expect_graph_matches(ix, "renamed a linking note onto a name others have");
  ASSERT_TRUE(ix.update_note("e/u.md", "---\naliases: [note, Nick]\n---\n[[Note]]").has_value());
  expect_graph_matches(ix, "an alias that collides with names and another alias");
  // e/u.md also has the alias Nick, so links by that name have another holder to pass to.
  ASSERT_TRUE(ix.remove_note("b/Note.md").has_value());
  expect_graph_matches(ix, "removed the alias holder");
  ASSERT_TRUE(ix.update_note("a/sub/Note.md", "[[Ghost]] [[nick]]").has_value());
  expect_graph_matches(ix, "updated a note's links");
  ASSERT_TRUE(ix.remove_file("pic.png").has_value());
  // The file has no ending, and its name is exactly what the moved note's "../../up" link asks
  // for.
  ASSERT_TRUE(ix.add_file("up").has_value());
  expect_graph_matches(ix, "moved the attachments");
  const auto views = ix.notes();
  // notes() returns views that own no text, so the paths are copied before the loop removes the
  // notes they came from.
  const std::vector<std::string> notes(views.begin(), views.end());
  for (const auto& p : notes) ASSERT_TRUE(ix.remove_note(p).has_value()) << p;
  // With no notes left there are no links, and a count kept up to date through all the changes
  // must come back to zero.
  EXPECT_EQ(ix.unresolved_count(), 0u);
}


// Everything the link graph answers, as one text.
std::string graph_picture(const Index& ix) {
  std::string out;
  auto put = [&](std::string_view line) {
    out.append(line);
    out.push_back('\n');
  };
  std::vector<std::string> asked;
  for (const auto& id : ix.node_ids()) {
    asked.push_back(id);
    std::string upper = id;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    asked.push_back(upper);
    // Drops the first folder, so "A/SUB/NOTE.MD" is also asked as "SUB/NOTE.MD". For a path
    // without a slash, find gives npos, adding 1 wraps to 0, and the whole text is kept.
    asked.push_back(upper.substr(upper.find('/') + 1));
  }
  for (const auto& p : asked) {
    // The resolved path is written out along with the question, so two indexes that choose
    // different holders for a shared key give different texts.
    put("path " + p + " -> " + ix.canonical(p).value_or("-"));
    for (const auto& b : ix.backlinks(p))
      put("  from " + b.source + " " + std::to_string(b.range.start) + " " + b.context);
    for (const auto& o : ix.outgoing(p))
      put("  to " + o.target + " " + o.resolution.path.value_or("-") + (o.resolution.subpath_ok ? " ok" : ""));
  }
  for (const auto& u : ix.unresolved()) put("unresolved " + u.source + " " + u.target);
  put("unresolved " + std::to_string(ix.unresolved_count()) + " tags " + std::to_string(ix.tag_count()));
  for (auto p : ix.files()) put("file " + std::string(p));
  return out;
}

TEST(LinkGraph, StagedLoadAnswersAsInsertsOneByOne) {
  const std::vector<std::pair<const char*, const char*>> notes = {
      {"a/x.md", "[[Note]] [l](sub/Note.md) [[../Note]] [[../../up]] [[/b/Note]] [[#h]] [[Nick]] #t/u"},
      {"a/Note.md", "[[x]] [[a/x]] [[./x#h]] [[x/Nick]] ![[pic.png]] [[Ghost]] [[ghost]]\n# h"},
      {"b/Note.md", "---\naliases: [Nick, note]\ntags: [T]\n---\n[[note]] [[NOTE.md]] [[/a/note]]"},
      {"a/sub/Note.md", "first version [[x]]"},
      {"a/sub/Note.md", "[[Note]] [[../x]] [[sub/Note]] [[pic.png#p]]"},  // the later record wins
      {"Note.md", "[[b/Note]] [x](../x.md) [[Missing#h]] [[pic]]"},
      {"A/NOTE.md", "[[nick]] [[a/note]]"},  // the same keys in another case
      {"q/t/u.md", "![[Note]] ![[../../a/pic.png|20]] [[../r]] [up](../../Note.md#h)"},
      {"q/t/v.md", "[[/q/t/u]] [[u]] [u](u.md) [[t/u#x]] ![[Nick#^b]]"}};
  const std::vector<const char*> files = {"pic.png", "a/pic.png", "pic"};
  // Covers a single thread, a few, and more threads than there are notes.
  for (std::size_t threads : {1u, 3u, 16u}) {
    Index one, staged;
    for (const char* f : files) {
      ASSERT_TRUE(one.add_file(f).has_value());
      // Files enter both indexes directly; only the notes are staged.
      ASSERT_TRUE(staged.add_file(f).has_value());
    }
    for (const auto& [p, t] : notes) {
      ASSERT_TRUE(one.update_note(p, t).has_value());
      // The record is parsed and prepared apart from the index, and stage takes the result. The
      // repeated path a/sub/Note.md is staged twice, so the second record has to replace the first
      // as a second update would.
      staged.stage(Index::prepare(vt::index::reading::parse::build_record(p, t)));
    }
    staged.enter_staged(threads);
    // The bulk load must choose the same key holders and links as inserting one by one, whatever
    // the thread count.
    EXPECT_EQ(graph_picture(staged), graph_picture(one)) << threads << " threads";
    expect_graph_matches(staged, "staged");
    // The staged keys are removed and moved as stored ones are.
    for (Index* ix : {&one, &staged}) {
      ASSERT_TRUE(ix->rename_note("a/x.md", "c/d/x.md").has_value());
      ASSERT_TRUE(ix->remove_note("b/Note.md").has_value());
      ASSERT_TRUE(ix->rename_note("A/NOTE.md", "Ghost.md").has_value());
      ASSERT_TRUE(ix->remove_file("pic").has_value());
      ASSERT_TRUE(ix->update_note("q/t/u.md", "[[nick]]").has_value());
    }
    EXPECT_EQ(graph_picture(staged), graph_picture(one)) << threads << " threads, changed";
    expect_graph_matches(staged, "staged, then changed");
    // A counted answer follows an attachment that a link names.
    ASSERT_TRUE(staged.add_file("Missing").has_value());
    expect_graph_matches(staged, "staged, then an attachment added");
    // Staging into an index that holds notes stores them at once.
    staged.stage(Index::prepare(vt::index::reading::parse::build_record("late.md", "[[Ghost]]")));
    ASSERT_TRUE(one.add_file("Missing").has_value());
    // The plain index catches up on the added file and the late note before the two are compared
    // again.
    ASSERT_TRUE(one.update_note("late.md", "[[Ghost]]").has_value());
    EXPECT_EQ(graph_picture(staged), graph_picture(one)) << threads << " threads, late";
  }
}

// Enough notes for the bulk load to split them by path over several threads:
// staged out of path order, some paths staged twice far apart (the later
// record wins), folders and case that sort in between.
TEST(LinkGraph, LargeStagedLoadAnswersAsInsertsOneByOne) {
  constexpr std::size_t kPaths = 900;
  std::vector<std::pair<std::string, std::string>> notes;
  for (std::size_t i = 0; i < kPaths + 150; ++i) {
    // 337 and 900 have no common factor, so the first 900 steps reach each number once, in the
    // order 0, 337, 674, 111 and so on. From i = 900 the sequence starts over, which puts a
    // repeated path 900 records after its first.
    const std::size_t at = (i * 337) % kPaths;  // a duplicate for the last 150
    const std::string dir = at % 3 == 0 ? "" : (at % 3 == 1 ? "a/" : "A/b/");
    std::string text = "[[n" + std::to_string((at * 13) % kPaths) + "]] [[a/N" + std::to_string(at % 40) +
                       "]] [[missing" + std::to_string(at % 50) + "]] #t" + std::to_string(at % 9) + "/x";
    // The extra link marks the later record, so the graph shows which of the two records for a
    // path was kept.
    if (i >= kPaths) text += " [[second" + std::to_string(i) + "]]";
    notes.emplace_back(dir + "n" + std::to_string(at) + ".md", std::move(text));
  }
  for (std::size_t threads : {1u, 4u, 16u}) {
    Index one, staged;
    for (const auto& [p, t] : notes) {
      ASSERT_TRUE(one.update_note(p, t).has_value());
      staged.stage(Index::prepare(vt::index::reading::parse::build_record(p, t)));
    }
    // Listing works before enter_staged: the staged notes already appear in byte order, with each
    // repeated path once.
    EXPECT_EQ(staged.notes(), one.notes()) << threads << " threads, while staged";
    ASSERT_NE(staged.note("a/n1.md"), nullptr);
    EXPECT_EQ(staged.note("a/n1.md")->links.size(), one.note("a/n1.md")->links.size());
    staged.enter_staged(threads);
    // The 1050 staged records leave 900 notes, one for each path.
    EXPECT_EQ(staged.note_count(), one.note_count());
    EXPECT_EQ(graph_picture(staged), graph_picture(one)) << threads << " threads";
  }
}

}  // namespace
