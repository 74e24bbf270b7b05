// The console probe's output: the boot sequence's start line and a call
// whose arguments run past a3 into the caller's outgoing argument area.
#include "console.hpp"
#include "memory_map.hpp"

// Called from probe_start.S, which relies on this signature.
extern "C" void console_probe_main() {
    console_printf("Starting kernel at %08x...\n\n", memory_map::kernel_load_address);
    console_printf("%d %d %d %d %d %d", 1, 2, 3, 4, 5, 6);
}
