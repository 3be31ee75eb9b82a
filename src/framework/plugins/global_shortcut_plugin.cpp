#include "framework/plugins/global_shortcut_plugin.h"

#include "framework/json_reader.h"
#include "framework/log.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/text.h"
#include "framework/try.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <optional>
#include <vector>

namespace tovi::framework {

namespace {

std::optional<unsigned long> key_from(std::string_view key)
{
    auto name = text::to_ascii_lower(key);
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
        return XK_a + (name[0] - 'a');
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
        return XK_0 + (name[0] - '0');
    if (name == "space")
        return XK_space;
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), ::isdigit)) {
        int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24 && name[1] != '0')
            return XK_F1 + (number - 1);
    }
    return std::nullopt;
}

}

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text)
{
    Accelerator accelerator;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto plus = text.find('+', start);
        parts.push_back(text::trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    auto const key = parts.back();
    parts.pop_back();
    for (auto part : parts) {
        auto name = text::to_ascii_lower(part);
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
        if (*flag)
            return std::unexpected(fmt::format("Couldn't parse accelerator \"{}\": modifier \"{}\" given twice", text, part));
        *flag = true;
    }
    if (key.empty())
        return std::unexpected(fmt::format("Couldn't parse accelerator \"{}\": no key", text));
    auto keysym = key_from(key);
    if (!keysym)
        return std::unexpected(fmt::format("Couldn't parse accelerator \"{}\": unsupported key \"{}\"", text, key));
    accelerator.keysym = *keysym;
    return accelerator;
}

namespace {

// Told to every page when the page that last set the registrations has gone: a window that
// owns the shortcut from its start takes it back, so the shortcut keeps working.
constexpr std::string_view RELEASED_EVENT = "tovi://shortcuts-released";

// Global shortcuts as passive key grabs on the root window of the X display that GTK uses.
// Every method runs on the main thread, so the registry needs no lock of its own.
class GlobalShortcutPlugin final : public Plugin {
public:
    ~GlobalShortcutPlugin() override
    {
        if (m_filter_root)
            gdk_window_remove_filter(m_filter_root, &GlobalShortcutPlugin::filter, this);
    }

    std::string_view name() const override { return "global-shortcut"; }

    VoidResult setup(AppHandle& app) override
    {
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
            if (entry.window_label == window_label && entry.page == page)
                entry.orphaned = true;
        }
        if (m_owner && m_owner->window_label == window_label && m_owner->page == page) {
            m_owner.reset();
            if (m_app)
                m_app->emit(RELEASED_EVENT, nullptr);
        }
    }

private:
    struct Registered {
        std::string text;
        Accelerator accelerator;
        std::uint64_t id;
        unsigned keycode;
        unsigned modifiers;
        std::string window_label;
        std::uint64_t page;
        std::uint64_t handler;
        AppHandle* app;
        bool pressed { false };
        // Its page has gone: a press is delivered to no one.
        bool orphaned { false };
    };

    struct Owner {
        std::string window_label;
        std::uint64_t page;
    };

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
            auto missing = args.required_string("shortcuts");
            return std::unexpected(missing ? args.invalid_args("shortcuts", "expected a sequence") : missing.error());
        }
        auto handler = TRY(args.required("handler", [](json_reader::Json const& value) -> std::expected<std::uint64_t, std::string> {
            if (!value.is_number_unsigned())
                return std::unexpected(json_reader::invalid_type(value, "u64"));
            return value.get<std::uint64_t>();
        }));

        std::vector<Accelerator> accelerators;
        for (auto const& text : texts) {
            auto parsed = TRY(parse_accelerator(text));
            accelerators.push_back(parsed);
        }
        return call.app.main_thread().run([&]() -> PluginResult {
            drop_orphans();
            m_owner = Owner { std::string(call.window_label), call.page };
            std::size_t first_new = m_shortcuts.size();
            for (std::size_t index = 0; index < texts.size(); ++index) {
                auto grabbed = grab(texts[index], accelerators[index], call, handler);
                if (!grabbed) {
                    // All or nothing: the shortcuts of this call that were grabbed go again.
                    while (m_shortcuts.size() > first_new) {
                        ungrab(m_shortcuts.back());
                        m_shortcuts.pop_back();
                    }
                    return std::unexpected(grabbed.error());
                }
            }
            return nullptr;
        });
    }

    Display* display() const
    {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display))
            return nullptr;
        return GDK_DISPLAY_XDISPLAY(display);
    }

    // The masks of the lock keys, whose state must not stop a shortcut from firing.
    std::vector<unsigned> lock_masks(Display* x_display) const
    {
        unsigned num_lock = XkbKeysymToModifiers(x_display, XK_Num_Lock);
        unsigned scroll_lock = XkbKeysymToModifiers(x_display, XK_Scroll_Lock);
        std::vector<unsigned> locks { 0u, LockMask };
        for (unsigned mask : { num_lock, scroll_lock }) {
            if (mask == 0 || mask == LockMask)
                continue;
            auto count = locks.size();
            for (std::size_t index = 0; index < count; ++index)
                locks.push_back(locks[index] | mask);
        }
        std::sort(locks.begin(), locks.end());
        locks.erase(std::unique(locks.begin(), locks.end()), locks.end());
        return locks;
    }

    unsigned modifier_mask(Display* x_display, Accelerator const& accelerator) const
    {
        unsigned mask = 0;
        if (accelerator.shift)
            mask |= ShiftMask;
        if (accelerator.ctrl)
            mask |= ControlMask;
        if (accelerator.alt)
            mask |= XkbKeysymToModifiers(x_display, XK_Alt_L) ?: Mod1Mask;
        if (accelerator.super)
            mask |= XkbKeysymToModifiers(x_display, XK_Super_L) ?: Mod4Mask;
        return mask;
    }

    void install_filter()
    {
        if (m_filter_root)
            return;
        m_filter_root = gdk_get_default_root_window();
        gdk_window_add_filter(m_filter_root, &GlobalShortcutPlugin::filter, this);
        Bool supported = False;
        // Held keys then repeat as presses only, without a release between them.
        XkbSetDetectableAutoRepeat(display(), True, &supported);
    }

    VoidResult grab(std::string const& text, Accelerator const& accelerator, PluginCall const& call,
                    std::uint64_t handler)
    {
        Display* x_display = display();
        if (!x_display)
            return std::unexpected(std::string("global shortcuts need an X11 display"));
        for (auto const& entry : m_shortcuts) {
            if (entry.accelerator == accelerator)
                return std::unexpected(fmt::format("Failed to register shortcut \"{}\": it is already registered", text));
        }
        unsigned keycode = XKeysymToKeycode(x_display, accelerator.keysym);
        if (keycode == 0)
            return std::unexpected(fmt::format("Failed to register shortcut \"{}\": the key is not on this keyboard", text));
        install_filter();

        Registered entry { text,
                           accelerator,
                           ++m_last_id,
                           keycode,
                           modifier_mask(x_display, accelerator),
                           std::string(call.window_label),
                           call.page,
                           handler,
                           &call.app };
        GdkDisplay* gdk_display = gdk_display_get_default();
        Window root = DefaultRootWindow(x_display);
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned locks : lock_masks(x_display))
            XGrabKey(x_display, int(keycode), entry.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
        XSync(x_display, False);
        int error = gdk_x11_display_error_trap_pop(gdk_display);
        if (error) {
            ungrab(entry);
            if (error == BadAccess)
                return std::unexpected(fmt::format("Failed to register shortcut \"{}\": it is already taken by another application", text));
            return std::unexpected(fmt::format("Failed to register shortcut \"{}\": X error {}", text, error));
        }
        m_shortcuts.push_back(std::move(entry));
        return {};
    }

    void ungrab(Registered const& entry)
    {
        Display* x_display = display();
        if (!x_display)
            return;
        GdkDisplay* gdk_display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned locks : lock_masks(x_display))
            XUngrabKey(x_display, int(entry.keycode), entry.modifiers | locks, DefaultRootWindow(x_display));
        XSync(x_display, False);
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
    }

    void unregister_all()
    {
        for (auto const& entry : m_shortcuts)
            ungrab(entry);
        m_shortcuts.clear();
    }

    void drop_orphans()
    {
        std::erase_if(m_shortcuts, [this](Registered const& entry) {
            if (entry.orphaned)
                ungrab(entry);
            return entry.orphaned;
        });
    }

    PluginResult unregister_all_shortcuts(PluginCall const& call)
    {
        return call.app.main_thread().run([&]() -> PluginResult {
            unregister_all();
            m_owner = Owner { std::string(call.window_label), call.page };
            return nullptr;
        });
    }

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

    void deliver(Registered const& entry, char const* state)
    {
        nlohmann::ordered_json payload { { "shortcut", entry.text }, { "id", entry.id }, { "state", state } };
        entry.app->send_to_callback(entry.window_label, entry.handler, payload);
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<GlobalShortcutPlugin*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease)
            return GDK_FILTER_CONTINUE;
        auto& key = event->xkey;
        Display* x_display = self->display();
        if (!x_display)
            return GDK_FILTER_CONTINUE;
        unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
        for (unsigned locks : self->lock_masks(x_display))
            relevant &= ~locks;
        bool handled = false;
        bool pressed = false;
        for (auto& entry : self->m_shortcuts) {
            if (entry.keycode != key.keycode)
                continue;
            if (event->type == KeyPress) {
                if ((key.state & relevant) != entry.modifiers)
                    continue;
                handled = true;
                // Auto-repeat sends further presses while the key is held: one "Pressed" only.
                if (!entry.pressed) {
                    entry.pressed = true;
                    pressed = true;
                    if (!entry.orphaned)
                        self->deliver(entry, "Pressed");
                }
            } else if (entry.pressed) {
                // The modifiers may already be up when the key is let go.
                handled = true;
                entry.pressed = false;
                if (!entry.orphaned)
                    self->deliver(entry, "Released");
            }
        }
        // A shortcut's press is the user's action: pages left unloaded after repeated crashes
        // get their next try.
        if (pressed && self->m_app)
            self->m_app->reload_stopped_pages();
        return handled ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }

    std::vector<Registered> m_shortcuts;
    // The page that last registered or unregistered, whose registrations are in force.
    std::optional<Owner> m_owner;
    AppHandle* m_app { nullptr };
    std::uint64_t m_last_id { 0 };
    GdkWindow* m_filter_root { nullptr };
    PluginCommands const m_commands {
        { "register", [this](PluginCall const& call) { return register_shortcuts(call); } },
        { "unregister_all", [this](PluginCall const& call) { return unregister_all_shortcuts(call); } },
        { "is_registered", [this](PluginCall const& call) { return is_registered(call); } },
    };
};

}

std::unique_ptr<Plugin> make_global_shortcut_plugin() { return std::make_unique<GlobalShortcutPlugin>(); }

}
