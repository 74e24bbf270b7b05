/*
 * Starts a program as a child process, collects what it prints and tells how it ended. The
 * constructor makes three pipes and forks; finish() drains the two output pipes to their end,
 * reaps the child, then reads the third pipe to learn whether exec worked. The object holds the
 * child's pid and the pipes' read ends, and a pid_ of -1 means there is no child to kill or reap.
 * run_tool() does both steps at once, while the PATH search behind missing_program() starts
 * nothing.
 */
#include "run_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
        // An empty PATH entry stands for the current directory: "/bin::/usr/bin" yields "/bin", ""
        // and "/usr/bin", and the middle one is searched as ".".
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / program;
        // X_OK also succeeds on a directory that may be searched, hence the second test.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

void close_all(std::initializer_list<int> fds) {
    for (const int fd : fds)
        if (fd >= 0) ::close(fd);
}

}  // namespace

// Each early return leaves pid_ at -1, so finish() then gives a default ToolRun with exit status
// -1.
RunningTool::RunningTool(const std::vector<std::string>& argv, bool own_process_group) {
    if (argv.empty()) return;
    int out_fds[2], err_fds[2], exec_fds[2];
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return;
    if (::pipe2(err_fds, O_CLOEXEC) != 0) {
        close_all({out_fds[0], out_fds[1]});
        return;
    }
    // Closed by a successful exec, so a byte on it means the tool never started.
    if (::pipe2(exec_fds, O_CLOEXEC) != 0) {
        close_all({out_fds[0], out_fds[1], err_fds[0], err_fds[1]});
        return;
    }
    // Built before the fork, since allocating memory is not async-signal-safe. The pointers borrow
    // from argv.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        close_all({out_fds[0], out_fds[1], err_fds[0], err_fds[1], exec_fds[0], exec_fds[1]});
        return;
    }
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (own_process_group) ::setpgid(0, 0);
        ::dup2(out_fds[1], STDOUT_FILENO);
        ::dup2(err_fds[1], STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
        ::execvp(args[0], args.data());
        const char failed = 1;
        [[maybe_unused]] const ssize_t sent = ::write(exec_fds[1], &failed, 1);
        ::_exit(kExecFailed);
    }
    // Set on both sides, so the group stands whichever runs first.
    if (own_process_group) ::setpgid(child, child);
    // The parent must drop its write ends, or the pipes would not reach end of file and finish()
    // would wait forever.
    close_all({out_fds[1], err_fds[1], exec_fds[1]});
    pid_ = child;
    out_fd_ = out_fds[0];
    err_fd_ = err_fds[0];
    exec_fd_ = exec_fds[0];
}

RunningTool::~RunningTool() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close_all({out_fd_, err_fd_, exec_fd_});
}

ToolRun RunningTool::finish() {
    ToolRun run;
    if (pid_ <= 0) return run;
    pollfd streams[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    std::string* texts[2] = {&run.standard_output, &run.standard_error};
    int open_streams = 2;
    // Both pipes are served together: reading one to its end first could hang while the child
    // blocks on the other, full one.
    while (open_streams > 0) {
        if (::poll(streams, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
                run.output.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                streams[i].fd = -1;  // poll skips it from now on
                --open_streams;
            }
        }
    }
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // Cleared once waited for, so that the destructor does not signal a pid the system may have
    // given to another process.
    pid_ = -1;
    if (reaped < 0) return run;
    char failed = 0;
    // A read of 0 bytes is end of file without the failure byte; a read of 1 means execvp
    // returned.
    const bool started = ::read(exec_fd_, &failed, 1) == 0;
    if (started && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

ToolRun run_tool(const std::vector<std::string>& argv) { return RunningTool(argv).finish(); }

std::string missing_program(std::string_view program, std::string_view package) {
    if (on_path(program)) return "";
    return std::string(program) + " not found: install the Debian package " + std::string(package) +
           " (scripts/install-dependencies does)";
}

}  // namespace test_support
