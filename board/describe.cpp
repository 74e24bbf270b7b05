// How a run ended, in words: for the board command and for test messages.
#include "mips_encoding.hpp"
#include "stop_result.hpp"

namespace board {

// There is no default case, so a compiler that checks switches over enums can report a newly added
// reason. The "?" at the end serves only a value that matches none of the cases.
std::string to_string(StopReason reason) {
    switch (reason) {
    case StopReason::hand_off: return "hand-off";
    case StopReason::halt: return "halt";
    case StopReason::fault: return "fault";
    case StopReason::wait: return "wait";
    case StopReason::breakpoint: return "breakpoint";
    case StopReason::budget: return "budget";
    }
    return "?";
}

// The words stand alone in the middle of a sentence: describe() puts "fault: " before them and the
// pc after them.
std::string to_string(FaultKind kind) {
    switch (kind) {
    case FaultKind::none: return "none";
    case FaultKind::read_unmapped: return "read of unmapped memory";
    case FaultKind::write_unmapped: return "write to unmapped memory";
    case FaultKind::fetch_unmapped: return "instruction fetch from unmapped memory";
    case FaultKind::address_error_load: return "address error on load or fetch";
    case FaultKind::address_error_store: return "address error on store";
    case FaultKind::tlb_miss_load: return "TLB miss on load or fetch (no TLB is set up)";
    case FaultKind::tlb_miss_store: return "TLB miss on store (no TLB is set up)";
    case FaultKind::reserved_instruction: return "reserved instruction";
    case FaultKind::other_exception: return "exception";
    }
    return "?";
}

// Builds one line without a newline, so that the caller can embed it, as the board command does
// when it puts the hand-off in brackets.
std::string describe(const StopResult& r) {
    const std::string count = " after " + std::to_string(r.instructions) + " instructions";
    switch (r.reason) {
    case StopReason::hand_off: return "hand-off at " + mips::hex(r.pc) + count;
    case StopReason::halt: return "halt at " + mips::hex(r.pc) + count;
    case StopReason::wait: return "kernel stopped (wait) at " + mips::hex(r.pc) + count;
    case StopReason::breakpoint: return "breakpoint at " + mips::hex(r.pc) + count;
    case StopReason::budget: return "budget exhausted at " + mips::hex(r.pc) + count;
    // A fault reports the pc stored with the fault, not `r.pc` as the other cases do. The braces
    // give `text` a scope of its own within the switch.
    case StopReason::fault: {
        std::string text = "fault: " + to_string(r.fault.kind) + " at pc " + mips::hex(r.fault.pc);
        // These two kinds are printed without an address; the others, such as an unmapped read,
        // name the one they recorded.
        if (r.fault.kind != FaultKind::reserved_instruction && r.fault.kind != FaultKind::other_exception)
            text += ", address " + mips::hex(r.fault.address);
        // The wording for this kind is just "exception", so the number is what tells one from
        // another.
        if (r.fault.kind == FaultKind::other_exception)
            text += " (exception " + std::to_string(r.fault.exception) + ")";
        return text + count;
    }
    }
    return "?";
}

}  // namespace board
