#include "platform/global_key_grabs.h"

#include "platform/x11_connections.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tovi::platform {

namespace {

KeySym keysym_of(ShortcutKey const& key)
{
    if (key.function_number >= 1 && key.function_number <= 24)
        return XK_F1 + (key.function_number - 1);
    if (key.character == ' ')
        return XK_space;
    if (key.character >= 'a' && key.character <= 'z')
        return XK_a + (key.character - 'a');
    if (key.character >= '0' && key.character <= '9')
        return XK_0 + (key.character - '0');
    return NoSymbol;
}

// The masks of the lock keys, whose state must not stop a shortcut from firing.
std::vector<unsigned> lock_masks(Display* display)
{
    unsigned num_lock = XkbKeysymToModifiers(display, XK_Num_Lock);
    unsigned scroll_lock = XkbKeysymToModifiers(display, XK_Scroll_Lock);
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

unsigned modifier_mask(Display* display, KeyCombination const& combination)
{
    unsigned mask = 0;
    if (combination.shift)
        mask |= ShiftMask;
    if (combination.ctrl)
        mask |= ControlMask;
    if (combination.alt)
        mask |= XkbKeysymToModifiers(display, XK_Alt_L) ?: Mod1Mask;
    if (combination.super)
        mask |= XkbKeysymToModifiers(display, XK_Super_L) ?: Mod4Mask;
    return mask;
}

// Runs every call on the main thread, the only one that touches the connection, so the
// grabs need no lock of their own.
class X11GlobalKeyGrabs final : public GlobalKeyGrabs {
public:
    explicit X11GlobalKeyGrabs(std::string display_name)
        : m_display_name(std::move(display_name))
    {
    }

    ~X11GlobalKeyGrabs() override
    {
        if (m_source) {
            g_source_destroy(&m_source->source);
            g_source_unref(&m_source->source);
        }
    }

    void set_listener(Listener listener) override { m_listener = std::move(listener); }

    std::expected<GrabId, GrabError> grab(KeyCombination const& combination) override
    {
        if (!open())
            return std::unexpected(GrabError { GrabError::Kind::NoDesktop, "global shortcuts need an X11 display" });
        Display* display = m_connection->display();
        refresh_keyboard_mapping();
        unsigned keycode = XKeysymToKeycode(display, keysym_of(combination.key));
        if (keycode == 0)
            return std::unexpected(GrabError { GrabError::Kind::Refused, "the key is not on this keyboard" });

        Grab entry { ++m_last_id, keycode, modifier_mask(display, combination) };
        Window root = DefaultRootWindow(display);
        m_connection->take_error();
        for (unsigned locks : lock_masks(display))
            XGrabKey(display, int(keycode), entry.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        if (int error = m_connection->take_error()) {
            ungrab(entry);
            if (error == BadAccess)
                return std::unexpected(
                    GrabError { GrabError::Kind::Refused, "it is already taken by another application" });
            return std::unexpected(GrabError { GrabError::Kind::Refused, "X error " + std::to_string(error) });
        }
        m_grabs.push_back(entry);
        return entry.id;
    }

    void release(GrabId id) override
    {
        auto found = std::find_if(m_grabs.begin(), m_grabs.end(), [id](Grab const& entry) { return entry.id == id; });
        if (found == m_grabs.end())
            return;
        ungrab(*found);
        m_grabs.erase(found);
    }

private:
    struct Grab {
        GrabId id;
        unsigned keycode;
        unsigned modifiers;
        bool pressed { false };
    };

    // The connection's events, read by the main loop like GTK's own.
    struct EventSource {
        GSource source;
        X11GlobalKeyGrabs* owner;
    };

    bool open()
    {
        if (m_connection)
            return true;
        // Called on the main thread: the error handler is installed in place.
        m_connection = X11Connection::open([](std::function<void()> const& job) { job(); }, m_display_name);
        if (!m_connection)
            return false;
        Display* display = m_connection->display();
        Bool supported = False;
        // Held keys then repeat as presses only, without a release between them.
        XkbSetDetectableAutoRepeat(display, True, &supported);

        static GSourceFuncs functions {
            .prepare = [](GSource* source, gint* timeout) -> gboolean {
                *timeout = -1;
                return XPending(reinterpret_cast<EventSource*>(source)->owner->m_connection->display()) > 0;
            },
            .check = [](GSource* source) -> gboolean {
                return XPending(reinterpret_cast<EventSource*>(source)->owner->m_connection->display()) > 0;
            },
            .dispatch = [](GSource* source, GSourceFunc, gpointer) -> gboolean {
                reinterpret_cast<EventSource*>(source)->owner->read_events();
                return G_SOURCE_CONTINUE;
            },
            .finalize = nullptr,
            .closure_callback = nullptr,
            .closure_marshal = nullptr,
        };
        m_source = reinterpret_cast<EventSource*>(g_source_new(&functions, sizeof(EventSource)));
        m_source->owner = this;
        g_source_add_unix_fd(&m_source->source, ConnectionNumber(display), G_IO_IN);
        g_source_attach(&m_source->source, g_main_context_get_thread_default());
        return true;
    }

    // A keymap changed since the last look is looked up in its new form; the key events stay
    // queued for the main loop.
    void refresh_keyboard_mapping()
    {
        Display* display = m_connection->display();
        XSync(display, False);
        XEvent event;
        while (XCheckTypedEvent(display, MappingNotify, &event))
            XRefreshKeyboardMapping(&event.xmapping);
    }

    void ungrab(Grab const& entry)
    {
        Display* display = m_connection->display();
        for (unsigned locks : lock_masks(display))
            XUngrabKey(display, int(entry.keycode), entry.modifiers | locks, DefaultRootWindow(display));
        XSync(display, False);
        m_connection->take_error();
    }

    void read_events()
    {
        Display* display = m_connection->display();
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify)
                XRefreshKeyboardMapping(&event.xmapping);
            else if (event.type == KeyPress || event.type == KeyRelease)
                read_key(event.xkey);
        }
    }

    void read_key(XKeyEvent const& key)
    {
        unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
        for (unsigned locks : lock_masks(m_connection->display()))
            relevant &= ~locks;
        std::vector<std::pair<GrabId, KeyState>> changes;
        for (auto& entry : m_grabs) {
            if (entry.keycode != key.keycode)
                continue;
            if (key.type == KeyPress) {
                // Auto-repeat sends further presses while the key is held: one press only.
                if ((key.state & relevant) == entry.modifiers && !entry.pressed) {
                    entry.pressed = true;
                    changes.emplace_back(entry.id, KeyState::Pressed);
                }
            } else if (entry.pressed) {
                // The modifiers may already be up when the key is let go.
                entry.pressed = false;
                changes.emplace_back(entry.id, KeyState::Released);
            }
        }
        // Told once the grabs are up to date, so that the listener may change them.
        for (auto const& [id, state] : changes) {
            if (m_listener)
                m_listener(id, state);
        }
    }

    std::string m_display_name;
    std::unique_ptr<X11Connection> m_connection;
    EventSource* m_source { nullptr };
    std::vector<Grab> m_grabs;
    GrabId m_last_id { 0 };
    Listener m_listener;
};

}

std::unique_ptr<GlobalKeyGrabs> make_system_key_grabs(std::string display_name)
{
    return std::make_unique<X11GlobalKeyGrabs>(std::move(display_name));
}

}
