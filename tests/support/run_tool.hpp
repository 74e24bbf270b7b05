// Running a tool from a test: its arguments as they are, with no shell to
// quote for, and what it printed with how it ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct ToolRun {
    int exit_status = -1;  // -1: did not start or was killed
    int signal = 0;        // the signal that killed it, 0 if none
    std::string output;    // stdout and stderr together, in the order they came
    std::string standard_output;
    std::string standard_error;
};

// A tool started and left running, for a test that acts on it meanwhile
// (sends it a signal, say). Whatever finish() has not reaped is killed and
// reaped when the object goes.
class RunningTool {
public:
    // fork + execvp, no shell; argv[0] is looked up on PATH. With
    // `own_process_group` the tool leads a process group of its own, which
    // a signal to -pid() reaches with its children, as a terminal's Ctrl-C.
    explicit RunningTool(const std::vector<std::string>& argv, bool own_process_group = false);
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    pid_t pid() const { return pid_; }  // -1 if it could not be started
    // Reads all it prints until it ends, and reaps it.
    ToolRun finish();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1, exec_fd_ = -1;
};

ToolRun run_tool(const std::vector<std::string>& argv);  // a RunningTool, finished

// A declared dependency that is missing is a test failure that names the Debian package:
// returns an empty string when `program` is found on PATH, else "PROGRAM not found: install the Debian package PACKAGE (scripts/install-dependencies does)".
std::string missing_program(std::string_view program, std::string_view package);

}  // namespace test_support
