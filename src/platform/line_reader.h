#pragma once

#include "platform/file_system.h"

#include <optional>
#include <string>

namespace tovi::platform {

// Reads the lines of a descriptor it owns (a pipe or an open file) until its end. A line ends
// at a line feed; the line feed, and a carriage return right before it, are not part of it.
class LineReader {
public:
    explicit LineReader(FileDescriptor descriptor)
        : m_descriptor(std::move(descriptor))
    {
    }
    // The next line; the text after the last line feed at the end; nothing once the end (or a
    // read error) has been reached.
    std::optional<std::string> next();

private:
    FileDescriptor m_descriptor;
    std::string m_pending;
    // Where the next line begins in m_pending.
    std::size_t m_start { 0 };
    bool m_eof { false };
};

}
