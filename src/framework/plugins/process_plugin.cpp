#include "framework/plugins/process_plugin.h"

#include "framework/json_reader.h"
#include "framework/log.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/try.h"
#include "platform/global.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <unistd.h>

namespace tovi::framework {

namespace {

struct RestartCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments; // argv[0] included
};
// How this process was started, so that a restart starts it the same way.
constinit platform::Global<RestartCommand> RESTART_COMMAND;

// The start as the kernel recorded it, for a process whose entry did not hand over main()'s
// arguments: the executable's path and the NUL-separated command line.
void record_start_from_proc()
{
    std::ifstream input("/proc/self/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::error_code code;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", code);
    set_restart_command(code ? std::filesystem::path("/proc/self/exe") : executable, std::move(arguments));
}

bool restart_recorded()
{
    return !RESTART_COMMAND.lock_ignoring_poison()->executable.empty();
}

class ProcessPlugin final : public Plugin {
public:
    std::string_view name() const override { return "process"; }

    // Before anything can replace the executable, so that a restart after an update starts
    // the file now at the program's path.
    VoidResult setup(AppHandle&) override
    {
        if (!restart_recorded())
            record_start_from_proc();
        return {};
    }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    static PluginResult exit(PluginCall const& call)
    {
        auto code = TRY(arguments_of(call).optional("code", json_reader::read_i32));
        call.app.request_exit(code.value_or(0));
        return nlohmann::ordered_json(nullptr);
    }

    static PluginResult restart(PluginCall const&)
    {
        auto restarted = restart_process();
        return std::unexpected(restarted ? std::string("the program could not be restarted") : restarted.error());
    }

    PluginCommands const m_commands { { "exit", exit }, { "restart", restart } };
};

}

void set_restart_arguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int index = 0; index < argc; ++index)
        arguments.emplace_back(argv[index]);
    std::error_code code;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code)
        executable = "/proc/self/exe";
    set_restart_command(std::move(executable), std::move(arguments));
}

void set_restart_command(std::filesystem::path executable, std::vector<std::string> arguments)
{
    auto command = RESTART_COMMAND.lock_ignoring_poison();
    command->executable = std::move(executable);
    command->arguments = std::move(arguments);
}

std::expected<void, std::string> restart_process()
{
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    {
        auto command = RESTART_COMMAND.lock_ignoring_poison();
        executable = command->executable;
        arguments = command->arguments;
    }
    if (executable.empty()) {
        record_start_from_proc();
        return restart_process();
    }
    if (arguments.empty())
        arguments.push_back(executable.string());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    log_info("tovi::process", "restarting {}", executable.string());
    std::fflush(nullptr);
    // The new start opens what it needs itself; a descriptor that a library or a file stream
    // left without close-on-exec would otherwise stay open in it, unused, for its whole life.
    ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(executable.c_str(), argv.data());
    int const exec_error = errno;
    if (executable != "/proc/self/exe")
        ::execv("/proc/self/exe", argv.data());
    return std::unexpected(fmt::format("the program could not be restarted: {}", std::strerror(exec_error)));
}

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}
