#include "cli/commands/remote.hpp"

#include "cli/output.hpp"

namespace cli::commands::remote {

using error::Error;

bool is_not_found(const engine::error::Error& e) {
  if (e.kind == engine::error::Kind::CommandFailed) return e.error.code == "not_found";
  return e.code() == "not_found";
}

bool changed_of(const json::Value& result) {
  if (!result.is_object()) return false;
  auto it = result.find("changed");
  return it != result.end() && it->is_boolean() && it->get<bool>();
}

json::Value append_result(const std::string& path, std::size_t appended, bool created, const json::Value& written) {
  json::Value out = json::Value::object();
  out["appended_bytes"] = std::uint64_t(appended);
  out["changed"] = changed_of(written);
  out["created"] = created;
  out["path"] = path;
  return out;
}

namespace {

json::Value object_of(std::initializer_list<std::pair<const char*, std::string>> members) {
  json::Value o = json::Value::object();
  for (const auto& [k, v] : members) o[k] = v;
  return o;
}

}  // namespace

std::expected<std::optional<json::Value>, Error> forward(engine::control::client::ControlClient& client,
                                                         const args::Command& command,
                                                         const std::optional<std::string>& input) {
  using R = std::expected<std::optional<json::Value>, Error>;
  auto pass = [](std::expected<json::Value, engine::error::Error> r) -> R {
    if (!r) return std::unexpected(Error::from_engine(std::move(r.error())));
    return std::optional<json::Value>(std::move(*r));
  };
  const std::string stdin_text = input.value_or("");

  if (const auto* w = std::get_if<args::Write>(&command)) {
    json::Value p = object_of({{"path", w->path}});
    p["content"] = stdin_text;
    return pass(client.run("note.write", p));
  }
  if (const auto* a = std::get_if<args::Append>(&command)) {
    auto old = client.run("note.read", object_of({{"path", a->path}}));
    std::string content;
    bool created = false;
    if (old) {
      if (old->is_object()) {
        auto it = old->find("content");
        if (it != old->end() && it->is_string()) content = it->get<std::string>();
      }
    } else if (is_not_found(old.error())) {
      created = true;
    } else {
      return std::unexpected(Error::from_engine(std::move(old.error())));
    }
    content += stdin_text;
    json::Value p = object_of({{"path", a->path}});
    p["content"] = std::move(content);
    auto written = client.run("note.write", p);
    if (!written) return std::unexpected(Error::from_engine(std::move(written.error())));
    return std::optional<json::Value>(append_result(a->path, stdin_text.size(), created, *written));
  }
  if (const auto* d = std::get_if<args::Daily>(&command)) {
    json::Value p = json::Value::object();
    if (d->date) p["date"] = *d->date;
    return pass(client.run("daily.open", p));
  }
  if (const auto* r = std::get_if<args::Run>(&command)) {
    return pass(client.run(r->id, r->params.value_or(json::Value())));
  }
  if (const auto* t = std::get_if<args::Template>(&command)) {
    if (const auto* n = std::get_if<args::TemplateNew>(&t->action)) {
      return pass(client.run("template.create_note", object_of({{"path", n->path}, {"template", n->template_name}})));
    }
    if (const auto* i = std::get_if<args::TemplateInsert>(&t->action)) {
      if (auto opened = client.run("buffer.open", object_of({{"path", i->path}})); !opened) {
        return std::unexpected(Error::from_engine(std::move(opened.error())));
      }
      auto inserted = client.run("template.insert", object_of({{"path", i->path}, {"template", i->template_name}}));
      if (!inserted) return std::unexpected(Error::from_engine(std::move(inserted.error())));
      auto saved = client.run("buffer.save", object_of({{"path", i->path}}));
      if (!saved) return std::unexpected(Error::from_engine(std::move(saved.error())));
      json::Value out = json::Value::object();
      out["changed"] = changed_of(*saved);
      out["inserted_bytes"] = output::field_count(*inserted);
      out["path"] = i->path;
      return std::optional<json::Value>(std::move(out));
    }
  }
  return std::optional<json::Value>();
}

}  // namespace cli::commands::remote
