// The stopping signals as join-image's steps see them: noted, held over a
// step that must not be split, passed on to a running tool, left ignored
// where they were, and in the end the process's own way out. Each case runs
// in a child of its own (a death test), since signal handling belongs to the
// whole process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "interruption.hpp"

namespace {

// Ends a death test's child with a word on what went wrong.
[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::_Exit(1);
}

// A stand-in for a tool: a child that waits to be ended by a signal, with
// each stopping signal's default action; one sent before it is ready waits
// for it.
pid_t start_tool() {
    const interruption::SignalsHeld held;  // until the tool has its default actions
    const pid_t tool = ::fork();
    if (tool == 0) {
        for (const int s : interruption::stopping_signals) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (;;) ::pause();
    }
    return tool;
}

// Exit status 0 when `tool` was ended by `signal_number`.
[[noreturn]] void exit_by_how_it_ended(pid_t tool, int signal_number) {
    int status = 0;
    if (::waitpid(tool, &status, 0) != tool) fail("no tool");
    std::_Exit(WIFSIGNALED(status) && WTERMSIG(status) == signal_number ? 0 : 1);
}

TEST(Interruption, ASignalIsNotedThenEndsTheProcessAsItsDefaultWould) {
    for (const int s : interruption::stopping_signals) {
        EXPECT_EXIT(
            {
                interruption::catch_signals();
                ::raise(s);
                if (interruption::arrived() != s) fail("not noted");
                try {
                    interruption::check();
                    fail("check() did not throw");
                } catch (const interruption::Interrupted& stop) {
                    if (stop.signal != s) fail("another signal");
                    interruption::end_by(stop.signal);
                }
            },
            ::testing::KilledBySignal(s), "");
    }
}

TEST(Interruption, TheFirstSignalCounts) {
    EXPECT_EXIT(
        {
            interruption::catch_signals();
            ::raise(SIGHUP);
            ::raise(SIGTERM);
            std::_Exit(interruption::arrived() == SIGHUP ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Interruption, HeldSignalsWaitUntilTheStepIsDone) {
    EXPECT_EXIT(
        {
            interruption::catch_signals();
            {
                const interruption::SignalsHeld held;
                ::raise(SIGINT);
                ::kill(::getpid(), SIGTERM);
                if (interruption::arrived() != 0) fail("noted while held");
            }
            std::_Exit(interruption::arrived() != 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Interruption, ASignalIgnoredAtTheStartStaysIgnored) {
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
            interruption::catch_signals();
            ::raise(SIGHUP);
            if (interruption::arrived() != 0) fail("an ignored signal was noted");
            ::raise(SIGTERM);
            std::_Exit(interruption::arrived() == SIGTERM ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The watched tool is sent a signal that comes while it is watched, and one
// that came before, as the watch starts.
TEST(Interruption, AWatchedToolIsSentTheSignalToo) {
    for (const bool signal_first : {false, true}) {
        EXPECT_EXIT(
            {
                ::alarm(30);  // a tool never sent the signal ends the case, not the run
                interruption::catch_signals();
                if (signal_first) ::raise(SIGINT);
                const pid_t tool = start_tool();
                {
                    const interruption::ChildWatch watch(tool);
                    if (!signal_first) ::raise(SIGINT);
                }
                exit_by_how_it_ended(tool, SIGINT);
            },
            ::testing::ExitedWithCode(0), "")
            << (signal_first ? "signal before the watch" : "signal while watched");
    }
}

}  // namespace
