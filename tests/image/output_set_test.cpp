// The output set: all of its files are replaced, or none, whichever rename
// fails, and nothing but the outputs stays in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folder_contents.hpp"
#include "output_set.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using image_tests::contents;
using image_tests::Folder;

// The order matters: LateFailure::vanished is an index into this list, so 0 means loader.bin and 2
// means loader-linked.elf.
const std::vector<std::string> names = {"loader.bin", "loader.elf", "loader-linked.elf"};

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Stages the three outputs with contents naming `run`; returns the staged paths.
std::vector<fs::path> stage_all(output_set::OutputSet& set, const std::string& run) {
    // Kept in the order of `names`, so staged.at(i) is the staged file of names[i].
    std::vector<fs::path> staged;
    for (const std::string& name : names) staged.push_back(set.stage(name, bytes_of(run + " " + name)));
    return staged;
}

TEST(OutputSet, ReplacesEveryOutputAndLeavesNothingElse) {
    const test_support::ScratchDir dir("output-set");
    for (const char* run : {"first", "second"}) {
        // A new set for each round: the first commits into an empty folder, the second over the
        // first round's outputs.
        output_set::OutputSet set(dir.path(), names);
        stage_all(set, run);
        set.commit();
        Folder expected;
        for (const std::string& name : names) expected[name] = bytes_of(std::string(run) + " " + name);
        // The whole folder is compared while `set` still exists, so commit() itself must have
        // cleared its staging files; the destructor has not run yet.
        EXPECT_EQ(contents(dir.path()), expected) << run;
    }
}

// A rename that fails after others succeeded: the staged file of `vanished`
// is gone when the set is committed.
struct LateFailure {
    const char* name;
    bool earlier_outputs;
    // Index into `names` of the output whose staged file is removed before the commit.
    std::size_t vanished;
};

void PrintTo(const LateFailure& f, std::ostream* os) { *os << f.name; }

class OutputSetUndoes : public ::testing::TestWithParam<LateFailure> {};

TEST_P(OutputSetUndoes, AFailedRenameAndLeavesTheFolderAsItWas) {
    const LateFailure& f = GetParam();
    const test_support::ScratchDir dir("output-set");
    if (f.earlier_outputs) {
        output_set::OutputSet earlier(dir.path(), names);
        stage_all(earlier, "earlier");
        earlier.commit();
    }
    // Without earlier outputs this is an empty folder, so undoing the commit must then remove what
    // was already renamed into place, not restore it.
    const Folder before = contents(dir.path());
    {
        output_set::OutputSet set(dir.path(), names);
        const std::vector<fs::path> staged = stage_all(set, "later");
        // With nothing left at the staged path, the rename of this one output has no source and
        // fails.
        fs::remove(staged.at(f.vanished));
        EXPECT_THROW(set.commit(), std::runtime_error);
    }
    // Compared after the inner block, when the failed set is destroyed, so a staged file that
    // outlives both commit() and the destructor shows here.
    EXPECT_EQ(contents(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Renames, OutputSetUndoes,
                         ::testing::Values(LateFailure{"first_of_three_over_earlier_outputs", true, 0},
                                           LateFailure{"last_of_three_over_earlier_outputs", true, 2},
                                           LateFailure{"last_of_three_into_an_empty_folder", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A target that no rename can replace is refused before anything moves.
TEST(OutputSet, RefusesATargetThatIsNoRegularFileBeforeAnyRename) {
    for (const bool as_link : {false, true}) {
        const test_support::ScratchDir dir("output-set");
        {
            output_set::OutputSet earlier(dir.path(), names);
            stage_all(earlier, "earlier");
            earlier.commit();
        }
        fs::remove(dir.path() / "loader-linked.elf");
        // The link points at the regular loader.bin beside it, so a check that follows links would
        // accept it.
        if (as_link)
            fs::create_symlink("loader.bin", dir.path() / "loader-linked.elf");
        else
            fs::create_directory(dir.path() / "loader-linked.elf");
        const Folder before = contents(dir.path());

        {
            output_set::OutputSet set(dir.path(), names);
            // The refusal must not depend on this early check: the set is staged and committed
            // afterwards all the same, and commit() has to refuse by itself.
            EXPECT_THROW(set.check_targets(), std::runtime_error);
            stage_all(set, "later");
            try {
                set.commit();
                ADD_FAILURE() << "committed over a " << (as_link ? "symbolic link" : "directory");
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(contents(dir.path()), before) << (as_link ? "symbolic link" : "directory");
    }
}

}  // namespace
