#include "platform/window_owner_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tovi::platform {

namespace {

std::optional<unsigned long> read_cardinal_property(Display* display, Window window, char const* name, Atom type)
{
    Atom property = XInternAtom(display, name, True);
    if (property == None)
        return std::nullopt;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type, &actual_format, &items,
                           &remaining, &data)
            != Success
        || !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    if (items == 1 && actual_format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

// The process of the client that created the window, as the X server knows it from the
// client's socket: right for sandboxed programs, whose own idea of their process id differs,
// and none for a client that came over the network.
std::optional<DWORD> client_process_id(Display* display, Window window)
{
    XResClientIdSpec spec { window, XRES_CLIENT_ID_PID_MASK };
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success)
        return std::nullopt;
    std::optional<DWORD> process_id;
    for (long index = 0; index < count; ++index) {
        if (XResGetClientIdType(&values[index]) != XRES_CLIENT_ID_PID)
            continue;
        pid_t pid = XResGetClientPid(&values[index]);
        if (pid > 0)
            process_id = static_cast<DWORD>(pid);
    }
    XResClientIdsDestroy(count, values);
    return process_id;
}

bool client_machine_is_this_host(Display* display, Window window)
{
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0')
        return false;
    XTextProperty machine {};
    if (!XGetWMClientMachine(display, window, &machine) || !machine.value)
        return false;
    std::string name(reinterpret_cast<char const*>(machine.value), machine.nitems);
    XFree(machine.value);
    while (!name.empty() && name.back() == '\0')
        name.pop_back();
    return name == host;
}

}

Window parent_of(Display* display, Window window)
{
    Window parent = None;
    Window root = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return None;
    if (children)
        XFree(children);
    return parent;
}

namespace {

// The process id the window publishes itself, from the window or the nearest ancestor that
// carries one; it names a process of this system only when the window says it was made here.
std::optional<DWORD> published_local_process_id(Display* display, Window window)
{
    Window root = DefaultRootWindow(display);
    // The focus may be a child of the top level that carries the process id.
    while (window != None && window != root) {
        if (auto pid = read_cardinal_property(display, window, "_NET_WM_PID", XA_CARDINAL)) {
            if (*pid == 0 || !client_machine_is_this_host(display, window))
                return std::nullopt;
            return static_cast<DWORD>(*pid);
        }
        window = parent_of(display, window);
    }
    return std::nullopt;
}

}

Window foreground_window(Display* display)
{
    Window root = DefaultRootWindow(display);
    if (auto active = read_cardinal_property(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW))
        return static_cast<Window>(*active);
    // Without a window manager nothing publishes the active window; the keyboard focus is
    // then what receives the keystrokes.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root)
        return None;
    return focus;
}

WindowOwners::WindowOwners(Display* display)
    : m_display(display)
{
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    m_server_knows_clients = XResQueryExtension(display, &event_base, &error_base)
        && XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
}

std::optional<DWORD> WindowOwners::process_of(Window window) const
{
    std::optional<DWORD> owner;
    XWindowAttributes attributes {};
    // The server answers for any id by the client bits alone: only a window that exists
    // has an owner.
    if (window != None && XGetWindowAttributes(m_display, window, &attributes)) {
        if (m_server_knows_clients)
            owner = client_process_id(m_display, window);
        if (!owner)
            owner = published_local_process_id(m_display, window);
    }
    return owner;
}

namespace {

std::expected<std::ifstream, DWORD> open_status(DWORD process_id)
{
    auto path = "/proc/" + std::to_string(process_id) + "/status";
    errno = 0;
    std::ifstream status(path);
    if (!status)
        return std::unexpected(win32_error_from_errno(errno ? errno : ENOENT));
    return status;
}

}

std::expected<void, DWORD> check_process_readable(DWORD process_id)
{
    auto status = open_status(process_id);
    if (!status)
        return std::unexpected(status.error());
    return {};
}

std::expected<bool, DWORD> process_is_elevated(DWORD process_id)
{
    auto status = open_status(process_id);
    if (!status)
        return std::unexpected(status.error());
    std::stringstream text;
    text << status->rdbuf();
    long uid = effective_uid_from_status(text.str());
    if (uid < 0)
        return std::unexpected(ERROR_INVALID_PARAMETER);
    return uid == 0;
}

DWORD win32_error_from_errno(int error_number)
{
    switch (error_number) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ESRCH:
        return ERROR_INVALID_PARAMETER;
    default:
        return 0x20000000u | static_cast<DWORD>(error_number);
    }
}

long effective_uid_from_status(std::string const& status_text)
{
    std::istringstream lines(status_text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(4));
        long real = -1;
        long effective = -1;
        if (fields >> real >> effective)
            return effective;
        return -1;
    }
    return -1;
}

}
