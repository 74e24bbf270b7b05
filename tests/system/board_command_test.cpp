// The board command as a person runs it (no shell between): its options
// are checked whole, a refused one ends with the option's name, the text
// it refused and exit status 2; a good run's status tells how it ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.hpp"

namespace {

test_support::ToolRun run_board(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BOARD_COMMAND};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run_tool(argv);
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
        const test_support::ToolRun outcome = run_board({c.option, c.value, "--raw", DEMO_KERNEL_BIN});
        EXPECT_EQ(outcome.exit_status, 2) << c.option << " '" << c.value << "'\n" << outcome.output;
        EXPECT_NE(outcome.output.find(std::string("board: ") + c.option + ": not a whole number from " + c.range +
                                      ": " + c.value + "\n"),
                  std::string::npos)
            << c.option << " '" << c.value << "'\n" << outcome.output;
    }
}

TEST(BoardCommand, BudgetInDecimalOrHexadecimalEndsTheRun) {
    // The demo kernel runs a few thousand instructions before its `wait`.
    for (const char* budget : {"100", "0x64", "0100"}) {
        const test_support::ToolRun outcome = run_board({"--budget", budget, "--raw", DEMO_KERNEL_BIN});
        EXPECT_EQ(outcome.exit_status, 1) << budget << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find("board: budget exhausted at "), std::string::npos) << budget << "\n"
                                                                                        << outcome.output;
    }
    for (const char* budget : {"0", "18446744073709551615"}) {
        const test_support::ToolRun outcome = run_board({"--budget", budget, "--raw", DEMO_KERNEL_BIN});
        EXPECT_EQ(outcome.exit_status, 0) << budget << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find("board: kernel stopped (wait)"), std::string::npos) << budget << "\n"
                                                                                          << outcome.output;
    }
}

}  // namespace
