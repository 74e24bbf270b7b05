// Running a tool from a test: its arguments as they are, with no shell to
// quote for, and what it printed with its exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct ToolRun {
    int exit_status;     // -1: did not start or was killed
    std::string output;  // stdout and stderr together
};

ToolRun run_tool(const std::vector<std::string>& argv);  // fork + execvp, no shell; argv[0] is looked up on PATH

// A declared dependency that is missing is a test failure that names the Debian package:
// returns an empty string when `program` is found on PATH, else "PROGRAM not found: install the Debian package PACKAGE (scripts/install-dependencies does)".
std::string missing_program(std::string_view program, std::string_view package);

}  // namespace test_support
