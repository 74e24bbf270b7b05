// The test helpers themselves: a tool's arguments reach it as they are, its
// status and output come back, and a scratch directory is unique and goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::run_tool;

TEST(RunTool, ArgumentsPassUnquotedAndStatusAndBothStreamsComeBack) {
    // Shell syntax in an argument is text: no shell sees it.
    const auto run = run_tool({"sh", "-c", "printf '%s|' \"$@\"; echo err >&2; exit 3", "sh", "a b", "$HOME", "'q'"});
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.output, "a b|$HOME|'q'|err\n");
}

TEST(RunTool, EachStreamAlsoComesBackOnItsOwn) {
    const auto run = run_tool({"sh", "-c", "echo out; echo err >&2"});
    EXPECT_EQ(run.standard_output, "out\n");
    EXPECT_EQ(run.standard_error, "err\n");
    EXPECT_EQ(run.output.size(), run.standard_output.size() + run.standard_error.size());
}

TEST(RunTool, AProgramThatDoesNotStartOrIsKilledIsMinusOne) {
    EXPECT_EQ(run_tool({"no-such-program-of-this-project"}).exit_status, -1);
    EXPECT_EQ(run_tool({"sh", "-c", "kill -9 $$"}).exit_status, -1);
    // A tool that exits 127 itself is not taken for one that did not start.
    EXPECT_EQ(run_tool({"sh", "-c", "exit 127"}).exit_status, 127);
}

// The signal that ends a tool comes back; in a group of its own, a signal
// to the group reaches the tool and its children, and not the test.
TEST(RunningTool, ASignalToItOrToItsGroupIsSeen) {
    const test_support::ScratchDir dir("running");
    const fs::path started = dir.path() / "started";
    const auto wait_for_start = [&] {
        while (!fs::exists(started)) ::usleep(1000);
    };

    test_support::RunningTool alone({"sh", "-c", ": > \"$0\"; exec sleep 30", started.string()});
    ASSERT_GT(alone.pid(), 0);
    wait_for_start();
    ASSERT_EQ(::kill(alone.pid(), SIGTERM), 0);
    const test_support::ToolRun ended = alone.finish();
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_EQ(ended.exit_status, -1);

    fs::remove(started);
    test_support::RunningTool leader(
        {"sh", "-c", "trap 'echo the tool got it' TERM; : > \"$0\"; sleep 30; echo \"its child ended with $?\"",
         started.string()},
        true);
    ASSERT_GT(leader.pid(), 0);
    wait_for_start();
    ASSERT_EQ(::kill(-leader.pid(), SIGTERM), 0);
    const test_support::ToolRun trapped = leader.finish();
    EXPECT_EQ(trapped.exit_status, 0);
    EXPECT_EQ(trapped.signal, 0);
    EXPECT_EQ(trapped.standard_output, "the tool got it\nits child ended with 143\n");  // 128 + SIGTERM
}

TEST(MissingProgram, NamesThePackageOnlyWhenTheProgramIsMissing) {
    EXPECT_EQ(test_support::missing_program("sh", "dash"), "");
    EXPECT_EQ(test_support::missing_program("no-such-program-of-this-project", "some-package"),
              "no-such-program-of-this-project not found: install the Debian package some-package "
              "(scripts/install-dependencies does)");
}

TEST(ScratchDir, IsUniqueBelowTheBuildTreeAndRemovedWithItsFiles) {
    fs::path kept;
    {
        test_support::ScratchDir a("label"), b("label");
        ASSERT_NE(a.path(), b.path());
        EXPECT_TRUE(a.path().filename().string().starts_with("label-"));
        EXPECT_EQ(a.path().parent_path(), fs::path(TEST_SCRATCH_ROOT));
        const std::vector<std::uint8_t> bytes{0, 1, 0xff, '\n'};
        fs::create_directories(a.path() / "sub");
        test_support::write_file(a.path() / "sub" / "file", bytes);
        EXPECT_EQ(test_support::read_file(a.path() / "sub" / "file"), bytes);
        // No bytes at all: an empty file (the empty span's pointer is null).
        test_support::write_file(a.path() / "empty", {});
        EXPECT_TRUE(fs::is_regular_file(a.path() / "empty"));
        EXPECT_TRUE(test_support::read_file(a.path() / "empty").empty());
        kept = a.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(ScratchDir, AFileThatCannotBeWrittenOrReadThrows) {
    test_support::ScratchDir dir("errors");
    EXPECT_THROW(test_support::write_file(dir.path() / "missing" / "file", {}), std::runtime_error);
    EXPECT_THROW(test_support::read_file(dir.path() / "missing"), std::runtime_error);
}

}  // namespace
