// join-image stopped from outside (Ctrl-C, kill, a terminal that closes):
// the handler only notes the signal and passes it on to the tool that is
// running; the run stops at its next check by throwing Interrupted, so the
// unwinding that cleans up after any failure also removes the scratch folder
// and the staged outputs; main then ends the process by the signal itself,
// and the shell sees 128 + its number. Host code only.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <exception>

namespace interruption {

// The signals that end a run from outside.
inline constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

struct Interrupted : std::exception {
    explicit Interrupted(int signal_number) : signal(signal_number) {}
    const char* what() const noexcept override { return "interrupted by a signal"; }
    int signal;
};

// From now on those signals are noted instead of ending the process at
// once. One that was ignored when the process started (under nohup, say)
// stays ignored.
void catch_signals();

// The first of those signals that has arrived, 0 for none.
int arrived();

// Throws Interrupted once one of those signals has arrived.
void check();

// While one lives, `child` (a tool the run waits for) is sent each of those
// signals that reaches this process, so that it stops too and the clean-up
// waits only as long as the tool takes to end.
class ChildWatch {
public:
    explicit ChildWatch(pid_t child);
    ~ChildWatch();
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;
};

// While one lives, those signals wait (they are blocked); one that came
// meanwhile is noted as the object goes. For steps that must not be split.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Ends the process as `signal_number` would have ended it had nothing
// caught it: output flushed, the default action restored, the signal raised.
[[noreturn]] void end_by(int signal_number);

}  // namespace interruption
