// The `assistant.` commands: the assistant's settings and write grant, its
// queue of pending writes, and the chat transcripts. Engine errors reach the
// caller as command errors with the error's code and display text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/toolkit.hpp"
#include "engine/ai/assistant_chat.hpp"

namespace engine::ai::assistant_commands {

// The nine declarations, in registration order.
std::vector<commands::Spec> specs();

// `id` absent or null: every change (none); a whole number from 0 up: that
// change; else "`{command}` takes `id` as a number".
std::expected<std::optional<std::uint64_t>, error::CommandError> id_param(const json::Value& params,
                                                                         std::string_view command);
// The entry of one accepted change; a failure puts the change back.
commands::Result accept_one(commands::Session& s, std::uint64_t id);
// The `tool` card parameter, or none when it is absent or null.
std::expected<std::optional<assistant_chat::ToolCard>, error::CommandError> tool_card(const json::Value& params);

commands::Result status(commands::Session& s, const json::Value& params);
commands::Result pending(commands::Session& s, const json::Value& params);
commands::Result accept(commands::Session& s, const json::Value& params);
commands::Result reject(commands::Session& s, const json::Value& params);
commands::Result grant_write(commands::Session& s, const json::Value& params);
commands::Result chat_append(commands::Session& s, const json::Value& params);
commands::Result chat_list(commands::Session& s, const json::Value& params);
commands::Result chat_read(commands::Session& s, const json::Value& params);
commands::Result chat_delete(commands::Session& s, const json::Value& params);

}  // namespace engine::ai::assistant_commands
