#include "platform/x11_connections.h"

#include "platform/global.h"
#include "platform/input_x11.h"
#include "platform/keyboard_map_x11.h"

#include <map>
#include <utility>
#include <vector>

namespace tovi::platform {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

// Each own connection with the last error the server reported for it. The handler is
// process-wide, so this record is too.
struct OwnConnections {
    std::map<Display*, int> last_errors;
    ErrorHandler previous_handler { nullptr };
    bool handler_installed { false };
};
constinit Global<OwnConnections> OWN_CONNECTIONS;

int own_connection_error_handler(Display* display, XErrorEvent* error)
{
    ErrorHandler previous;
    {
        auto connections = OWN_CONNECTIONS.lock_ignoring_poison();
        if (auto own = connections->last_errors.find(display); own != connections->last_errors.end()) {
            own->second = error->error_code;
            return 0;
        }
        previous = connections->previous_handler;
    }
    return previous ? previous(display, error) : 0;
}

void install_error_handler(MainThreadRunner const& run_on_main)
{
    if (OWN_CONNECTIONS.lock_ignoring_poison()->handler_installed)
        return;
    // On the main thread, outside any of GTK's error traps, so that GTK's own save and
    // restore of the handler keeps this one. The main thread decides whether it is there
    // yet, so that it never waits for a thread that waits for it.
    run_on_main([] {
        auto connections = OWN_CONNECTIONS.lock_ignoring_poison();
        if (connections->handler_installed)
            return;
        connections->previous_handler = XSetErrorHandler(own_connection_error_handler);
        connections->handler_installed = true;
    });
}

class X11InputSource final : public InputServicesSource {
public:
    explicit X11InputSource(MainThreadRunner run_on_main)
        : m_run_on_main(std::move(run_on_main))
    {
        // A process of the program that was killed in the middle of a paste could not give
        // its borrowed key back; the program's next start does.
        give_back_abandoned_keys(std::string {});
    }

    std::unique_ptr<InputServices> take() override
    {
        {
            auto idle = m_idle.lock_ignoring_poison();
            if (!idle->empty()) {
                auto input = std::move(idle->back());
                idle->pop_back();
                return input;
            }
        }
        return X11InputServices::open(m_run_on_main);
    }

    void give_back(std::unique_ptr<InputServices> input) override
    {
        m_idle.lock_ignoring_poison()->push_back(std::move(input));
    }

private:
    MainThreadRunner m_run_on_main;
    PoisonMutex<std::vector<std::unique_ptr<InputServices>>> m_idle;
};

}

std::unique_ptr<X11Connection> X11Connection::open(MainThreadRunner const& run_on_main, std::string const& display_name)
{
    install_error_handler(run_on_main);
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display)
        return nullptr;
    OWN_CONNECTIONS.lock_ignoring_poison()->last_errors.emplace(display, 0);
    return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::~X11Connection()
{
    // Whatever the server still has to say about this connection's requests is said while
    // it is known as one of the program's own.
    XSync(m_display, False);
    OWN_CONNECTIONS.lock_ignoring_poison()->last_errors.erase(m_display);
    XCloseDisplay(m_display);
}

int X11Connection::take_error()
{
    auto connections = OWN_CONNECTIONS.lock_ignoring_poison();
    return std::exchange(connections->last_errors[m_display], 0);
}

std::shared_ptr<InputServicesSource> make_system_input_source(MainThreadRunner run_on_main)
{
    return std::make_shared<X11InputSource>(std::move(run_on_main));
}

}
