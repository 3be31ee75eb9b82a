#include "platform/line_reader.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace tovi::platform {

namespace {

std::string without_carriage_return(std::string line)
{
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

}

std::optional<std::string> LineReader::next()
{
    for (;;) {
        if (auto newline = m_pending.find('\n', m_start); newline != std::string::npos) {
            auto line = m_pending.substr(m_start, newline - m_start);
            m_start = newline + 1;
            return without_carriage_return(std::move(line));
        }
        // What is left of the buffer moves to its front once per read, not once per line.
        m_pending.erase(0, m_start);
        m_start = 0;
        if (m_eof) {
            if (m_pending.empty())
                return std::nullopt;
            return without_carriage_return(std::exchange(m_pending, {}));
        }
        char buffer[8192];
        ssize_t const count = ::read(m_descriptor.get(), buffer, sizeof buffer);
        if (count > 0)
            m_pending.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            m_eof = true;
    }
}

}
