#pragma once

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tovi::test {

// An Xvfb of the test's own; the display number comes back through -displayfd.
class XServer {
public:
    // The extra arguments go to Xvfb (by default it listens on its local socket only).
    explicit XServer(std::vector<std::string> extra = { "-nolisten", "tcp" })
    {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(pipe_ends[0]);
            auto fd = std::to_string(pipe_ends[1]);
            std::vector<std::string> words { "Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24" };
            words.insert(words.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(pipe_ends[1]);
        // The number and its line feed come in two writes: the server ends if the line feed
        // finds the pipe closed.
        std::string number;
        char next = 0;
        while (true) {
            auto got = read(pipe_ends[0], &next, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1 || next == '\n')
                break;
            number += next;
        }
        close(pipe_ends[0]);
        if (next == '\n' && !number.empty())
            m_display = ":" + number;
    }
    ~XServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string const& display() const { return m_display; }

private:
    pid_t m_pid { -1 };
    std::string m_display;
};

}
