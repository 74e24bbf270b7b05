// join-image stopped by a signal, as Ctrl-C, kill or a terminal that closes
// stop it: it ends by that signal, and leaves the earlier outputs byte for
// byte as they were, no staging file, and nothing in TMPDIR.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "folder_contents.hpp"
#include "join_workspace.hpp"
#include "run_tool.hpp"

namespace {

namespace fs = std::filesystem;
using namespace image_tests;

// How long a test waits for join-image to reach the step it is stopped in.
constexpr auto patience = std::chrono::minutes(2);

bool wait_until(const std::function<bool()>& ready) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether the process has a handler for `signal_number` (its SigCgt mask).
bool catches(pid_t pid, int signal_number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1;
    return false;
}

void write_script(const fs::path& path, const std::string& text) {
    test_support::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    fs::permissions(path, fs::perms::owner_all);
}

// A cross toolchain for --cross-compile, returned as its prefix: the real
// objcopy, and a linker that marks that it has started and then waits to be
// stopped. Stopped, it takes a moment, writes its output into the scratch
// folder as a linker cut short may, and reports whether that folder was
// still there: join-image must wait for it before it cleans up.
fs::path toolchain_with_a_slow_linker(const Workspace& w, const fs::path& started, const fs::path& report) {
    const fs::path prefix = w.path("slow-");
    write_script(prefix.string() + "objcopy", "#!/bin/sh\nexec " CROSS_COMPILE_PREFIX "objcopy \"$@\"\n");
    write_script(prefix.string() + "ld",
                 "#!/bin/sh\n"
                 "while [ $# -gt 0 ]; do\n"
                 "  [ \"$1\" = -o ] && out=$2\n"
                 "  shift\n"
                 "done\n"
                 "stopped() {\n"
                 "  sleep 0.2\n"
                 "  if [ -d \"$(dirname \"$out\")\" ]; then : > \"$out\"; echo waited for > '" + report.string() + "'\n"
                 "  else echo cleaned up too early > '" + report.string() + "'; fi\n"
                 "  exit 1\n"
                 "}\n"
                 "trap stopped INT TERM HUP\n"
                 ": > '" + started.string() + "'\n"
                 "i=0\n"
                 "while [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done\n"
                 "echo never stopped > '" + report.string() + "'\n"
                 "exit 1\n");
    return prefix;
}

struct Stop {
    const char* name;
    int signal_number;
    bool to_the_group;   // as a terminal sends it: to join-image and its tools
    bool while_linking;  // else while it compresses
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class JoinImageStopped : public ::testing::TestWithParam<Stop> {};

TEST_P(JoinImageStopped, EndsByTheSignalAndLeavesNothingBehind) {
    const Stop& s = GetParam();
    const Workspace w;
    const test_support::ToolRun good = w.join(w.kernel_into_out(w.input("good.bin", sample_kernel(20'000, 1))));
    ASSERT_EQ(good.exit_status, 0) << good.output;
    const Folder before = contents(w.out());

    const fs::path started = w.path("linker-started"), report = w.path("linker-report");
    std::vector<std::string> arguments;
    if (s.while_linking) {
        arguments = w.kernel_into_out(w.input("kernel.bin", sample_kernel(30'000, 2)));
        arguments.insert(arguments.end(), {"--cross-compile", toolchain_with_a_slow_linker(w, started, report).string()});
    } else {
        // Large enough that liblzma takes seconds over it.
        arguments = w.kernel_into_out(w.input("kernel.bin", sample_kernel(16 << 20, 2)));
    }
    test_support::RunningTool join(w.join_command(arguments), true);
    ASSERT_GT(join.pid(), 0);
    if (s.while_linking) {
        ASSERT_TRUE(wait_until([&] { return fs::exists(started); })) << "the linker never started";
        ASSERT_EQ(names_in(w.tmp()).size(), 1u) << "no scratch folder while it links";
    } else {
        ASSERT_TRUE(wait_until([&] { return catches(join.pid(), s.signal_number); })) << "no handler";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(fs::is_empty(w.tmp())) << "the compression is over already: give it a larger kernel";
    }
    ASSERT_EQ(::kill(s.to_the_group ? -join.pid() : join.pid(), s.signal_number), 0);
    const test_support::ToolRun run = join.finish();

    EXPECT_EQ(run.signal, s.signal_number) << "exit status " << run.exit_status << "\n" << run.output;
    EXPECT_TRUE(contents(w.out()) == before) << "the output folder changed: " << ::testing::PrintToString(names_in(w.out()));
    EXPECT_TRUE(fs::is_empty(w.tmp())) << "left in TMPDIR: " << ::testing::PrintToString(names_in(w.tmp()));
    if (s.while_linking) {
        const std::vector<std::uint8_t> said = test_support::read_file(report);
        EXPECT_EQ(std::string(said.begin(), said.end()), "waited for\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, JoinImageStopped,
    ::testing::Values(Stop{"ctrl_c_while_linking", SIGINT, true, true},
                      Stop{"kill_while_linking", SIGTERM, false, true},
                      Stop{"terminal_closed_while_linking", SIGHUP, true, true},
                      Stop{"kill_while_compressing", SIGTERM, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
