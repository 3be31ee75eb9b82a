/*
 * Carries a page's command call to its handler and reads the call's arguments. A handler gets a
 * CommandArgs and pulls values out by key through reader functions, each of which returns a
 * std::expected. A failed read comes back as an error text that the handler can return as its own
 * CommandResult. CommandArgs holds views and references, not copies, so the command name, the JSON
 * and the window label must outlive it.
 */
#pragma once

#include "framework/app.h"
#include "framework/json_reader.h"

#include <expected>
#include <fmt/format.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovi::framework {

using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
using ReplyHandle = std::function<void(CommandResult)>;

// One call from a page, as the bridge hands it over. The reply is used exactly once.
struct CommandRequest {
    std::string command;
    nlohmann::ordered_json args; // an object keyed by camelCase argument names
    std::string window_label;
    ReplyHandle reply;
};

// The named arguments of one command, read with the bridge's error texts. A missing key
// and a JSON null both count as absent.
class CommandArgs {
public:
    CommandArgs(std::string_view command, nlohmann::ordered_json const& args, std::string_view window_label, AppHandle& app)
        : m_command(command)
        , m_args(args)
        , m_window_label(window_label)
        , m_app(app)
    {
    }

    AppHandle& app() const { return m_app; }
    std::string_view command() const { return m_command; }
    std::string_view window_label() const { return m_window_label; }

    // The result type follows the reader: one that returns std::expected<bool, E> makes this
    // return std::expected<bool, std::string>. The reader's error must be text, since it becomes
    // the reason in invalid_args().
    template<typename Reader>
    auto required(std::string_view key, Reader reader) const
        -> std::expected<typename std::invoke_result_t<Reader, nlohmann::ordered_json const&>::value_type, std::string>
    {
        // Only a key that is not there stops here; a JSON null is found and goes to the reader,
        // which decides on it.
        auto const* value = find(key);
        if (!value)
            return std::unexpected(invalid_args(key, fmt::format("command {} missing required key {}", m_command, key)));
        auto result = reader(*value);
        if (!result)
            return std::unexpected(invalid_args(key, result.error()));
        return std::move(*result);
    }

    template<typename Reader>
    auto optional(std::string_view key, Reader reader) const
        -> std::expected<std::optional<typename std::invoke_result_t<Reader, nlohmann::ordered_json const&>::value_type>, std::string>
    {
        using T = typename std::invoke_result_t<Reader, nlohmann::ordered_json const&>::value_type;
        auto const* value = find(key);
        // Null never reaches the reader here, but a present value that the reader refuses is still
        // an error, not an empty optional.
        if (!value || value->is_null())
            return std::optional<T> {};
        auto result = reader(*value);
        if (!result)
            return std::unexpected(invalid_args(key, result.error()));
        return std::optional<T>(std::move(*result));
    }

    std::expected<std::string, std::string> required_string(std::string_view key) const
    {
        return required(key, json_reader::read_string);
    }

    // A managed record that the command takes as `state`.
    template<typename T>
    std::expected<std::shared_ptr<T>, std::string> state(std::string_view field) const
    {
        // The lookup goes by the type T alone; the field name serves only the error text.
        auto value = m_app.state().get<T>();
        if (!value)
            return std::unexpected(fmt::format(
                "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                field, m_command));
        return value;
    }

    std::string invalid_args(std::string_view key, std::string_view reason) const
    {
        return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason);
    }

private:
    nlohmann::ordered_json const* find(std::string_view key) const
    {
        // Arguments that are not an object have no named keys, so required() reports the key as
        // missing and optional() gives an empty value.
        if (!m_args.is_object())
            return nullptr;
        auto found = m_args.find(key);
        // The pointer leads into m_args itself and holds only while that JSON is unchanged.
        return found == m_args.end() ? nullptr : &*found;
    }

    std::string_view m_command;
    nlohmann::ordered_json const& m_args;
    std::string_view m_window_label;
    AppHandle& m_app;
};

using CommandHandler = CommandResult (*)(CommandArgs const& args);

}
