// The board command as a person runs it (no shell between): its options
// are checked whole, a refused one ends with the option's name, the text
// it refused and exit status 2; a good run's status tells how it ended.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;     // the exit status, -1 if it did not exit
    std::string output;  // stdout and stderr together
};

Outcome run_board(const std::vector<std::string>& args) {
    std::vector<std::string> words = {BOARD_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    Outcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, n);
    close(pipe_fds[0]);
    int wait_status = 0;
    if (spawned == 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
        outcome.status = WEXITSTATUS(wait_status);
    return outcome;
}

struct RefusedNumber {
    const char* option;
    const char* value;
    const char* range;  // the range the message names
};

TEST(BoardCommand, RefusesNumbersThatAreNotWholeOrOutOfRange) {
    const RefusedNumber cases[] = {
        {"--budget", "", "0 to 18446744073709551615"},
        {"--budget", "abc", "0 to 18446744073709551615"},
        {"--budget", "12x", "0 to 18446744073709551615"},
        {"--budget", "-1", "0 to 18446744073709551615"},
        {"--budget", " 5", "0 to 18446744073709551615"},
        {"--budget", "1e6", "0 to 18446744073709551615"},
        {"--budget", "0x", "0 to 18446744073709551615"},
        {"--budget", "18446744073709551616", "0 to 18446744073709551615"},  // 2^64
        {"--budget", "0x10000000000000000", "0 to 18446744073709551615"},
        {"--load-address", "0x100000000", "0 to 4294967295"},
        {"--ram-mib", "4144", "0 to 4095"},  // 4096 + 48 MiB: would wrap to 48 MiB
    };
    for (const RefusedNumber& c : cases) {
        const Outcome outcome = run_board({c.option, c.value, "--raw", DEMO_KERNEL_BIN});
        EXPECT_EQ(outcome.status, 2) << c.option << " '" << c.value << "'\n" << outcome.output;
        EXPECT_NE(outcome.output.find(std::string("board: ") + c.option + ": not a whole number from " + c.range +
                                      ": " + c.value + "\n"),
                  std::string::npos)
            << c.option << " '" << c.value << "'\n" << outcome.output;
    }
}

TEST(BoardCommand, BudgetInDecimalOrHexadecimalEndsTheRun) {
    // The demo kernel runs a few thousand instructions before its `wait`.
    for (const char* budget : {"100", "0x64", "0100"}) {
        const Outcome outcome = run_board({"--budget", budget, "--raw", DEMO_KERNEL_BIN});
        EXPECT_EQ(outcome.status, 1) << budget << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find("board: budget exhausted at "), std::string::npos) << budget << "\n"
                                                                                        << outcome.output;
    }
    for (const char* budget : {"0", "18446744073709551615"}) {
        const Outcome outcome = run_board({"--budget", budget, "--raw", DEMO_KERNEL_BIN});
        EXPECT_EQ(outcome.status, 0) << budget << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find("board: kernel stopped (wait)"), std::string::npos) << budget << "\n"
                                                                                          << outcome.output;
    }
}

}  // namespace
