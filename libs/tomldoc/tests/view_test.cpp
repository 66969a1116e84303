// Typed records read through the TOML view the way they read JSON.
#include <gtest/gtest.h>

#include "json/record.hpp"
#include "tomldoc/document.hpp"
#include "tomldoc/view.hpp"

namespace {

// Wraps parsed TOML items in `tomldoc::View` and hands them to the JSON record reader, which fills
// an `Editor` through `read_editor`. The tests cover the table forms that must give the same
// record, the messages for values that do not fit, and conversion to a JSON value. The parsed
// document stays alive while a view of it is in use.
struct Editor {
  std::uint8_t font_size = 16;
  bool vim = false;
  std::vector<std::string> recent;
};

// The record name given here is the one messages show (`expected struct EditorSettings`), not the
// C++ type. The order of the fields matters too, as a record may also be read from an array by
// position.
json::ReadResult read_editor(const json::View& v, Editor& e) {
  return json::read_record(v, "EditorSettings", {json::defaulted("font_size", e.font_size),
                                                  json::defaulted("vim", e.vim), json::defaulted("recent", e.recent)});
}

TEST(View, RecordsReadFromEveryTableForm) {
  // In the last text the elements fill `font_size`, `vim` and `recent` in turn, and the fourth is
  // left over without an error.
  for (const char* text : {"[editor]\nfont_size = 12\nvim = true\nrecent = ['a', \"b\"]\n",
                           "editor = { font_size = 12, vim = true, recent = ['a', 'b'] }\n",
                           "editor.font_size = 12\neditor.vim = true\neditor.recent = ['a', 'b']\n",
                           "editor = [12, true, ['a', 'b'], 'ignored']\n"}) {
    auto d = tomldoc::parse(text);
    ASSERT_TRUE(d) << text;
    // Starts from the defaults 16, false and empty, so the values checked below can only come from
    // the text.
    Editor e;
    auto r = read_editor(tomldoc::View(*d->root().get("editor")), e);
    ASSERT_TRUE(r) << text << r.error().text();
    EXPECT_EQ(e.font_size, 12);
    EXPECT_TRUE(e.vim);
    EXPECT_EQ(e.recent, (std::vector<std::string>{"a", "b"}));
  }
}

TEST(View, FailuresNameTheFoundValue) {
  // An integer outside 0 to 255 has the right type and is an `invalid value`; 16.0 is refused as
  // an `invalid type` although it is a whole number.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"editor = \"source\"", "invalid type: string \"source\", expected struct EditorSettings"},
      {"editor = { font_size = 300 }", "invalid value: integer `300`, expected u8"},
      {"editor = { font_size = -1 }", "invalid value: integer `-1`, expected u8"},
      {"editor = { font_size = 16.0 }", "invalid type: floating point `16.0`, expected u8"},
      {"editor = { vim = 1979-05-27 }", "invalid type: local date `1979-05-27`, expected a boolean"},
      {"editor = { recent = {} }", "invalid type: map, expected a sequence"},
      {"editor = { vim = [] }", "invalid type: sequence, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto d = tomldoc::parse(c.text);
    ASSERT_TRUE(d) << c.text;
    Editor e;
    auto r = read_editor(tomldoc::View(*d->root().get("editor")), e);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(View, ConvertsToJsonInDocumentOrder) {
  auto d = tomldoc::parse("b = 1\na = [1.5, -2, 'x', 07:30:00]\n[[t]]\nk = true\n");
  ASSERT_TRUE(d);
  json::Value v = json::to_value(tomldoc::View(d->root()));
  // The literal names `a` before `b` while the document has `b` first, so this compares content
  // only; order is checked below. The local time arrives as a string.
  EXPECT_EQ(v, json::Value::parse(R"({"a":[1.5,-2,"x","07:30:00"],"b":1,"t":[{"k":true}]})"));
  std::vector<std::string> keys;
  tomldoc::View(d->root()).members([&](const json::Member& m) {
    keys.emplace_back(m.key);
    return true;
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "t"}));
}

}  // namespace
