/*
 * Covers the checks made on a command's input: the form of its id, the declared parameters, the
 * passed values against those declarations, the size of the params, and base64 payloads. The
 * checks are plain calls without a session or vault, so the tests share no state. Small helpers
 * turn each outcome into one string, which lets a table row state the exact success or error text
 * it expects.
 */
#include <gtest/gtest.h>

#include <string>

#include "base64.hpp"
#include "engine/id.hpp"
#include "engine/params.hpp"
#include "engine/size.hpp"

using namespace engine::params;

namespace {

std::string problem(const std::string& id) {
  auto p = engine::id::id_problem(id);
  return p ? std::string(*p) : "ok";
}

// Returns the bare error text, so the rows below do not carry the "invalid params for `t.cmd`"
// prefix seen in the declaration and size checks.
std::string validation(const std::string& params_json, const std::vector<ParamSpec>& specs) {
  auto r = validate("t.cmd", json::Value::parse(params_json), specs);
  return r ? "ok" : r.error().text;
}

// The code is put in front because size failures come under two of them: `invalid_params` for
// depth and node count, `params_too_large` for bytes.
std::string sized(const json::Value& v) {
  auto r = engine::size::check_size("t.cmd", v);
  return r ? "ok" : std::string(r.error().code()) + ": " + r.error().message();
}

// Success gives back the decoded bytes instead of "ok"; the "error: " prefix keeps a failure from
// passing for a payload.
std::string decoded(std::string_view text) {
  auto r = engine::base64::decode(text);
  return r ? *r : "error: " + r.error().text;
}

}  // namespace

TEST(CommandId, Rules) {
  EXPECT_EQ(problem(std::string(128, 'a')), "ok");
  EXPECT_EQ(problem(std::string(129, 'a')), "id is longer than 128 chars");
  EXPECT_EQ(problem(""), "id is empty");
  EXPECT_EQ(problem("Note.read"), "id may only use [a-z0-9._-]");
  // Splitting at the dots must give no empty part, which rules out doubled, leading and trailing
  // dots alike.
  EXPECT_EQ(problem("note..read"), "id has an empty '.'-separated segment");
  EXPECT_EQ(problem(".note"), "id has an empty '.'-separated segment");
  EXPECT_EQ(problem("note."), "id has an empty '.'-separated segment");
  EXPECT_EQ(problem("note.read_all-2"), "ok");
}

TEST(ParamSpecs, Checks) {
  auto check = [](std::vector<ParamSpec> specs) {
    auto r = check_specs("t.cmd", specs);
    return r ? std::string("ok") : r.error().message();
  };
  // The name alone makes a duplicate; the two declarations differ in kind and in being required.
  EXPECT_EQ(check({param("path", ParamKind::String, true, ""), param("path", ParamKind::Any, false, "")}),
            "invalid params for `t.cmd`: parameter `path` is declared twice");
  EXPECT_EQ(check({param("a b", ParamKind::String, true, "")}),
            "invalid params for `t.cmd`: parameter names may only use [A-Za-z0-9_-]");
  EXPECT_EQ(check({param("", ParamKind::String, true, "")}), "invalid params for `t.cmd`: a parameter name is empty");
  // Capitals are fine here, unlike in command ids.
  EXPECT_EQ(check({param("Path_2-x", ParamKind::String, true, "")}), "ok");
}

TEST(ParamValidation, Table) {
  const std::vector<ParamSpec> specs = {param("path", ParamKind::String, true, ""),
                                        param("n", ParamKind::Integer, false, ""),
                                        param("x", ParamKind::Number, false, ""),
                                        param("flag", ParamKind::Bool, false, ""),
                                        param("v", ParamKind::Any, false, "")};
  // Declared parameters are checked first, in declaration order: `{"n":"x"}` reports the missing
  // `path`, not the bad `n`. Unknown keys come last and in sorted order, so `alpha` is named
  // before `zeta`. An integer must be written as one, which refuses 3.0 and 1e3 despite their
  // whole values, and must fit 64 signed bits: 9223372036854775807 passes, one more does not. A
  // null is a present value of the wrong type, except for Any, which takes it.
  struct Case {
    const char* params;
    const char* result;
  } cases[] = {
      {R"({"path":"a"})", "ok"},
      {R"({"path":null})", "parameter `path` must be string, found null"},
      {R"({})", "missing required parameter `path`"},
      {R"({"path":"a","n":3.5})", "parameter `n` must be integer, found number"},
      {R"({"path":"a","n":3.0})", "parameter `n` must be integer, found number"},
      {R"({"path":"a","n":1e3})", "parameter `n` must be integer, found number"},
      {R"({"path":"a","n":9223372036854775808})", "parameter `n` must be integer, found number"},
      {R"({"path":"a","n":9223372036854775807})", "ok"},
      {R"({"path":"a","n":-3})", "ok"},
      {R"({"path":"a","x":2.5})", "ok"},
      {R"({"path":"a","flag":"yes"})", "parameter `flag` must be boolean, found string"},
      {R"({"path":"a","v":null})", "ok"},
      {R"({"zeta":1,"alpha":2,"path":"a"})", "unknown parameter `alpha`"},
      // A wrongly typed declared parameter comes before any unknown key.
      {R"({"aaa":1,"path":5})", "parameter `path` must be string, found number"},
      {R"({"n":"x"})", "missing required parameter `path`"},
  };
  for (const auto& c : cases) EXPECT_EQ(validation(c.params, specs), c.result) << c.params;
  // With nothing declared, whatever key is passed is unknown.
  EXPECT_EQ(validation(R"({"a":1})", {}), "unknown parameter `a`");
}

TEST(ParamSize, Limits) {
  json::Value deep = json::Value::array();
  // Points at the innermost array. The outer array is level 1 and the loop adds 63 more, which
  // makes exactly the 64 that are allowed.
  json::Value* at = &deep;
  for (int depth = 1; depth < 64; ++depth) {
    at->push_back(json::Value::array());
    // The pointer stays valid because each array gets a single element; later pushes go into the
    // inner array and do not move this one.
    at = &(*at)[0];
  }
  EXPECT_EQ(sized(deep), "ok");
  at->push_back(json::Value::array());
  EXPECT_EQ(sized(deep), "invalid_params: invalid params for `t.cmd`: params nest deeper than 64 levels");

  json::Value wide = json::Value::array();
  // The array itself counts as a node: 99999 elements and 1 array reach the limit of 100000.
  for (int i = 0; i < 99999; ++i) wide.push_back(nullptr);
  EXPECT_EQ(sized(wide), "ok");
  wide.push_back(nullptr);
  EXPECT_EQ(sized(wide), "invalid_params: invalid params for `t.cmd`: params hold more than 100000 nodes");

  // The two quotes count: 4194302 + 2 = 4194304 bytes just fits, and one more character gives the
  // 4194305 in the message.
  EXPECT_EQ(sized(json::Value(std::string(4194302, 'a'))), "ok");
  EXPECT_EQ(sized(json::Value(std::string(4194303, 'a'))),
            "params_too_large: params for `t.cmd` are at least 4194305 bytes, the cap is 4194304");
  json::Value keys = json::Value::object();
  // 5000 keys of over 1000 bytes come to more than 5000000 bytes while the values are single
  // digits, so this fails only if key lengths are counted.
  for (int i = 0; i < 5000; ++i) keys[std::to_string(i) + std::string(1000, 'k')] = 1;
  EXPECT_TRUE(sized(keys).starts_with("params_too_large"));
  EXPECT_EQ(sized(json::Value()), "ok");
}

TEST(Base64, Decoding) {
  // White space is dropped before the length is checked, so `TW`, newline, `F u` is the four
  // characters `TWFu`. `TQ=` has three and fails. Characters of the URL-safe alphabet, `-` and
  // `_`, are refused. Errors name a byte, not a character: for é that is its first one, 0xc3.
  struct Case {
    const char* text;
    std::string result;
  } cases[] = {
      {"", ""},
      {" \n\t", ""},
      {"TWFu", "Man"},
      {"TW\nF u", "Man"},
      {"TQ==", "M"},
      {"TR==", "M"},  // spare bits are dropped
      {"TWE=", "Ma"},
      {"TQ=", "error: the payload is not a multiple of four characters"},
      {"T===", "error: padding covers more than two characters"},
      {"TQ=A", "error: padding must stand at the very end"},
      {"TQ==TWFu", "error: padding must stand at the very end"},
      {"TW.u", "error: byte 0x2e is not base64"},
      {"TW-u", "error: byte 0x2d is not base64"},
      {"TW_u", "error: byte 0x5f is not base64"},
      {"TW\xc3\xa9", "error: byte 0xc3 is not base64"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.result) << c.text;
}

TEST(Base64, Cap) {
  // Four characters carry three bytes: 100663296 / 3 * 4 = 134217728 characters decode to exactly
  // the cap. The division leaves no remainder, so one further group, three bytes, is the smallest
  // unpadded excess.
  std::string text(engine::base64::kMaxDecoded / 3 * 4, 'A');
  auto ok = engine::base64::decode(text);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), engine::base64::kMaxDecoded);
  text += "AAAA";
  EXPECT_EQ(decoded(text), "error: the decoded payload is over the 100663296 byte cap");
}
