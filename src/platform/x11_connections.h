#pragma once

// The program's own connections to the X server, beside GTK's: the paste's and the global
// keys'. Xlib has one error handler for the whole process and its default one ends the
// process, so the first of these connections installs a handler that tells them apart. The
// paste's idle connections are kept here too (make_system_input_source).

#include "platform/input_services.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace tovi::platform {

// An error on one of these connections (a window that vanished between two requests, a key
// another client holds) only fails the request at hand; errors on every other connection go
// on to the handler that was there before.
class X11Connection {
public:
    // display_name empty: $DISPLAY. Null when the display cannot be reached. The handler is
    // installed through `run_on_main`, on the thread that runs GTK, outside its error traps.
    static std::unique_ptr<X11Connection> open(MainThreadRunner const& run_on_main, std::string const& display_name);
    ~X11Connection();
    X11Connection(X11Connection const&) = delete;
    X11Connection& operator=(X11Connection const&) = delete;

    Display* display() const { return m_display; }

    // The code of the last error the server reported for this connection's requests since
    // the last call (0 for none): after an XSync, of every request made before it.
    int take_error();

private:
    explicit X11Connection(Display* display)
        : m_display(display)
    {
    }

    Display* m_display;
};

}
