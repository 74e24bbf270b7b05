#include "interruption.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace interruption {
namespace {

// Both are touched by the handler, so lock-free atomics (async-signal-safe).
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);
std::atomic<int> first_signal{0};
std::atomic<pid_t> watched_child{0};

sigset_t stopping_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : stopping_signals) sigaddset(&set, s);
    return set;
}

extern "C" void note_signal(int signal_number) {
    const int saved_errno = errno;
    int none = 0;
    first_signal.compare_exchange_strong(none, signal_number);
    if (const pid_t child = watched_child.load(); child > 0) ::kill(child, signal_number);
    errno = saved_errno;
}

}  // namespace

void catch_signals() {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    action.sa_mask = stopping_set();  // one handler at a time
    // Restarted system calls: a wait for a tool or a write goes on, and the
    // run stops at its next check.
    action.sa_flags = SA_RESTART;
    for (const int s : stopping_signals) {
        struct sigaction current;
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

int arrived() { return first_signal.load(); }

void check() {
    if (const int s = arrived()) throw Interrupted(s);
}

ChildWatch::ChildWatch(pid_t child) {
    watched_child.store(child);
    // A signal that came between the start of the tool and this line.
    if (const int s = arrived()) ::kill(child, s);
}

ChildWatch::~ChildWatch() { watched_child.store(0); }

SignalsHeld::SignalsHeld() {
    const sigset_t set = stopping_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void end_by(int signal_number) {
    std::fflush(nullptr);
    ::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    std::_Exit(128 + signal_number);  // only should the default action not end the process
}

}  // namespace interruption
