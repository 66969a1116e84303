#include "cli/runner.hpp"

#include <cstdlib>

#include "engine/commands/registration.hpp"

namespace cli::runner {

using error::Error;
using engine::vault::session::Session;

namespace {

// A session has nothing to write back: once its lock is released, freeing
// its indexes piece by piece only delays the exit, so the process keeps it
// to the end.
Session* kept_session = nullptr;

// The indexes are built when a command first consults them; with
// VELLUMTIDE_INDEX_AT_OPEN set (and not empty) they are built at open, as a
// check that both ways give the same answers.
engine::vault::session::Indexing indexing() {
  const char* at_open = std::getenv("VELLUMTIDE_INDEX_AT_OPEN");
  return at_open && *at_open ? engine::vault::session::Indexing::AtOpen : engine::vault::session::Indexing::OnFirstUse;
}

}  // namespace

Runner::Runner(std::optional<std::string> vault, bool forwarded) : vault_(std::move(vault)), forwarded_(forwarded) {}

Runner::~Runner() {
  ctx_.reset();
  if (session_ && !kept_session) {
    { auto released = std::move(session_->vault); }
    kept_session = new Session(std::move(*session_));
  }
}

std::expected<std::string, Error> Runner::vault() const {
  if (!vault_) return std::unexpected(Error::usage("no vault: pass `--vault <path>` or set VELLUMTIDE_VAULT"));
  return *vault_;
}

std::expected<std::string, Error> Runner::input() {
  if (!vault_) return std::unexpected(vault().error());
  return commands::notes::read_stdin();
}

engine::control::client::ControlClient* Runner::app() {
  if (!forwarded_ || !vault_) return nullptr;
  if (!app_asked_) {
    app_asked_ = true;
    if (auto client = engine::control::client::ControlClient::connect(*vault_)) app_.emplace(std::move(*client));
  }
  return app_ ? &*app_ : nullptr;
}

std::expected<commands::Ctx*, Error> Runner::local() {
  if (ctx_) return &*ctx_;
  auto folder = vault();
  if (!folder) return std::unexpected(folder.error());
  auto session = forwarded_ ? Session::open_with(*folder, engine::prefs::config::SessionConfig{}, 0, indexing())
                            : Session::open_read_only(*folder, 0, indexing());
  if (!session) return std::unexpected(Error::from_engine(std::move(session.error())));
  session_.emplace(std::move(*session));
  registry_ = std::make_unique<engine::registry::Registry<Session>>();
  if (auto r = engine::commands::register_all(*registry_); !r) {
    return std::unexpected(Error::from_engine(std::move(r.error())));
  }
  ctx_.emplace(commands::Ctx{*session_, *registry_});
  return &*ctx_;
}

std::expected<commands::notes::Call, Error> Runner::call() {
  if (auto* client = app()) {
    return commands::notes::Call(
        [client](std::string_view id, const json::Value& params) { return client->run(id, params); });
  }
  auto ctx = local();
  if (!ctx) return std::unexpected(ctx.error());
  return (*ctx)->call();
}

Outcome engine_result(std::expected<json::Value, engine::error::Error> r) {
  if (!r) return std::unexpected(Error::from_engine(std::move(r.error())));
  return std::move(*r);
}

}  // namespace cli::runner
