/*
 * probe_start: entry of the console probe, a tiny program that boots on the
 * emulated board in place of the loader and prints through the real
 * console objects.
 *
 * Entered:  at its first byte, in kernel mode; a0..a3 are ignored.
 * Clobbers: everything: it never returns.
 * Stack:    sets its own, above the probe's image (probe.ld.S), keeping the
 *           16-byte home area below the top that a callee may use.
 */
    .set noreorder
    .section .text.entry, "ax", @progbits
    .globl probe_start
    .type probe_start, @function
    .ent probe_start
probe_start:
    la      $sp, probe_stack_top - 16
    jal     console_probe_main
    nop                             # delay slot
    j       halt
    nop                             # delay slot
    .end probe_start
    .size probe_start, . - probe_start
