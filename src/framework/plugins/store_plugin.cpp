/*
 * Keeps named JSON key-value stores for pages, each backed by one file in the application's data
 * folder. A page loads a store by name and gets a number, the rid, which the commands on its
 * contents take to find it again. Loading the same name twice gives the same rid, so pages share
 * one store object and see each other's changes. A change is made in memory first and, with
 * auto-save on, written to the file before the call answers. One mutex guards the tables, the
 * contents and the file writes.
 */
#include "framework/plugins/store_plugin.h"

#include "framework/acl.h"
#include "framework/json_reader.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/plugins/resource_table.h"
#include "framework/try.h"
#include "platform/file_system.h"

#include <fmt/format.h>
#include <fstream>
#include <map>
#include <mutex>

namespace tovi::framework {

namespace {

using Json = nlohmann::ordered_json;

// `file`, `defaults` and `auto_save` are settled when the store is loaded; after that the commands
// change only `entries`.
struct Store {
    std::filesystem::path file;
    Json entries = Json::object();
    Json defaults = Json::object();
    bool auto_save { true };
};

// The name is joined to the data folder, so a separator or ".." could lead out of it, and an empty
// name or "." would mean the folder itself. "settings.json" passes, "a/b.json" does not.
std::expected<void, std::string> check_store_name(std::string const& name)
{
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos
        || name.find('\0') != std::string::npos)
        return std::unexpected(fmt::format("invalid store name {}: a store name is a plain file name", name));
    return {};
}

// A missing file reads as an empty store, so a first load succeeds. Content that is not a JSON
// object is an error instead, which keeps a later save from replacing it.
std::expected<Json, std::string> read_store_file(std::filesystem::path const& file)
{
    std::error_code code;
    if (!std::filesystem::exists(file, code))
        return Json::object();
    std::ifstream input(file, std::ios::binary);
    if (!input)
        return std::unexpected(fmt::format("failed to read store file {}", file.string()));
    // With the last argument false, a syntax error comes back as a discarded value rather than as
    // an exception.
    auto content = Json::parse(input, nullptr, false);
    if (content.is_discarded() || !content.is_object())
        return std::unexpected(fmt::format("failed to deserialize store file {}: not a JSON object", file.string()));
    return content;
}

// Replaced whole, so a crash leaves the old or the new file.
std::expected<void, std::string> write_store_file(Store const& store)
{
    std::error_code code;
    std::filesystem::create_directories(store.file.parent_path(), code);
    if (code)
        return std::unexpected(fmt::format("failed to create the store folder: {}", code.message()));
    if (auto written = platform::write_file_atomically(store.file, store.entries.dump(2)); !written)
        return std::unexpected(fmt::format("failed to write store file {}: {}", store.file.string(), written.error()));
    return {};
}

class StorePlugin final : public Plugin {
public:
    std::string_view name() const override { return "store"; }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    using StoreCommand = PluginResult (*)(Store& store, PluginCall const& call);

    // A command on the store that the call's rid names, run under the plugin's lock.
    PluginCommands::Handler on_store(StoreCommand command)
    {
        // The rid is read before the lock is taken; the lock then lasts until the command has
        // returned, its file write included. The handler may keep `this` because it lives in the
        // plugin's own table.
        return [this, command](PluginCall const& call) -> PluginResult {
            auto rid = TRY(arguments_of(call).required("rid", json_reader::read_u32));
            std::lock_guard lock(m_mutex);
            auto store = TRY(m_stores.get(rid));
            return command(*store, call);
        };
    }

    static PluginResult set(Store& store, PluginCall const& call)
    {
        auto key = TRY(arguments_of(call).required_string("key"));
        // A call without a value stores null, so the key exists afterwards and "has" answers true.
        auto const* value = call.args.is_object() && call.args.contains("value") ? &call.args["value"] : nullptr;
        store.entries[key] = value ? *value : Json(nullptr);
        return done(changed(store));
    }

    static PluginResult get(Store& store, PluginCall const& call)
    {
        auto key = TRY(arguments_of(call).required_string("key"));
        auto value = store.entries.find(key);
        // The flag tells an absent key from a stored null: [null, false] against [null, true].
        if (value == store.entries.end())
            return Json::array({ nullptr, false });
        return Json::array({ *value, true });
    }

    static PluginResult has(Store& store, PluginCall const& call)
    {
        auto key = TRY(arguments_of(call).required_string("key"));
        return Json(store.entries.contains(key));
    }

    static PluginResult remove(Store& store, PluginCall const& call)
    {
        auto key = TRY(arguments_of(call).required_string("key"));
        bool const removed = store.entries.erase(key) > 0;
        // Removing a key that is not there changes nothing, so the file is not rewritten.
        if (removed)
            TRY(changed(store));
        return Json(removed);
    }

    static PluginResult clear(Store& store, PluginCall const&)
    {
        store.entries = Json::object();
        return done(changed(store));
    }

    static PluginResult reset(Store& store, PluginCall const&)
    {
        // Copied, not moved, so that the defaults are still there for the next reset. A store
        // without defaults ends up empty, as after clear.
        store.entries = store.defaults;
        return done(changed(store));
    }

    // Keys come in insertion order, as ordered_json keeps them; values and entries walk the same
    // way, so the three lists match place by place.
    static PluginResult keys(Store& store, PluginCall const&)
    {
        Json list = Json::array();
        for (auto const& [key, value] : store.entries.items())
            list.push_back(key);
        return list;
    }

    static PluginResult values(Store& store, PluginCall const&)
    {
        Json list = Json::array();
        for (auto const& [key, value] : store.entries.items())
            list.push_back(value);
        return list;
    }

    static PluginResult entries(Store& store, PluginCall const&)
    {
        Json list = Json::array();
        for (auto const& [key, value] : store.entries.items())
            list.push_back(Json::array({ key, value }));
        return list;
    }

    static PluginResult length(Store& store, PluginCall const&) { return Json(store.entries.size()); }

    // Takes the file's content alone, without laying it over the defaults as load does. A failed
    // read returns before the assignment and leaves the entries as they were.
    static PluginResult reload(Store& store, PluginCall const&)
    {
        auto content = TRY(read_store_file(store.file));
        store.entries = std::move(content);
        return Json(nullptr);
    }

    // Writes whatever `auto_save` says; with it off, this is how changes reach the file.
    static PluginResult save(Store& store, PluginCall const&) { return done(write_store_file(store)); }

    static PluginResult done(std::expected<void, std::string> result)
    {
        if (!result)
            return std::unexpected(result.error());
        return Json(nullptr);
    }

    // Called after the entries have been changed, since it writes them as they stand.
    static std::expected<void, std::string> changed(Store const& store)
    {
        if (!store.auto_save)
            return {};
        return write_store_file(store);
    }

    PluginResult load(PluginCall const& call)
    {
        auto const args = arguments_of(call);
        auto name = TRY(args.required_string("path"));
        TRY(check_store_name(name));
        auto folder = TRY(args.app().paths().app_data_dir());
        // A store's file is written over whole: never one of the program's own files.
        if (!acl::fs_path_writable(args.app().context().config.grant, args.app().paths(), folder / name))
            return std::unexpected(fmt::format("forbidden store name: {}", name));

        std::lock_guard lock(m_mutex);
        // The options of a repeated load are not looked at: the store keeps the defaults and
        // auto-save setting of its first load.
        if (auto loaded = m_names.find(name); loaded != m_names.end())
            return Json(loaded->second);

        // Filled in apart from the tables and entered at the end, so a bad option or an unreadable
        // file leaves no half-loaded store behind.
        auto store = std::make_shared<Store>();
        store->file = folder / name;
        auto read_options = TRY(args.optional("options", [](Json const& value) -> std::expected<Json, std::string> {
            if (!value.is_object())
                return std::unexpected(json_reader::invalid_type(value, "struct StoreOptions"));
            return value;
        }));
        Json options = read_options.value_or(Json::object());
        // Defaults of another type are passed over without an error.
        if (auto defaults = options.find("defaults"); defaults != options.end() && defaults->is_object())
            store->defaults = *defaults;
        // Only a boolean changes the setting; a number or null is accepted and leaves auto-save
        // on.
        if (auto auto_save = options.find("autoSave"); auto_save != options.end()) {
            if (auto_save->is_boolean())
                store->auto_save = auto_save->get<bool>();
            else if (!auto_save->is_number() && !auto_save->is_null())
                return std::unexpected(args.invalid_args("options", json_reader::invalid_type(*auto_save, "a boolean or a number")));
        }
        auto content = TRY(read_store_file(store->file));
        // The file wins over the defaults, one top-level key at a time: defaults {"a": 1, "b": 2}
        // and a file {"b": 5} give {"a": 1, "b": 5}. The merged result is not written back here.
        store->entries = store->defaults;
        for (auto const& [key, value] : content.items())
            store->entries[key] = value;

        // Added without a holding page, so the store outlasts the page that loaded it. Both tables
        // are filled under the same lock, so a name found in `m_names` has its store.
        auto const rid = m_stores.add(std::move(store));
        m_names.emplace(name, rid);
        return Json(rid);
    }

    // Looks only among loaded stores and answers null for others, even if their file exists.
    PluginResult get_store(PluginCall const& call)
    {
        auto name = TRY(arguments_of(call).required_string("path"));
        std::lock_guard lock(m_mutex);
        auto found = m_names.find(name);
        if (found == m_names.end())
            return Json(nullptr);
        return Json(found->second);
    }

    // Held through every command, so a store changes and reaches its file one call at a time.
    std::mutex m_mutex;
    ResourceTable<Store> m_stores;
    std::map<std::string, ResourceId> m_names;

    // Handlers wrapped by on_store run with the mutex already held and must not lock it again, as
    // std::mutex is not recursive; load and get_store lock it themselves.
    PluginCommands const m_commands {
        { "load", [this](PluginCall const& call) { return load(call); } },
        { "get_store", [this](PluginCall const& call) { return get_store(call); } },
        { "set", on_store(set) },
        { "get", on_store(get) },
        { "has", on_store(has) },
        { "delete", on_store(remove) },
        { "clear", on_store(clear) },
        { "reset", on_store(reset) },
        { "keys", on_store(keys) },
        { "values", on_store(values) },
        { "entries", on_store(entries) },
        { "length", on_store(length) },
        { "reload", on_store(reload) },
        { "save", on_store(save) },
    };
};

}

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}
