// The test helpers themselves: a tool's arguments reach it as they are, its
// status and output come back, and a scratch directory is unique and goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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

TEST(RunTool, AProgramThatDoesNotStartOrIsKilledIsMinusOne) {
    EXPECT_EQ(run_tool({"no-such-program-of-this-project"}).exit_status, -1);
    EXPECT_EQ(run_tool({"sh", "-c", "kill -9 $$"}).exit_status, -1);
    // A tool that exits 127 itself is not taken for one that did not start.
    EXPECT_EQ(run_tool({"sh", "-c", "exit 127"}).exit_status, 127);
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
