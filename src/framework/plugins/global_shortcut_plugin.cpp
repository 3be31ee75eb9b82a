/*
 * Turns texts such as "Ctrl+Shift+F5" into key grabs on the desktop and passes presses and
 * releases on to the page that asked. Commands read their arguments first and then touch the list
 * of registrations inside main_thread().run, which takes the place of a lock. The grabs' listener
 * finds a registration by its grab id and sends the event to that page's callback. When a page
 * closes, its entries are only marked, and the next register call releases them, so keys pass from
 * an old page to its successor.
 */
#include "framework/plugins/global_shortcut_plugin.h"

#include "framework/json_reader.h"
#include "framework/log.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/text.h"
#include "framework/try.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <optional>
#include <vector>

namespace tovi::framework {

namespace {

// Accepts a single ASCII letter or digit, "space", and f1 to f24, in either case; everything else
// gives nullopt.
std::optional<platform::ShortcutKey> key_from(std::string_view key)
{
    auto name = text::to_ascii_lower(key);
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
        return platform::ShortcutKey { .character = name[0] };
    if (name == "space")
        return platform::ShortcutKey { .character = ' ' };
    // The length limit and the digit test come before stoi, so it sees one or two digits and can
    // neither throw nor overflow. "F12" gives 12, while "f0", "f05" and "f25" fall through to
    // nullopt.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), ::isdigit)) {
        int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24 && name[1] != '0')
            return platform::ShortcutKey { .function_number = number };
    }
    return std::nullopt;
}

}

// Splits at each '+', takes the last part as the key and the others as modifiers in any order. No
// modifier is required, so "F5" alone is accepted.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text)
{
    Accelerator accelerator;
    // These are views into text and are used only during this call; the accelerator keeps none of
    // them.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto plus = text.find('+', start);
        // The piece after the last '+' is added too, even when empty, so parts is never empty and
        // back() below is valid. "Ctrl+" gives "Ctrl" and "", which ends as "no key".
        parts.push_back(text::trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    auto const key = parts.back();
    parts.pop_back();
    for (auto part : parts) {
        auto name = text::to_ascii_lower(part);
        // Points at the field that the name sets, and stays null for an unknown name. "cmd" sets
        // super, but "cmdorctrl" sets ctrl.
        bool* flag = nullptr;
        if (name == "super" || name == "cmd" || name == "command" || name == "meta")
            flag = &accelerator.super;
        else if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol")
            flag = &accelerator.ctrl;
        else if (name == "alt" || name == "option")
            flag = &accelerator.alt;
        else if (name == "shift")
            flag = &accelerator.shift;
        if (!flag)
            return std::unexpected(fmt::format("Couldn't parse accelerator \"{}\": unknown modifier \"{}\"", text, part));
        // Aliases share a field, so "Ctrl+Control+A" is refused just like "Ctrl+Ctrl+A".
        if (*flag)
            return std::unexpected(fmt::format("Couldn't parse accelerator \"{}\": modifier \"{}\" given twice", text, part));
        *flag = true;
    }
    if (key.empty())
        return std::unexpected(fmt::format("Couldn't parse accelerator \"{}\": no key", text));
    auto parsed_key = key_from(key);
    if (!parsed_key)
        return std::unexpected(fmt::format("Couldn't parse accelerator \"{}\": unsupported key \"{}\"", text, key));
    accelerator.key = *parsed_key;
    return accelerator;
}

namespace {

// Told to every page when the page that last set the registrations has gone: a window that
// owns the shortcut from its start takes it back, so the shortcut keeps working.
constexpr std::string_view RELEASED_EVENT = "tovi://shortcuts-released";

// Global shortcuts over the desktop's key grabs. Every method runs on the main thread, so the
// registry needs no lock of its own.
class GlobalShortcutPlugin final : public Plugin {
public:
    // grabs must not be null, as the listener is set on it at once. The listener captures this, so
    // the plugin must not move afterwards.
    explicit GlobalShortcutPlugin(std::unique_ptr<platform::GlobalKeyGrabs> grabs)
        : m_grabs(std::move(grabs))
    {
        m_grabs->set_listener([this](GrabId grab, platform::KeyState state) { key_changed(grab, state); });
    }

    std::string_view name() const override { return "global-shortcut"; }

    VoidResult setup(AppHandle& app) override
    {
        // The pointer is kept for later events, so the app has to outlive the plugin's use of it.
        m_app = &app;
        return {};
    }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

    // A registration of a page that has gone has no one left to hear it. Its key stays
    // grabbed until a live page registers, so that a press still counts as the user's
    // action; the registrations' owner gone, the other pages are told.
    void page_closed(std::string_view window_label, std::uint64_t page) override
    {
        for (auto& entry : m_shortcuts) {
            // Label and page number must both match: a new page in the same window keeps its own
            // registrations.
            if (entry.window_label == window_label && entry.page == page)
                entry.orphaned = true;
        }
        if (m_owner && m_owner->window_label == window_label && m_owner->page == page) {
            // Cleared before the event goes out, so a second close of the same page tells no one
            // again.
            m_owner.reset();
            if (m_app)
                m_app->emit(RELEASED_EVENT, nullptr);
        }
    }

private:
    using GrabId = platform::GlobalKeyGrabs::GrabId;

    struct Registered {
        // Kept as the page wrote it, because events send this text back.
        std::string text;
        Accelerator accelerator;
        // Also the id the page is told with each event.
        GrabId grab;
        std::string window_label;
        std::uint64_t page;
        std::uint64_t handler;
        AppHandle* app;
        // Its page has gone: a press is delivered to no one.
        bool orphaned { false };
    };

    // Kept apart from the registrations because a page may own an empty set, after unregister_all
    // for example.
    struct Owner {
        std::string window_label;
        std::uint64_t page;
    };

    // Takes one text or an array of them. An empty array grabs nothing but still releases orphans
    // and makes the caller the owner.
    PluginResult register_shortcuts(PluginCall const& call)
    {
        auto const args = arguments_of(call);
        std::vector<std::string> texts;
        auto const* shortcuts = call.args.is_object() && call.args.contains("shortcuts") ? &call.args["shortcuts"] : nullptr;
        if (shortcuts && shortcuts->is_string()) {
            texts.push_back(shortcuts->get<std::string>());
        } else if (shortcuts && shortcuts->is_array()) {
            for (auto const& entry : *shortcuts) {
                if (!entry.is_string())
                    return std::unexpected(args.invalid_args("shortcuts", json_reader::invalid_type(entry, "a string")));
                texts.push_back(entry.get<std::string>());
            }
        } else {
            // Called for its error message: the value is absent or is neither a string nor an
            // array here.
            auto missing = args.required_string("shortcuts");
            return std::unexpected(missing ? args.invalid_args("shortcuts", "expected a sequence") : missing.error());
        }
        auto handler = TRY(args.required("handler", [](json_reader::Json const& value) -> std::expected<std::uint64_t, std::string> {
            // Only a non-negative integer passes; -1 and 1.0 are refused and not converted.
            if (!value.is_number_unsigned())
                return std::unexpected(json_reader::invalid_type(value, "u64"));
            return value.get<std::uint64_t>();
        }));

        std::vector<Accelerator> accelerators;
        for (auto const& text : texts) {
            // All texts are parsed before the main thread is involved, so ["Ctrl+K", "Foo+J"]
            // fails without changing any registration.
            auto parsed = TRY(parse_accelerator(text));
            accelerators.push_back(parsed);
        }
        return call.app.main_thread().run([&]() -> PluginResult {
            // Must come before the grabs, since an orphan still counts as registered and would
            // block a reloaded page from taking its own shortcut again. It also has to precede
            // first_new, as erasing shortens the list.
            drop_orphans();
            m_owner = Owner { std::string(call.window_label), call.page };
            // Marks where this call's entries begin. With 2 entries present and the third new text
            // failing, the list has grown to 4 and is cut back to 2. The dropped orphans and the
            // change of owner are not undone.
            std::size_t first_new = m_shortcuts.size();
            for (std::size_t index = 0; index < texts.size(); ++index) {
                auto grabbed = grab(texts[index], accelerators[index], call, handler);
                if (!grabbed) {
                    // All or nothing: the shortcuts of this call that were grabbed go again.
                    while (m_shortcuts.size() > first_new) {
                        m_grabs->release(m_shortcuts.back().grab);
                        m_shortcuts.pop_back();
                    }
                    return std::unexpected(grabbed.error());
                }
            }
            return nullptr;
        });
    }

    // Grabs one key and records it; called on the main thread from register_shortcuts.
    VoidResult grab(std::string const& text, Accelerator const& accelerator, PluginCall const& call,
                    std::uint64_t handler)
    {
        for (auto const& entry : m_shortcuts) {
            // Compares parsed keys and not texts, so "Ctrl+K" and "control+k" collide, also within
            // one call or between pages.
            if (entry.accelerator == accelerator)
                return std::unexpected(fmt::format("Failed to register shortcut \"{}\": it is already registered", text));
        }
        auto grabbed = m_grabs->grab(accelerator);
        if (!grabbed) {
            // This reason concerns the desktop as a whole, so it is passed on without naming a
            // shortcut.
            if (grabbed.error().kind == platform::GrabError::Kind::NoDesktop)
                return std::unexpected(grabbed.error().reason);
            return std::unexpected(fmt::format("Failed to register shortcut \"{}\": {}", text, grabbed.error().reason));
        }
        // Added only after the grab succeeded, so each entry has a grab to release.
        m_shortcuts.push_back({ text, accelerator, *grabbed, std::string(call.window_label), call.page, handler, &call.app });
        return {};
    }

    // Releases the entries of all pages, orphans included, and not just the caller's.
    void unregister_all()
    {
        for (auto const& entry : m_shortcuts)
            m_grabs->release(entry.grab);
        m_shortcuts.clear();
    }

    void drop_orphans()
    {
        // erase_if tests each entry exactly once, so releasing inside the test releases each
        // orphan's grab once.
        std::erase_if(m_shortcuts, [this](Registered const& entry) {
            if (entry.orphaned)
                m_grabs->release(entry.grab);
            return entry.orphaned;
        });
    }

    PluginResult unregister_all_shortcuts(PluginCall const& call)
    {
        return call.app.main_thread().run([&]() -> PluginResult {
            unregister_all();
            // The caller becomes owner even with nothing registered, so the other pages are told
            // when it closes.
            m_owner = Owner { std::string(call.window_label), call.page };
            return nullptr;
        });
    }

    // True for a live registration of any page. An orphan answers false although its key is still
    // grabbed.
    PluginResult is_registered(PluginCall const& call)
    {
        auto shortcut = TRY(arguments_of(call).required_string("shortcut"));
        auto accelerator = TRY(parse_accelerator(shortcut));
        return call.app.main_thread().run([&]() -> PluginResult {
            return std::any_of(m_shortcuts.begin(), m_shortcuts.end(), [&](auto const& entry) {
                return !entry.orphaned && entry.accelerator == accelerator;
            });
        });
    }

    void key_changed(GrabId grab, platform::KeyState state)
    {
        auto found = std::find_if(m_shortcuts.begin(), m_shortcuts.end(),
                                  [grab](Registered const& entry) { return entry.grab == grab; });
        // An event whose id has no entry, such as one for a grab already released, is dropped.
        if (found == m_shortcuts.end())
            return;
        bool const pressed = state == platform::KeyState::Pressed;
        if (!found->orphaned) {
            nlohmann::ordered_json payload { { "shortcut", found->text },
                                             { "id", found->grab },
                                             { "state", pressed ? "Pressed" : "Released" } };
            // Goes to the one callback given at registration, not to all pages.
            found->app->send_to_callback(found->window_label, found->handler, payload);
        }
        // A shortcut's press is the user's action: pages left unloaded after repeated crashes
        // get their next try.
        if (pressed && m_app)
            m_app->reload_stopped_pages();
    }

    std::unique_ptr<platform::GlobalKeyGrabs> m_grabs;
    std::vector<Registered> m_shortcuts;
    // The page that last registered or unregistered, whose registrations are in force.
    std::optional<Owner> m_owner;
    // Null until setup has run, hence the tests before each use.
    AppHandle* m_app { nullptr };
    PluginCommands const m_commands {
        { "register", [this](PluginCall const& call) { return register_shortcuts(call); } },
        { "unregister_all", [this](PluginCall const& call) { return unregister_all_shortcuts(call); } },
        { "is_registered", [this](PluginCall const& call) { return is_registered(call); } },
    };
};

}

std::unique_ptr<Plugin> make_global_shortcut_plugin(std::unique_ptr<platform::GlobalKeyGrabs> grabs)
{
    return std::make_unique<GlobalShortcutPlugin>(std::move(grabs));
}

}
