#include "run_tool.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <filesystem>

namespace test_support {

namespace {

// The child's exit status when execvp fails; the parent tells this apart
// from a tool that exits 127 by the byte the child sends on its exec pipe.
constexpr int kExecFailed = 127;

bool on_path(std::string_view program) {
    if (program.find('/') != std::string_view::npos) return ::access(std::string(program).c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / program;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& argv) {
    ToolRun run{-1, ""};
    if (argv.empty()) return run;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
    // Closed by a successful exec, so a byte on it means the tool never started.
    int exec_fds[2];
    if (::pipe2(exec_fds, O_CLOEXEC) != 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return run;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        for (const int fd : {pipe_fds[0], pipe_fds[1], exec_fds[0], exec_fds[1]}) ::close(fd);
        return run;
    }
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
        ::execvp(args[0], args.data());
        const char failed = 1;
        [[maybe_unused]] const ssize_t sent = ::write(exec_fds[1], &failed, 1);
        ::_exit(kExecFailed);
    }
    ::close(pipe_fds[1]);
    ::close(exec_fds[1]);
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return run;
    }
    char failed = 0;
    const bool started = ::read(exec_fds[0], &failed, 1) == 0;
    ::close(exec_fds[0]);
    if (started && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    return run;
}

std::string missing_program(std::string_view program, std::string_view package) {
    if (on_path(program)) return "";
    return std::string(program) + " not found: install the Debian package " + std::string(package) +
           " (scripts/install-dependencies does)";
}

}  // namespace test_support
