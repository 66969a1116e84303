// The home of `template`: listing the templates, creating a note from one
// and inserting one into a note.
#include <fmt/format.h>

#include "cli/args.hpp"
#include "cli/args/cursor.hpp"
#include "cli/args/words.hpp"
#include "cli/commands/notes.hpp"
#include "cli/runner.hpp"
#include "cli/text.hpp"

namespace cli::args {

using error::Error;
using runner::engine_result;
namespace notes = commands::notes;

// The first word picks the action, and the arguments after it depend on that word: `new` takes the
// template and then the path, `insert` the path and then the template.
std::expected<Template, Error> Template::parse(Cursor& c) {
  auto action = c.next_value("template action");
  if (!action) return std::unexpected(action.error());
  if (*action == "list") return Template{TemplateList{}};
  if (*action == "new") {
    auto tpl = c.next_value("template");
    if (!tpl) return std::unexpected(tpl.error());
    auto path = c.next_value("path");
    if (!path) return std::unexpected(path.error());
    // Both values are strings, so the compiler would not notice if they were swapped. They must
    // follow the field order of `TemplateNew`, which is the reverse of `TemplateInsert`.
    return Template{TemplateNew{std::move(*tpl), std::move(*path)}};
  }
  if (*action == "insert") {
    auto path = c.next_value("path");
    if (!path) return std::unexpected(path.error());
    auto tpl = c.next_value("template");
    if (!tpl) return std::unexpected(tpl.error());
    return Template{TemplateInsert{std::move(*path), std::move(*tpl)}};
  }
  return std::unexpected(
      hinted_usage(fmt::format("unknown `template` action `{}`: expected `list`, `new` or `insert`", *action)));
}

// The call is obtained once, before the action is looked at, so all three actions fail alike when
// it is not available. Each handler must return the same type, as `std::visit` demands.
Outcome Template::run(runner::Runner& r) const {
  auto call = r.call();
  if (!call) return std::unexpected(call.error());
  return std::visit(
      overloaded{
          [&](const TemplateList&) { return engine_result((*call)("template.list", nullptr)); },
          [&](const TemplateNew& n) {
            // The parameters are passed by name, so the order of the arguments on the command line
            // no longer matters here.
            return engine_result(
                (*call)("template.create_note", notes::texts({{"path", n.path}, {"template", n.template_name}})));
          },
          [&](const TemplateInsert& i) { return notes::template_insert(*call, i.path, i.template_name); },
      },
      action);
}

// The result does not say which action made it, so the stored `action` decides which keys are
// read.
void Template::render(const json::Value& r, std::string& out) const {
  using namespace text;
  std::visit(overloaded{
                 [&](const TemplateList&) {
                   const auto& names = list(r, "templates");
                   if (names.empty()) return line(out, "no templates");
                   for (const auto& n : names) {
                     // An entry that is not a string still takes up a line, holding only the
                     // indent.
                     line(out, fmt::format("    {}", n.is_string() ? std::string_view(n.get_ref<const std::string&>())
                                                                   : ""));
                   }
                 },
                 [&](const TemplateNew&) { line(out, fmt::format("created: {}", text_field(r, "path"))); },
                 [&](const TemplateInsert&) {
                   line(out, fmt::format("inserted {} bytes into {}", count_field(r, "inserted_bytes"),
                                         text_field(r, "path")));
                 },
             },
             action);
}

}  // namespace cli::args
