/*
 * Tests which alternative the parsed command holds and runs the matching engine calls through one
 * control client. `pass` wraps the engine error of a direct call, while `composed` takes results
 * of the notes helpers, whose errors are wrapped already. A command that matches none of the tests
 * gives an empty optional, which is a success and not an error.
 */
#include "cli/commands/remote.hpp"

#include "cli/commands/notes.hpp"

namespace cli::commands::remote {

using error::Error;

std::expected<std::optional<json::Value>, Error> forward(engine::control::client::ControlClient& client,
                                                         const args::Command& command,
                                                         const std::optional<std::string>& input) {
  using R = std::expected<std::optional<json::Value>, Error>;
  // The client is captured by reference, so this `call` must not be kept beyond the life of
  // `client`.
  const notes::Call call = [&client](std::string_view id, const json::Value& params) { return client.run(id, params); };
  auto pass = [](std::expected<json::Value, engine::error::Error> r) -> R {
    if (!r) return std::unexpected(Error::from_engine(std::move(r.error())));
    return std::optional<json::Value>(std::move(*r));
  };
  auto composed = [](std::expected<json::Value, Error> r) -> R {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<json::Value>(std::move(*r));
  };
  // Absent input becomes empty text, so `write` and `append` need it filled in beforehand.
  const std::string stdin_text = input.value_or("");

  if (const auto* w = std::get_if<args::Write>(&command)) return composed(notes::write(call, w->path, stdin_text));
  if (const auto* a = std::get_if<args::Append>(&command)) return composed(notes::append(call, a->path, stdin_text));
  if (const auto* d = std::get_if<args::Daily>(&command)) {
    // The application resolves the day itself.
    json::Value p = json::Value::object();
    // Without a date the member is left out altogether.
    if (d->date) p["date"] = *d->date;
    return pass(client.run("daily.open", p));
  }
  if (const auto* r = std::get_if<args::Run>(&command)) {
    return pass(client.run(r->id, r->params.value_or(json::Value())));
  }
  if (const auto* t = std::get_if<args::Template>(&command)) {
    if (const auto* n = std::get_if<args::TemplateNew>(&t->action)) {
      return pass(client.run("template.create_note", notes::texts({{"path", n->path}, {"template", n->template_name}})));
    }
    if (const auto* i = std::get_if<args::TemplateInsert>(&t->action)) {
      return composed(notes::template_insert(call, i->path, i->template_name));
    }
  }
  // Reached by commands with no engine call here; the caller has to tell this empty value from a
  // result.
  return std::optional<json::Value>();
}

}  // namespace cli::commands::remote
