// Reading a `.sublime-syntax` text into a `Grammar`. The YAML tree is first
// walked once with a depth bound and a visit counter, so that aliases used
// over and over cannot blow up the reading that follows (which visits only
// part of what that walk visited).
#include <map>
#include <unordered_map>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "flatten.hpp"
#include "regex.hpp"
#include "syntax/grammar.hpp"

namespace syntax::grammar {

namespace {

constexpr int kMaxYamlDepth = 64;
// A capture key outside 0 to 999 is refused in `captures`; group 0, the whole match, is allowed.
constexpr int kMaxCaptureGroup = 999;

// What `fail` throws to leave any depth of the reading at once. It does not derive from
// `std::exception`, so `compile` needs its own handler for it.
struct Invalid {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw Invalid{std::move(message)}; }

// The counter goes up on each visit, not once per distinct node: a list holding the same 100-entry
// list ten times costs 1 + 10 * 101 = 1011 visits. Both checks come before the descent, so
// recursion ends at level 65 at the latest.
void bound_tree(const YAML::Node& n, int depth, std::size_t& visits) {
  if (++visits > kMaxYamlNodes) fail(fmt::format("the YAML document has more than {} nodes", kMaxYamlNodes));
  if (depth > kMaxYamlDepth) fail(fmt::format("the YAML document nests deeper than {} levels", kMaxYamlDepth));
  if (n.IsSequence()) {
    for (const auto& item : n) bound_tree(item, depth + 1, visits);
  } else if (n.IsMap()) {
    for (const auto& kv : n) {
      bound_tree(kv.first, depth + 1, visits);
      bound_tree(kv.second, depth + 1, visits);
    }
  }
}

// A key with nothing after it is a null node, not a scalar, and is refused here. Unquoted numbers
// and booleans pass, as the characters that were written.
std::string scalar(const YAML::Node& n, std::string_view what) {
  if (!n.IsScalar()) fail(fmt::format("`{}` must be a text", what));
  return n.Scalar();
}

bool boolean(const YAML::Node& n, std::string_view what) {
  bool b = false;
  if (!n.IsScalar() || !YAML::convert<bool>::decode(n, b)) fail(fmt::format("`{}` must be true or false", what));
  return b;
}

// Fills a `Grammar` owned by the caller and keeps the lookup tables needed only while reading. Raw
// pointers into `g_.contexts` and `g_.scope_names` are held while both still grow, so those
// containers must not move their elements when something is appended.
class Reader {
 public:
  explicit Reader(Grammar& g) : g_(g) {}

  // Variables are stored before any context body is read, because the patterns in those bodies
  // expand them. Contexts then take three passes: register the names, read the bodies, resolve the
  // references. Every refusal leaves through `fail`.
  void read(const YAML::Node& root) {
    if (!root.IsMap()) fail("the grammar is not a YAML mapping");
    if (root["extends"]) fail("`extends` is not supported");
    g_.name = root["name"] ? scalar(root["name"], "name") : std::string(kDefaultName);
    if (!root["scope"]) fail("the grammar has no `scope`");
    g_.scope = scalar(root["scope"], "scope");
    if (auto ext = root["file_extensions"]) {
      if (!ext.IsSequence()) fail("`file_extensions` must be a list");
      for (const auto& e : ext) g_.file_extensions.push_back(scalar(e, "file_extensions"));
    }
    if (auto first = root["first_line_match"]) {
      g_.first_line_match = scalar(first, "first_line_match");
      if (auto r = Regex::compile(expand(g_.first_line_match)); !r) fail(r.error());
    }
    if (auto hidden = root["hidden"]) g_.hidden = boolean(hidden, "hidden");
    if (auto vars = root["variables"]) {
      if (!vars.IsMap()) fail("`variables` must be a mapping");
      // Texts are stored unexpanded and filled in on first use, so a variable may refer to one
      // defined further down.
      for (const auto& kv : vars) variables_[scalar(kv.first, "variables")] = {scalar(kv.second, "variables"), 0, {}};
    }
    auto contexts = root["contexts"];
    if (!contexts || !contexts.IsMap()) fail("the grammar has no `contexts` mapping");
    // Named contexts first, so that references between them can be resolved.
    std::vector<std::pair<Context*, YAML::Node>> named;
    for (const auto& kv : contexts) {
      auto& c = g_.contexts.emplace_back();
      c.name = scalar(kv.first, "contexts");
      // Without this check a repeated key would redirect the name to the later context, while the
      // earlier one stayed in the grammar.
      if (by_name_.count(c.name)) fail(fmt::format("context `{}` is defined twice", c.name));
      by_name_[c.name] = &c;
      named.emplace_back(&c, kv.second);
    }
    if (!by_name_.count("main")) fail("the grammar has no `main` context");
    for (auto& [c, body] : named) read_context(*c, body);
    // Runs after all bodies are read, so it also reaches the contexts written in place, which were
    // appended to the same container. The `push` list holds the targets of `push`, `set` and
    // `embed` alike.
    for (auto& c : g_.contexts) {
      for (auto& rule : c.rules) {
        if (rule.is_include) resolve(rule.include, c);
        for (auto& r : rule.push) resolve(r, c);
      }
    }
  }

 private:
  // A variable together with its memoized expansion; `value` may be used only once `state` is 2.
  struct Variable {
    std::string text;
    int state;  // 0 not filled in, 1 being filled in, 2 done
    std::string value;
  };

  // Fills in `{{name}}`; a variable that refers to itself (through others
  // too) or a result past the size bound is refused.
  std::string expand(const std::string& pattern) {
    // The value is pasted in as it stands, with no group around it: with `b` set to `x|y`, the
    // pattern `a{{b}}c` becomes `ax|yc`.
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
      auto open = pattern.find("{{", i);
      if (open == std::string::npos) {
        out.append(pattern, i);
        break;
      }
      auto close = pattern.find("}}", open + 2);
      std::string_view name = close == std::string::npos ? std::string_view{}
                                                         : std::string_view(pattern).substr(open + 2, close - open - 2);
      bool is_name = !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string_view::npos;
      if (!is_name) {
        // Braces that enclose no plain name, or are never closed, are ordinary pattern text. Only
        // the two opening braces are copied, and the search goes on right behind them.
        out.append(pattern, i, open + 2 - i);
        i = open + 2;
        continue;
      }
      out.append(pattern, i, open - i);
      out += variable(std::string(name));
      i = close + 2;
      // Checking after each variable stops a pattern that repeats long values early; the check
      // after the loop catches a long literal tail.
      if (out.size() > kMaxPatternBytes) too_long();
    }
    if (out.size() > kMaxPatternBytes) too_long();
    return out;
  }

  [[noreturn]] static void too_long() {
    fail(fmt::format("a pattern is longer than {} bytes once its variables are filled in", kMaxPatternBytes));
  }

  const std::string& variable(const std::string& name) {
    auto it = variables_.find(name);
    if (it == variables_.end()) fail(fmt::format("unknown variable `{}`", name));
    auto& v = it->second;
    // With `a` holding `{{b}}` and `b` holding `{{a}}`, expanding `a` marks both as 1, and the
    // second request for `a` ends here instead of recursing forever.
    if (v.state == 1) fail(fmt::format("variable `{}` refers to itself", name));
    if (v.state == 0) {
      v.state = 1;
      v.value = expand(v.text);
      v.state = 2;
    }
    return v.value;
  }

  // Splits a text on whitespace into scope names, in their written order. Each distinct name is
  // stored once in the grammar, so equal names share one pointer.
  Scopes scopes(const YAML::Node& n, std::string_view what) {
    Scopes out;
    std::string all = scalar(n, what);
    std::size_t i = 0;
    while (i < all.size()) {
      auto start = all.find_first_not_of(" \t\r\n", i);
      if (start == std::string::npos) break;
      auto end = all.find_first_of(" \t\r\n", start);
      if (end == std::string::npos) end = all.size();
      std::string one = all.substr(start, end - start);
      // One lookup serves both cases: a new name gets a null placeholder, which is replaced at
      // once by the address of the stored string.
      auto [it, fresh] = interned_.try_emplace(one, nullptr);
      if (fresh) it->second = &g_.scope_names.emplace_back(one);
      out.push_back(it->second);
      i = end;
    }
    return out;
  }

  // Returns an index into `g_.regexes`. The key is the expanded pattern, so two spellings that
  // expand to the same text share one compiled regex and one id.
  int regex(const YAML::Node& n, std::string_view what) {
    std::string pattern = expand(scalar(n, what));
    if (auto it = regex_ids_.find(pattern); it != regex_ids_.end()) return it->second;
    auto r = Regex::compile(pattern);
    if (!r) fail(r.error());
    int id = static_cast<int>(g_.regexes.size());
    g_.regexes.push_back(std::move(*r));
    regex_ids_.emplace(std::move(pattern), id);
    return id;
  }

  std::vector<Capture> captures(const YAML::Node& n) {
    if (!n.IsMap()) fail("`captures` must be a mapping");
    std::vector<Capture> out;
    for (const auto& kv : n) {
      int group = -1;
      // `group` is written by the decode, so the range tests must stay behind it in this
      // condition.
      if (!kv.first.IsScalar() || !YAML::convert<int>::decode(kv.first, group) || group < 0 || group > kMaxCaptureGroup) {
        fail("a capture must be numbered by its group");
      }
      out.push_back({group, scopes(kv.second, "captures")});
    }
    return out;
  }

  // References to contexts written in place already have a target, and those with a grammar scope
  // point outside this grammar; both stay as they are. Any other must name a context of this
  // grammar.
  void resolve(Ref& r, const Context& where) {
    if (r.target || !r.grammar_scope.empty()) return;
    auto it = by_name_.find(r.context);
    if (it == by_name_.end()) fail(fmt::format("context `{}` refers to the unknown context `{}`", where.name, r.context));
    r.target = it->second;
  }

  // Appends exactly one reference: to a context written in place, to another grammar, or to a name
  // that `resolve` looks up later.
  void ref(const YAML::Node& n, std::vector<Ref>& out) {
    auto& r = out.emplace_back();
    if (n.IsSequence()) {
      r.target = &anonymous(n);
      return;
    }
    std::string text = scalar(n, "push");
    if (text.starts_with("scope:")) {
      auto hash = text.find('#');
      // In `scope:source.css#rule` the `#` is at index 16, so 10 characters from index 6 give
      // `source.css` and the rest gives `rule`. Without a `#` the context is `main`.
      r.grammar_scope = text.substr(6, hash == std::string::npos ? std::string::npos : hash - 6);
      r.context = hash == std::string::npos ? "main" : text.substr(hash + 1);
    } else if (text.ends_with(".sublime-syntax")) {
      r.grammar_scope = "file:" + text;  // another package's file: never part of this set
      r.context = "main";
    } else {
      r.context = text;
    }
  }

  // `push: [a, b]` names contexts; `push: [{match: ...}, ...]` is one
  // context written in place.
  void refs(const YAML::Node& n, std::vector<Ref>& out) {
    // The first entry decides for the whole list. An empty list counts as a context written in
    // place, one without rules.
    if (n.IsSequence() && n.size() > 0 && !n[0].IsMap()) {
      for (const auto& item : n) ref(item, out);
    } else {
      ref(n, out);
    }
  }

  // The number is the container's size after the append: with two named contexts the first one
  // here is `#anonymous 3`. It is not entered in `by_name_`, so no reference can reach it by name.
  Context& anonymous(const YAML::Node& body) {
    auto& c = g_.contexts.emplace_back();
    c.name = fmt::format("#anonymous {}", g_.contexts.size());
    read_context(c, body);
    return c;
  }

  // One entry may carry meta keys and a rule together. If a meta key appears in several entries,
  // the last one wins; an `include` makes the entry's `match` ignored.
  void read_context(Context& c, const YAML::Node& body) {
    if (!body.IsSequence()) fail(fmt::format("context `{}` must be a list", c.name));
    for (const auto& item : body) {
      if (!item.IsMap()) fail(fmt::format("context `{}` holds an entry that is not a mapping", c.name));
      if (auto m = item["meta_scope"]) c.meta_scopes = scopes(m, "meta_scope");
      if (auto m = item["meta_content_scope"]) c.meta_content_scopes = scopes(m, "meta_content_scope");
      if (auto m = item["meta_include_prototype"]) c.include_prototype = boolean(m, "meta_include_prototype");
      if (auto inc = item["include"]) {
        Rule& rule = c.rules.emplace_back();
        rule.is_include = true;
        std::vector<Ref> one;
        ref(inc, one);
        rule.include = std::move(one.front());
        continue;
      }
      if (auto m = item["match"]) read_match(c, item, m);
    }
    // Set after the loop so that it overrides the body's own setting: the prototype must not
    // include itself.
    if (c.name == "prototype") c.include_prototype = false;
  }

  // The rule is built aside and appended last; contexts written in place inside it are read
  // completely before that.
  void read_match(Context& c, const YAML::Node& item, const YAML::Node& m) {
    Rule rule;
    rule.regex = regex(m, "match");
    if (auto s = item["scope"]) rule.scopes = scopes(s, "scope");
    if (auto cap = item["captures"]) rule.captures = captures(cap);
    if (auto p = item["pop"]) {
      int n = 0;
      bool b = false;
      // The boolean is tried first: `true` gives 1 and `false` gives 0. A text such as `2` is no
      // boolean and falls through to the count.
      if (p.IsScalar() && YAML::convert<bool>::decode(p, b)) n = b ? 1 : 0;
      else if (!p.IsScalar() || !YAML::convert<int>::decode(p, n) || n < 0) fail("`pop` must be true or a count");
      rule.pop = n;
    }
    if (auto p = item["push"]) refs(p, rule.push);
    // `set` shares the target list with `push`; only the flag tells them apart.
    if (auto s = item["set"]) {
      refs(s, rule.push);
      rule.set = true;
    }
    // `embed` takes the place of targets collected from `push` or `set`, so the list ends up with
    // a single entry.
    if (auto e = item["embed"]) {
      if (!item["escape"]) fail("`embed` needs an `escape`");
      rule.push.clear();
      ref(e, rule.push);
      rule.escape = regex(item["escape"], "escape");
      if (auto s = item["embed_scope"]) rule.embed_scopes = scopes(s, "embed_scope");
      if (auto cap = item["escape_captures"]) rule.escape_captures = captures(cap);
    }
    c.rules.push_back(std::move(rule));
  }

  Grammar& g_;
  std::map<std::string, Variable> variables_;
  std::unordered_map<std::string, Context*> by_name_;
  // Maps a scope name to its one stored copy in `g_.scope_names`.
  std::unordered_map<std::string, const std::string*> interned_;
  std::unordered_map<std::string, int> regex_ids_;
};

}  // namespace

// Turns every refusal, whether from yaml-cpp, from the reader or from the standard library, into
// an error text. The size is checked before parsing, since parsing already builds the whole tree.
std::expected<Grammar, std::string> compile(std::string_view text) {
  if (text.size() > kMaxTextBytes) return std::unexpected(fmt::format("the text is larger than {} bytes", kMaxTextBytes));
  Grammar g;
  try {
    YAML::Node root = YAML::Load(std::string(text));
    std::size_t visits = 0;
    // Has to run before the reader, which follows aliases without counting them itself.
    bound_tree(root, 0, visits);
    Reader(g).read(root);
  } catch (const Invalid& e) {
    return std::unexpected(e.message);
  } catch (const YAML::Exception& e) {
    return std::unexpected(e.what());
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }
  // A grammar that reads well can still be refused here, so success means both steps passed.
  if (auto ok = flatten_alone(g); !ok) return std::unexpected(ok.error());
  return g;
}

}  // namespace syntax::grammar
